// Pull interfaces for timed media.
//
// A video_source hands out pictures, an audio_source blocks of samples of a
// requested length; both share media_source (length, position, relative
// skip, enable switch). An av_source offers one of each over the same
// timeline. Every time here is milliseconds in a double, on the source's own
// timeline. An empty pointer from read() means nothing more is coming (end of
// input or a switched-off side); it is not an error.
//
// Implementations: the media file source, the buffered video source and the
// slideshow's own sources. Their thread rules are their own.
#pragma once

#include "corvane/types.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/make_shared.hpp>

namespace corvane {

class media_settings;
typedef boost::shared_ptr<media_settings> media_settings_ptr;

namespace media {

class video_data;
class video_format;
class audio_data;
class audio_format;
typedef boost::shared_ptr<video_format> video_format_ptr;
typedef boost::shared_ptr<audio_format> audio_format_ptr;

// One block of media with where it starts and how long it lasts.
template <class T>
struct media_data_timed {
    boost::shared_ptr<T> data;
    double duration;
    double time;
};

typedef boost::shared_ptr<media_data_timed<video_data>> video_data_timed_ptr;
typedef boost::shared_ptr<media_data_timed<audio_data>> audio_data_timed_ptr;

// Note the order: the duration comes before the time stamp.
template <class T>
boost::shared_ptr<media_data_timed<T>> make_media_data_timed(const boost::shared_ptr<T>& data,
                                                             double duration, double time) {
    return boost::make_shared<media_data_timed<T>>(media_data_timed<T>{data, duration, time});
}

class media_source {
public:
    virtual double duration() = 0;
    virtual double position() = 0;
    // Moves on by `delta` ms from the current position (0 moves nothing) and
    // returns the new position.
    virtual double skip_to(double delta) = 0;
    // A source that cannot be switched off answers true and ignores
    // set_enabled().
    virtual bool is_enabled() = 0;
    virtual void set_enabled(bool on) = 0;
    virtual ~media_source() = default;
};

class video_source : public media_source {
public:
    // The next picture in timeline order, or empty when there is none.
    virtual video_data_timed_ptr read() = 0;
    virtual video_format_ptr format() = 0;
    virtual double frame_rate() = 0;
};

class audio_source : public media_source {
public:
    // The next block, about `duration` ms long, or empty when there is none.
    virtual audio_data_timed_ptr read(double duration) = 0;
    virtual audio_format_ptr format() = 0;
};

class av_source;
typedef boost::shared_ptr<av_source> av_source_ptr;

// A video side and an audio side over one timeline. The front owns its
// implementation, which owns both sources: the plain pointers handed out stay
// valid while the av_source lives and are never freed by the caller. Either
// side may be null.
class av_source : public interface_base {
public:
    class Impl : private boost::noncopyable {
    public:
        virtual media::video_source* video_source() = 0;
        virtual media::audio_source* audio_source() = 0;
        // Absolute: moves both sides to `time` ms and returns where it got.
        virtual double seek(double time) = 0;
        virtual void apply_settings(media_settings_ptr settings) = 0;
        virtual ~Impl() = default;
    };

    // Takes ownership of `impl` (may be null only for a front never used).
    explicit av_source(Impl* impl) : impl_(impl) {}
    ~av_source() override { delete impl_; }
    av_source(const av_source&) = delete;
    av_source& operator=(const av_source&) = delete;

    media::video_source* video_source() { return impl_->video_source(); }
    media::audio_source* audio_source() { return impl_->audio_source(); }
    double seek(double time) { return impl_->seek(time); }
    void apply_settings(const media_settings_ptr& settings) { impl_->apply_settings(settings); }

private:
    Impl* impl_;
};

}  // namespace media
}  // namespace corvane
