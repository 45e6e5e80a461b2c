// The shared layers of every slideshow implementation: the ordered slide list
// (common_slideshow_impl) and the settings record with apply_settings
// (common_slideshow_settings_impl). The concrete slideshow derives from the
// second and answers the remaining operations (source, music, read-ahead) and
// the two change hooks.
//
// Threads: edits come from the GUI thread; slides_count and get_slide are
// also called by whichever thread renders a frame and by slide preload
// threads. The list mutex guards the list for the whole of each operation and
// is never held while a change hook runs. Settings are applied one key at a
// time under the settings mutex; readers on other threads read the record's
// fields without a lock, which is why each field is atomic.
#pragma once

#include "corvane/slideshow2/slideshow.h"

#include <boost/function.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

class common_slideshow_impl : public slideshow::Impl {
public:
    typedef boost::function<slide_ptr()> slide_factory;

    // A bad index (or a `from` outside the list for move_slide) writes an
    // error line and throws corvane::errors::failure "invalid index" with the
    // list unchanged and no notification. Every successful edit calls
    // on_change_timeline once, after the list mutex is released. An empty
    // factory throws boost::bad_function_call from insert_slide.
    slide_ptr insert_slide(std::size_t index) override;
    void move_slide(std::size_t from, std::size_t to) override;
    void remove_slide(std::size_t index) override;
    slide_ptr get_slide(std::size_t index) override;
    // The list's size, capped by limit_slides() when that is above 0.
    std::size_t slides_count() override;
    // Throws std::runtime_error "slide not found" for a slide not in the
    // list (objects are compared, not holders).
    std::size_t index_of(slide_ptr slide) const override;
    void clear_slides() override;

protected:
    // Set by the concrete slideshow at construction; runs under the list
    // mutex.
    void set_slide_factory(const slide_factory& factory) { factory_ = factory; }
    // The "limit-slides" value; -1 (no cap) until a settings layer says more.
    virtual int limit_slides() const { return -1; }

private:
    std::vector<slide_ptr> slides_;
    slide_factory factory_;
    mutable boost::mutex mutex_;
};

// The slideshow's settings. Durations are milliseconds (the keys give
// seconds); every field is atomic because the rendering core, the
// audio-video source and the slides read them on their own threads while the
// GUI thread applies new values.
struct slideshow_settings {
    std::atomic<double> video_frame_rate{0};
    std::atomic<vq_rational_t> frame_aspect{vq_rational_t{0, 1}};
    std::atomic<double> frame_height{0};
    std::atomic<double> slide_duration{0};
    std::atomic<bool> ken_burns{false};
    std::atomic<bool> align_to_audio{false};
    std::atomic<double> transition_duration{0};
    std::atomic<int> limit_slides{-1};
    std::atomic<bool> face_detect{false};
};

class common_slideshow_settings_impl : public common_slideshow_impl {
public:
    // Reads, in a fixed order, each of "video-frame-rate", "frame-aspect",
    // "frame-height", "slide-duration", "ken-burns", "face-detect",
    // "align-to-audio", "transition-duration" and "limit-slides" that the
    // settings hold, stores it and calls the change hooks while the settings
    // mutex is held. A value that does not convert ends the call at its key
    // with boost::bad_lexical_cast (or corvane::errors::invalid_operation for
    // a malformed aspect); the keys before it stay applied. An empty pointer
    // changes nothing.
    void apply_settings(media_settings_ptr settings) override;

    const slideshow_settings& settings() const { return settings_; }
    // For the slideshow context, which hands it to the slides.
    slideshow_settings* settings_record() { return &settings_; }

protected:
    int limit_slides() const override { return settings_.limit_slides.load(); }

private:
    slideshow_settings settings_;
    boost::mutex settings_mutex_;
    boost::mutex second_settings_mutex_;
};

// "16/9" -> 16/9 (signs kept, a zero denominator stored as is); a decimal
// ("1.7777777777777777", "1,5", "2") -> the nearest fraction with terms up to
// 255. More or fewer than one "/" throws corvane::errors::invalid_operation;
// pieces that are not integers throw boost::bad_lexical_cast.
vq_rational_t parse_aspect_str(const std::string& text);

} // namespace slideshow2
} // namespace media
} // namespace corvane
