// The concrete slide: one photo of the storyboard with its motions.
//
// A slide opens its photo on the slideshow's photo loader pool, restores its
// motion names, face record and rotation from its properties text, looks for
// a face once per photo on the face-detection pool, and tells the rendering
// core which motion to play: static when pan-and-zoom is off, aimed at the
// face when one was found, else its portrait or landscape motion.
//
// Threads: open_photo, get_properties, rotate and thumbnail come from the GUI
// thread; the load completion runs on a loader worker (or on the loader's
// watcher, for an open given up), the detection result on a detection
// worker; ken_burns and photo are called by whichever thread renders (under
// the core's mutex) and by the core's load threads, and wait_motion by the
// renderer without any lock of the core. Background
// completions reach the slide through a shared link that the destructor cuts,
// so a completion that arrives after the slide is gone touches nothing.
#pragma once

#include "corvane/slideshow2/face_record.h"
#include "corvane/slideshow2/slide_records.h"
#include "corvane/slideshow2/slideshow.h"
#include "corvane/slideshow2/slideshow_context.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <memory>

namespace corvane {
namespace image {
class file_watch;
class photo_desc;
}  // namespace image

namespace media {
namespace slideshow2 {

class ken_burns;
class photo;
typedef boost::shared_ptr<slideshow2::ken_burns> ken_burns_ptr;
typedef boost::shared_ptr<slideshow2::photo> photo_ptr;

class common_slide_impl : public slide::Impl {
public:
    // `context` may be empty (the slide then has no loader).
    explicit common_slide_impl(const slideshow_context_ptr& context);
    // Cuts the link to background completions (waiting for one that is
    // running) and stops the face detection posted last.
    ~common_slide_impl() override;

    // Chooses or restores the motion names, makes the three motions and
    // queues the photo on the loader pool; the completion runs there later
    // with opened or failed. Without a context or loader the completion gets
    // no_loader at once and the handle is empty. A stored motion name that is
    // in no row of the motion table throws std::runtime_error "effect not
    // found" (nothing queued, completion not called).
    ControllerPtr open_photo(const std::string& path, media_settings_ptr settings,
                             slide::open_completion completion,
                             const std::string& properties) override;
    // The slide's properties text; "" (with a warning) before the photo has
    // opened.
    std::string get_properties() const override;
    // Turns the photo by a rotation code (1 clockwise, 3 anticlockwise);
    // nothing without a photo. Reads nothing: the photo's small image is
    // turned in memory.
    void rotate(int code) override;
    // The photo's small image (shared, not copied); empty without a photo.
    media::video_data_ptr thumbnail() const override;
    // The motion to play, or null before the photo has opened. Never
    // waits: while this photo's face detection has not ended, the photo's
    // own motion (see wait_motion).
    slideshow2::ken_burns* ken_burns() override;
    // Whether face detection is on and this photo's has neither reported
    // nor ended without a result.
    bool motion_pending() const override;
    // Posts the detection when needed and waits until it ends. A detection
    // whose read of the photo has waited `answer_ms` for an answer is given
    // up (so is any job of the pool held as long, whose worker it may wait
    // for): the photo then plays its own motion until it is opened again.
    void wait_motion(std::int64_t answer_ms) override;
    photo_ptr photo() const override;
    image::photo_refusal refusal() const override;

    // Loader completion (worker thread), with the stored rotation already
    // given to `loaded`: keeps the photo, restores the face record or posts
    // a detection.
    void photo_loaded(bool opened, const photo_ptr& loaded);
    void set_refusal(image::photo_refusal refusal);
    // Posts a detection unless one is running.
    void face_detect();
    // Result of detection `job` (detection worker); dropped unless it is
    // the one running.
    void on_face_detected(std::uint64_t job, bool found, double x, double y);
    // Called once a posted detection is over, whether or not it reported;
    // `job` tells detections apart.
    void face_detect_ended(std::uint64_t job);

    void set_photo(const photo_ptr& p);
    bool is_face_detecting() const;
    void set_face_detecting(bool on);
    bool is_face_detected() const;
    face_record face() const;
    bool face_detect_enabled() const;
    bool ken_burns_off() const;

    struct link;

private:
    mutable boost::mutex photo_lock_;
    photo_ptr photo_;
    // Guarded by photo_lock_.
    image::photo_refusal refusal_ = image::photo_refusal::none;
    // Guarded by face_lock_ (the face text is written by the detection).
    ken_burns_desc motion_desc_;
    ControllerPtr face_job_;
    slideshow_context_ptr context_;
    face_record face_;
    mutable boost::mutex face_lock_;
    ken_burns_ptr landscape_motion_;
    ken_burns_ptr portrait_motion_;
    ken_burns_ptr static_motion_;
    ken_burns_ptr face_motion_;
    bool face_detecting_ = false;
    // The detection of the current photo ended without a result; it is not
    // posted again until the next photo.
    bool face_detect_failed_ = false;
    std::uint64_t face_job_id_ = 0;
    // The reads of the detection posted last.
    std::shared_ptr<image::file_watch> face_watch_;
    mutable boost::mutex detecting_lock_;
    // Told when the detection posted last ends, with detecting_lock_.
    boost::condition_variable detect_changed_;
    // Guards the motions against an open_photo while a renderer asks for one.
    mutable boost::mutex motion_lock_;
    boost::shared_ptr<link> link_;
};

class common_slide : public slide {
public:
    explicit common_slide(const slideshow_context_ptr& context);
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
