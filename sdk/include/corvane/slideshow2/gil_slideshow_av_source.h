// The slideshow as an ordinary audio-video source.
//
// The renderer and the preview player read the show through an av_source:
// the video side renders each next moment into the rendering core's frame and
// hands out a copy of it, the audio side reads the core's faded music. A
// read-ahead buffer (video_source_buffered) can be put between the video side
// and its reader so frames are rendered on a worker while earlier ones are
// encoded.
//
// Threads: one reader at a time (the render thread, or the preview player's
// worker; the slideshow's source_use gate keeps them apart), plus the
// read-ahead worker while read-ahead is on. The frame and
// its position are touched under the core's mutex, the music under the core's
// music lock. set_read_ahead is switched only while nobody reads. The core
// must outlive the source.
#pragma once

#include "corvane/media/media_source.h"

#include <boost/function.hpp>
#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>

namespace corvane {
namespace media {

class audio_track;
class video_data;
class video_source_buffered;
typedef boost::shared_ptr<video_data> video_data_ptr;

namespace slideshow2 {

class gil_slideshow_core;

// Pictures of moments rendered into one image on demand.
class video_source_from_image : public video_source {
public:
    typedef boost::function<double()> duration_function;
    typedef boost::function<double()> frame_rate_function;
    typedef boost::function<void(double)> render_function;

    // `image` and `mutex` (which guards the image) must outlive the source;
    // `render` takes the mutex itself.
    video_source_from_image(boost::gil::rgb8_image_t* image, boost::mutex* mutex,
                            const duration_function& duration, const frame_rate_function& rate,
                            const render_function& render);
    ~video_source_from_image() override;
    video_source_from_image(const video_source_from_image&) = delete;
    video_source_from_image& operator=(const video_source_from_image&) = delete;

    double duration() override;
    double position() override;
    // Moves on by `delta` ms and renders the new moment.
    double skip_to(double delta) override;
    bool is_enabled() override { return true; }
    void set_enabled(bool) override {}
    // A copy of the image (the moment position()), stamped with position()
    // and lasting one frame or what is left of the show; then the next moment
    // is rendered. Empty at the end, and for a frame rate of 0 or below.
    video_data_timed_ptr read() override;
    // The image's size, packed RGB (2), frame rate 1/1 (frame_rate() has
    // the real one).
    video_format_ptr format() override;
    double frame_rate() override;

    // Jumps to `time` ms and renders that moment.
    void seek_to(double time);
    // Frees the pixel memory kept for copies; copies still held keep theirs.
    void release_buffers();
    // The buffers kept for reuse.
    std::size_t kept_buffers() const;

    class frame_buffers;

private:
    video_data_ptr frame_;
    // The pixel memory of the copies read() hands out, reused.
    boost::shared_ptr<frame_buffers> buffers_;
    boost::gil::rgb8_image_t* image_;
    boost::mutex* mutex_;
    duration_function duration_function_;
    frame_rate_function frame_rate_function_;
    double position_ = 0;
    render_function render_function_;
};

// Forwards every operation to an exchangeable inner source (not owned).
class video_source_proxy : public video_source {
public:
    explicit video_source_proxy(video_source* inner = nullptr) : inner_(inner) {}
    void set_source(video_source* inner) { inner_ = inner; }
    video_source* source() const { return inner_; }

    // Without an inner source: 0, false, empty pointers, nothing.
    double duration() override;
    double position() override;
    double skip_to(double delta) override;
    bool is_enabled() override;
    void set_enabled(bool on) override;
    video_data_timed_ptr read() override;
    video_format_ptr format() override;
    double frame_rate() override;

private:
    std::atomic<video_source*> inner_;
};

// An audio_source over an audio_track (not owned); position, skips and reads
// hold `lock` (may be null) while they use the track. Duration and format
// do not: the track must answer them while another thread reads.
class audio_source_from_track : public audio_source {
public:
    audio_source_from_track(audio_track* track, boost::mutex* lock);

    double duration() override;
    double position() override;
    double skip_to(double delta) override;
    bool is_enabled() override { return true; }
    void set_enabled(bool) override {}
    audio_data_timed_ptr read(double duration) override;
    audio_format_ptr format() override;

private:
    audio_track* track_;
    boost::mutex* lock_;
};

class gil_slideshow_av_source_impl : public av_source::Impl {
public:
    // `core` is not owned and must outlive this object.
    explicit gil_slideshow_av_source_impl(gil_slideshow_core* core);
    ~gil_slideshow_av_source_impl() override;

    media::video_source* video_source() override;
    media::audio_source* audio_source() override;
    // Moves the music and the video to `time` ms (with read-ahead, the worker
    // is stopped and restarted around the move); returns `time`.
    double seek(double time) override;
    // Hands the settings to the slideshow (which may resize the frame and
    // change the timeline); an empty pointer only logs a warning.
    void apply_settings(media_settings_ptr settings) override;

    // On: reads through a new read-ahead buffer from here on. Off: drops the
    // buffer (joining its worker). The same state again does nothing.
    void set_read_ahead(bool on);
    bool read_ahead() const { return read_ahead_; }
    // See video_source_from_image.
    void release_buffers() { image_source_.release_buffers(); }
    std::size_t kept_buffers() const { return image_source_.kept_buffers(); }

private:
    bool read_ahead_ = false;
    gil_slideshow_core* core_;
    video_source_from_image image_source_;
    video_source_proxy video_proxy_;
    boost::shared_ptr<video_source_buffered> buffer_;
    boost::shared_ptr<audio_source_from_track> audio_;
};

class gil_slideshow_av_source : public av_source {
public:
    // `core` must outlive the source.
    explicit gil_slideshow_av_source(gil_slideshow_core* core);

    void set_read_ahead(bool on) { impl_->set_read_ahead(on); }
    gil_slideshow_av_source_impl* impl() const { return impl_; }

private:
    explicit gil_slideshow_av_source(gil_slideshow_av_source_impl* impl);

    gil_slideshow_av_source_impl* impl_;
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
