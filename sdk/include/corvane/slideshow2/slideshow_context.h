// What a slideshow shares with all its slides: the face-detection pool, the
// photo loader pool and the two switches of its settings that slides read.
//
// A slide may outlive its slideshow (a view model still holds it), so the
// context does not hand out the settings record itself: the slideshow detaches
// the record before it goes, and from then on the switches read as off.
// Any thread may read the switches.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

namespace corvane {
namespace image {
class face_detect_processor;
}  // namespace image

namespace media {
namespace slideshow2 {

class photo_manager;
struct slideshow_settings;

class slideshow_context {
public:
    slideshow_context() = default;
    slideshow_context(const slideshow_context&) = delete;
    slideshow_context& operator=(const slideshow_context&) = delete;

    boost::shared_ptr<image::face_detect_processor> face_detect;
    boost::shared_ptr<photo_manager> photo_loader;

    // `settings` must stay valid until detach_settings() is called.
    void attach_settings(const slideshow_settings* settings);
    void detach_settings();
    bool has_settings() const;

    // The "ken-burns" and "face-detect" switches; false without a settings
    // record.
    bool ken_burns() const;
    bool face_detect_enabled() const;

private:
    mutable boost::mutex mutex_;
    const slideshow_settings* settings_ = nullptr;
};

typedef boost::shared_ptr<slideshow_context> slideshow_context_ptr;

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
