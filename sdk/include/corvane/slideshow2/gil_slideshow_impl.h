// The one concrete slideshow.
//
// gil_slideshow_impl puts the engine together: the context every slide
// shares (face-detection pool, photo loader pool, settings switches), the
// rendering core, the slideshow's audio-video source and the slide factory of
// the list. It answers what the list and settings layers leave open by
// handing it to the core or the source. Built by gil_slideshow::create on the
// GUI thread.
#pragma once

#include "corvane/slideshow2/common_slideshow_impl.h"
#include "corvane/slideshow2/gil_slideshow_core.h"
#include "corvane/slideshow2/slideshow_context.h"

namespace corvane {
namespace media {
namespace slideshow2 {

class gil_slideshow_av_source;

class gil_slideshow_impl : public common_slideshow_settings_impl {
public:
    // Reads "hardware-concurrency" (default: the processors online; 0 counts
    // as 1), "facedetect-xml-filename" and "facedetect-xml" from `settings`,
    // starts the face-detection pool with half as many workers (at least 1)
    // and makes the photo loader pool over `settings` itself. Throws
    // boost::bad_lexical_cast for a concurrency that is not an unsigned
    // integer, and the pools' start-up errors; nothing is left running then.
    explicit gil_slideshow_impl(const media_settings_ptr& settings);
    // Joins the core's load threads, then lets the context go (the pools stop
    // with their last holder, which may be a slide held elsewhere).
    ~gil_slideshow_impl() override;

    // A new common_slide sharing this slideshow's context.
    slide_ptr create_slide();

    media::av_source_ptr av_source() override;
    void set_audio_track(media::audio_track_ptr track) override;
    void set_read_ahead(bool on) override;
    std::vector<std::string> take_unread_photos() override;
    bool has_unread_photos() override;
    std::vector<std::string> take_not_answering_photos() override;
    bool has_not_answering_photos() override;
    void release_pictures() override;
    // The music file track's watch, behind the core's proxy and fade-out.
    std::shared_ptr<image::file_watch> music_watch() override;
    // The core's picture bound (set_picture_answer_ms), which the music's
    // file is given too.
    std::int64_t answer_ms() override;
    void on_change_timeline() override;
    void on_change_video_format() override;

    // For tests and the assembly's own users.
    const slideshow_context_ptr& context() const { return context_; }
    gil_slideshow_core& core() { return core_; }

    // The face-detection pool's worker count for a "hardware-concurrency" of
    // `n`: n / 2, at least 1.
    static unsigned face_detect_workers(unsigned n);

private:
    slideshow_context_ptr context_;
    gil_slideshow_core core_;
    gil_slideshow_av_source* source_;
    media::av_source_ptr source_holder_;
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
