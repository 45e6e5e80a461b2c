// The public fronts of the slideshow engine.
//
// The application's view models, the preview player and the renderer reach
// the engine through two fronts: slideshow (an ordered list of slides, the
// show's settings, its music and its audio-video source) and slide (one photo
// with its motions and records). Each front owns one implementation object
// and forwards every call to it; fronts are always held by boost::shared_ptr
// and live as long as any holder keeps them (a slide may outlive its place in
// the list while a view model or a render thread still holds it).
#pragma once

#include "corvane/controller.h"
#include "corvane/image/photo_refusal.h"
#include "corvane/media/media_source.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/source_use_gate.h"
#include "corvane/types.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace image {
class file_watch;
}  // namespace image
namespace media {

class audio_track;
typedef boost::shared_ptr<audio_track> audio_track_ptr;
class video_data;
typedef boost::shared_ptr<video_data> video_data_ptr;

namespace slideshow2 {

class ken_burns;
class photo;
class slide;
class slideshow;
typedef boost::shared_ptr<slide> slide_ptr;
typedef boost::shared_ptr<slideshow> slideshow_ptr;

class slide : private interface_base {
public:
    enum OpenResult { opened = 0, failed = 1, no_loader = 2 };
    typedef boost::function<void(OpenResult)> open_completion;

    class Impl : private impl_base {
    public:
        // Opens the photo in the background and reports through `completion`;
        // the returned handle stops the job (empty when there is no loader).
        virtual ControllerPtr open_photo(const std::string& path, media_settings_ptr settings,
                                         open_completion completion,
                                         const std::string& properties) = 0;
        virtual std::string get_properties() const = 0;
        virtual void rotate(int code) = 0;
        virtual media::video_data_ptr thumbnail() const = 0;
        // The motion to play now, or null; valid until the next call of
        // ken_burns or open_photo on the same slide. Never waits.
        virtual slideshow2::ken_burns* ken_burns() = 0;
        // Whether ken_burns would give another motion once work on the
        // photo (its face detection) has ended.
        virtual bool motion_pending() const { return false; }
        // Waits, holding no lock of the caller's, until that work has ended
        // or was given up because the photo's file has not answered a call
        // for `answer_ms`.
        virtual void wait_motion(std::int64_t /*answer_ms*/) {}
        virtual boost::shared_ptr<slideshow2::photo> photo() const = 0;
        // Why the last open reported `failed`: what the photo's read told,
        // none when it opened or no reason is known.
        virtual image::photo_refusal refusal() const { return image::photo_refusal::none; }
    };

    // Takes ownership of `impl`.
    explicit slide(Impl* impl) : impl_(impl) {}
    ~slide() override { delete impl_; }
    slide(const slide&) = delete;
    slide& operator=(const slide&) = delete;

    ControllerPtr open_photo(const std::string& path, const media_settings_ptr& settings,
                             const open_completion& completion, const std::string& properties) {
        return impl_->open_photo(path, settings, completion, properties);
    }
    std::string get_properties() const { return impl_->get_properties(); }
    void rotate(int code) { impl_->rotate(code); }
    media::video_data_ptr thumbnail() const { return impl_->thumbnail(); }
    // Set before the open's completion runs; any thread may ask.
    image::photo_refusal refusal() const { return impl_->refusal(); }
    // For the rendering core, which asks the implementation for the motion
    // and the photo directly.
    Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

class slideshow : private interface_base {
public:
    class Impl : private impl_base {
    public:
        // The slideshow as an audio-video source; the same object each time.
        virtual media::av_source_ptr av_source() = 0;
        // Makes a slide and inserts it at `index` (index == count appends).
        virtual slide_ptr insert_slide(std::size_t index) = 0;
        virtual void move_slide(std::size_t from, std::size_t to) = 0;
        virtual void remove_slide(std::size_t index) = 0;
        virtual slide_ptr get_slide(std::size_t index) = 0;
        // The number of slides of the show (capped by "limit-slides").
        virtual std::size_t slides_count() = 0;
        virtual std::size_t index_of(slide_ptr slide) const = 0;
        virtual void clear_slides() = 0;
        // An empty track stands for no music.
        virtual void set_audio_track(media::audio_track_ptr track) = 0;
        virtual void apply_settings(media_settings_ptr settings) = 0;
        virtual void set_read_ahead(bool on) = 0;
        // The paths of the photos whose reads failed while frames were made
        // since the last call, each once, in the order they failed; the list
        // starts anew.
        virtual std::vector<std::string> take_unread_photos() { return {}; }
        // Whether take_unread_photos would name a photo now; the list stays.
        virtual bool has_unread_photos() { return false; }
        // As take_unread_photos and has_unread_photos, for the photos that
        // frames were drawn without because their file stopped answering
        // (a share or drive gone silent).
        virtual std::vector<std::string> take_not_answering_photos() { return {}; }
        virtual bool has_not_answering_photos() { return false; }
        // Lets go of the pictures kept for making frames (decoded photos,
        // frame copies); they are made again when frames are next asked for.
        virtual void release_pictures() {}
        // The watch of the calls the music makes into its file (see
        // audio_track::watch); null without a music file. Any thread may
        // ask, also while another reads the music.
        virtual std::shared_ptr<image::file_watch> music_watch() { return nullptr; }
        // How long (ms) a call into a file of the show, a photo's or the
        // music's, may wait before the file counts as not answering.
        virtual std::int64_t answer_ms() { return 10000; }
        // Hooks the list and the settings call on themselves.
        virtual void on_change_timeline() = 0;
        virtual void on_change_video_format() = 0;
    };

    // Takes ownership of `impl`.
    explicit slideshow(Impl* impl) : impl_(impl) {}
    ~slideshow() override { delete impl_; }
    slideshow(const slideshow&) = delete;
    slideshow& operator=(const slideshow&) = delete;

    media::av_source_ptr av_source() { return impl_->av_source(); }
    slide_ptr insert_slide(std::size_t index) { return impl_->insert_slide(index); }
    void move_slide(std::size_t from, std::size_t to) { impl_->move_slide(from, to); }
    void remove_slide(std::size_t index) { impl_->remove_slide(index); }
    slide_ptr get_slide(std::size_t index) { return impl_->get_slide(index); }
    std::size_t slides_count() { return impl_->slides_count(); }
    // Inserts at the number slides_count reports; the two steps lock
    // separately, so another edit may come between them.
    slide_ptr add_slide() { return insert_slide(slides_count()); }
    std::size_t index_of(const slide_ptr& slide) const { return impl_->index_of(slide); }
    void clear_slides() { impl_->clear_slides(); }
    void set_audio_track(const media::audio_track_ptr& track) { impl_->set_audio_track(track); }
    void apply_settings(const media_settings_ptr& settings) { impl_->apply_settings(settings); }
    void set_read_ahead(bool on) { impl_->set_read_ahead(on); }
    std::vector<std::string> take_unread_photos() { return impl_->take_unread_photos(); }
    bool has_unread_photos() { return impl_->has_unread_photos(); }
    std::vector<std::string> take_not_answering_photos() {
        return impl_->take_not_answering_photos();
    }
    bool has_not_answering_photos() { return impl_->has_not_answering_photos(); }
    void release_pictures() { impl_->release_pictures(); }
    std::shared_ptr<image::file_watch> music_watch() { return impl_->music_watch(); }
    std::int64_t answer_ms() { return impl_->answer_ms(); }
    // Held by the one reader of av_source() (the preview's worker or a
    // render's thread) from before its first seek or read-ahead switch to
    // after its last read; see source_use_gate.h.
    source_use_gate& source_use() { return source_use_; }

private:
    Impl* impl_;
    source_use_gate source_use_;
};

// The one concrete slideshow, built from construction settings by the engine's
// assembly. create() makes it in one shared allocation; a construction
// failure leaves create() with its exception.
class gil_slideshow : public slideshow {
public:
    explicit gil_slideshow(const media_settings_ptr& settings);
    static slideshow_ptr create(const media_settings_ptr& settings);
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
