// The concrete slide: photo opening through the loader pool, records,
// face detection and the choice of motion.
//
// Background completions (the loader's and the detector's) reach the slide
// through a shared link holding a pointer to it under a recursive mutex. The
// destructor clears the pointer under that mutex, so a completion either runs
// entirely before the slide goes or finds it gone. The mutex is recursive
// because a detection that can not be queued drops its callback at once, on
// the thread that posted it, which may already be inside a completion.
#include "corvane/slideshow2/common_slide.h"

#include "corvane/errors.h"
#include "corvane/image/face_detect_processor.h"
#include "corvane/image/file_watch.h"
#include "corvane/image/photo_desc.h"
#include "corvane/image/photo_records.h"
#include "corvane/log.h"
#include "corvane/slideshow2/ken_burns.h"
#include "corvane/slideshow2/photo.h"
#include "corvane/slideshow2/photo_manager.h"

#include <boost/chrono/duration.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdlib>

namespace corvane {
namespace media {
namespace slideshow2 {

struct common_slide_impl::link {
    boost::recursive_mutex mutex;
    common_slide_impl* slide = nullptr;
};

namespace {

typedef boost::shared_ptr<common_slide_impl::link> link_ptr;

// The loader's completion: the slide's own work under the link, the caller's
// completion after it, outside every lock of the slide (the caller may
// release the slide there). The stored turn is given to the photo before,
// on the loader's thread, while nobody else holds the photo yet; the turn
// reads nothing, so no file is touched under the link.
struct loaded_completion {
    link_ptr link;
    image::photo_desc stored;
    slide::open_completion completion;

    void operator()(photo_manager::OpenResult result, const photo_ptr& loaded,
                    image::photo_refusal refusal) const {
        slide::OpenResult out = result == photo_manager::opened ? slide::opened : slide::failed;
        if (out == slide::opened && loaded && loaded->impl() && stored.transform().rotate != 0)
            loaded->impl()->rotate(stored.transform().rotate);
        {
            boost::recursive_mutex::scoped_lock lock(link->mutex);
            if (!link->slide) {
                out = slide::failed;
            } else {
                link->slide->set_refusal(refusal);
                if (out == slide::opened) link->slide->photo_loaded(true, loaded);
            }
        }
        if (completion) completion(out);
    }
};

// Lives as long as any copy of a detection's callback: its end tells the
// slide that the detection is over, with or without a result (a job that
// failed, was stopped, or was dropped from the queue).
struct detection_end {
    link_ptr link;
    std::uint64_t job;
    detection_end(const link_ptr& l, std::uint64_t j) : link(l), job(j) {}
    ~detection_end() {
        boost::recursive_mutex::scoped_lock lock(link->mutex);
        if (link->slide) link->slide->face_detect_ended(job);
    }
    detection_end(const detection_end&) = delete;
    detection_end& operator=(const detection_end&) = delete;
};

struct detected_callback {
    link_ptr link;
    boost::shared_ptr<detection_end> end;

    void operator()(bool found, double x, double y) const {
        boost::recursive_mutex::scoped_lock lock(link->mutex);
        if (link->slide) link->slide->on_face_detected(end->job, found, x, y);
    }
};

// How often a wait for a detection looks at the pool's held jobs (ms).
constexpr std::int64_t kLookAgainMs = 100;

}  // namespace

common_slide_impl::common_slide_impl(const slideshow_context_ptr& context)
    : context_(context), link_(boost::make_shared<link>()) {
    link_->slide = this;
}

common_slide_impl::~common_slide_impl() {
    {
        boost::recursive_mutex::scoped_lock lock(link_->mutex);
        link_->slide = nullptr;
    }
    ControllerPtr job;
    {
        boost::mutex::scoped_lock lock(detecting_lock_);
        job.swap(face_job_);
    }
    if (job) job->stop();
}

// ------------------------------------------------------------ accessors

void common_slide_impl::set_photo(const photo_ptr& p) {
    boost::mutex::scoped_lock lock(photo_lock_);
    photo_ = p;
}

photo_ptr common_slide_impl::photo() const {
    boost::mutex::scoped_lock lock(photo_lock_);
    return photo_;
}

void common_slide_impl::set_refusal(image::photo_refusal refusal) {
    boost::mutex::scoped_lock lock(photo_lock_);
    refusal_ = refusal;
}

image::photo_refusal common_slide_impl::refusal() const {
    boost::mutex::scoped_lock lock(photo_lock_);
    return refusal_;
}

bool common_slide_impl::is_face_detecting() const {
    boost::mutex::scoped_lock lock(detecting_lock_);
    return face_detecting_;
}

void common_slide_impl::set_face_detecting(bool on) {
    boost::mutex::scoped_lock lock(detecting_lock_);
    face_detecting_ = on;
}

bool common_slide_impl::is_face_detected() const {
    boost::mutex::scoped_lock lock(face_lock_);
    return face_.detected != 0;
}

face_record common_slide_impl::face() const {
    boost::mutex::scoped_lock lock(face_lock_);
    return face_;
}

bool common_slide_impl::face_detect_enabled() const {
    return context_ && context_->face_detect_enabled();
}

bool common_slide_impl::ken_burns_off() const {
    return context_ && context_->has_settings() && !context_->ken_burns();
}

// ----------------------------------------------------------------- open

ControllerPtr common_slide_impl::open_photo(const std::string& path, media_settings_ptr settings,
                                            slide::open_completion completion,
                                            const std::string& properties) {
    if (!context_ || !context_->photo_loader) {
        completion(slide::no_loader);
        return ControllerPtr();
    }

    ken_burns_desc desc;
    {
        boost::mutex::scoped_lock lock(face_lock_);
        desc = motion_desc_;
    }
    desc.landscape = random_ken_burns_effect(0);
    desc.portrait = random_ken_burns_effect(1);

    image::photo_desc stored;
    if (!properties.empty()) {
        slide_properties_t record;
        if (!slide_properties_from_xml(properties, record)) {
            log_warning.line("[open_photo] deserialize slide properties error");
        } else {
            if (!ken_burns_desc_from_xml(record.ken_burns, desc))
                log_warning.line("[open_photo] deserialize ken burns error");
            if (!image::photo_desc_from_xml(record.photo_properties, stored))
                log_warning.line("[open_photo] deserialize photo desc error");
        }
    }

    // May throw "effect not found" for a stored name: nothing is queued then
    // and the slide keeps its earlier motions.
    const ken_burns_ptr landscape = create_ken_burns(desc.landscape);
    const ken_burns_ptr portrait = create_ken_burns(desc.portrait);
    const ken_burns_ptr still = create_ken_burns("static");
    {
        boost::mutex::scoped_lock lock(face_lock_);
        motion_desc_ = desc;
    }
    {
        boost::mutex::scoped_lock lock(motion_lock_);
        landscape_motion_ = landscape;
        portrait_motion_ = portrait;
        static_motion_ = still;
    }

    return context_->photo_loader->open_explained(path, settings,
                                                  loaded_completion{link_, stored, completion});
}

void common_slide_impl::photo_loaded(bool opened, const photo_ptr& loaded) {
    if (!opened) return;
    set_photo(loaded);
    {
        boost::mutex::scoped_lock lock(detecting_lock_);
        face_detect_failed_ = false;
    }

    face_record parsed;
    {
        boost::mutex::scoped_lock lock(face_lock_);
        parsed = face_record_from_string(motion_desc_.facedetect);
    }
    if (parsed.detected != 0) {
        boost::mutex::scoped_lock lock(face_lock_);
        face_ = parsed;
    } else if (face_detect_enabled()) {
        face_detect();
    } else {
        boost::mutex::scoped_lock lock(face_lock_);
        face_ = parsed;
    }
}

// ------------------------------------------------------- face detection

void common_slide_impl::face_detect() {
    std::uint64_t job = 0;
    // The detection reads the photo through a watch of its own, so that a
    // wait for it can tell a file that stopped answering.
    const std::shared_ptr<image::file_watch> watch = std::make_shared<image::file_watch>();
    {
        boost::mutex::scoped_lock lock(detecting_lock_);
        if (face_detecting_) return;
        face_detecting_ = true;
        job = ++face_job_id_;
        face_watch_ = watch;
    }
    const photo_ptr p = photo();
    if (!context_ || !context_->face_detect || !p || !p->impl()) {
        log_warning.line("[common_slide_impl::face_detect] skip face detect");
        boost::mutex::scoped_lock lock(detecting_lock_);
        face_detecting_ = false;
        // Not posted again for this photo, so a wait for it ends.
        face_detect_failed_ = true;
        detect_changed_.notify_all();
        return;
    }
    const image::photo_desc desc = p->impl()->description();
    ControllerPtr handle;
    {
        detected_callback callback{link_, boost::make_shared<detection_end>(link_, job)};
        handle = context_->face_detect->detect(desc, callback, watch);
    }
    // The handle it replaces is released, not stopped.
    boost::mutex::scoped_lock lock(detecting_lock_);
    if (job == face_job_id_) face_job_ = handle;
}

void common_slide_impl::on_face_detected(std::uint64_t job, bool found, double x, double y) {
    boost::mutex::scoped_lock lock(face_lock_);
    {
        boost::mutex::scoped_lock detecting(detecting_lock_);
        // A detection given up (its file stopped answering) has no say any
        // more: the slide plays the photo's own motion.
        if (job != face_job_id_ || !face_detecting_) return;
        face_detecting_ = false;
        detect_changed_.notify_all();
    }
    face_.detected = 1;
    face_.found = found ? 1 : 0;
    face_.x = x;
    face_.y = y;
    face_.zoom_out = std::rand() % 4 == 0 ? 1 : 0;
    motion_desc_.facedetect = face_record_to_string(face_);
    if (!log_trace.is_null()) {
        if (found)
            log_trace.line("[on_face_detected] : found: ", found, "x: ", x, "y: ", y);
        else
            log_trace.line("[on_face_detected] : found: ", found);
        log_trace.line("[on_face_detected] : face detect id: ", motion_desc_.facedetect);
    }
}

void common_slide_impl::face_detect_ended(std::uint64_t job) {
    boost::mutex::scoped_lock lock(detecting_lock_);
    if (job != face_job_id_ || !face_detecting_) return;
    // Over without a record: a renderer waiting for it goes on with the
    // photo's own motion, and the detection is not posted again for this
    // photo.
    face_detecting_ = false;
    face_detect_failed_ = true;
    detect_changed_.notify_all();
}

bool common_slide_impl::motion_pending() const {
    const photo_ptr p = photo();
    if (!p || !p->impl() || ken_burns_off() || !face_detect_enabled() || is_face_detected())
        return false;
    boost::mutex::scoped_lock lock(detecting_lock_);
    return !face_detect_failed_;
}

void common_slide_impl::wait_motion(std::int64_t answer_ms) {
    if (!motion_pending()) return;
    face_detect();
    const image::face_detect_processor_ptr pool =
        context_ ? context_->face_detect : image::face_detect_processor_ptr();
    const photo_ptr p = photo();
    const std::string path = p && p->impl() ? p->impl()->description().url() : std::string();
    std::uint64_t job;
    std::shared_ptr<image::file_watch> watch;
    {
        boost::mutex::scoped_lock lock(detecting_lock_);
        job = face_job_id_;
        watch = face_watch_;
    }
    for (;;) {
        // Jobs held by their file past the bound are given up, this one or
        // those whose workers it waits for.
        if (pool) pool->give_up_held(answer_ms);
        const bool enabled = face_detect_enabled();
        boost::mutex::scoped_lock lock(detecting_lock_);
        if (!enabled || !face_detecting_ || job != face_job_id_) return;
        if (watch && watch->stopped()) {
            log_warning.line("[common_slide_impl::wait_motion] ", path,
                             ": the file stopped answering; the photo plays its own motion");
            face_detecting_ = false;
            face_detect_failed_ = true;
            detect_changed_.notify_all();
            return;
        }
        std::int64_t left = kLookAgainMs;
        const std::int64_t due = watch ? watch->overdue_in(answer_ms) : -1;
        if (due >= 0) left = std::max<std::int64_t>(due, 10);
        detect_changed_.wait_for(lock, boost::chrono::milliseconds(std::min(left, kLookAgainMs)));
    }
}

// --------------------------------------------------------------- motion

slideshow2::ken_burns* common_slide_impl::ken_burns() {
    const photo_ptr p = photo();
    if (!p || !p->impl()) return nullptr;
    if (ken_burns_off()) {
        boost::mutex::scoped_lock lock(motion_lock_);
        return static_motion_.get();
    }
    if (face_detect_enabled()) {
        const face_record f = face();
        if (f.detected != 0 && f.found != 0) {
            // The detection saw the photo unturned.
            const std::pair<double, double> at =
                image::rotate_point(p->impl()->description().transform().rotate, f.x, f.y);
            const ken_burns_ptr aimed =
                boost::make_shared<ken_burns_face>(f.zoom_out, at.first, at.second, 1.1);
            boost::mutex::scoped_lock lock(motion_lock_);
            face_motion_ = aimed;
            return face_motion_.get();
        }
    }
    boost::mutex::scoped_lock lock(motion_lock_);
    if (p->impl()->width() < p->impl()->height()) return portrait_motion_.get();
    return landscape_motion_.get();
}

// ---------------------------------------------------- records and photo

std::string common_slide_impl::get_properties() const {
    const photo_ptr p = photo();
    if (!p) {
        log_warning.line("[common_slide_impl::get_properties] : empty photo");
        return "";
    }
    slide_properties_t record;
    if (p->impl()) record.photo_properties = image::photo_desc_to_xml(p->impl()->description());
    {
        boost::mutex::scoped_lock lock(face_lock_);
        record.ken_burns = ken_burns_desc_to_xml(motion_desc_);
    }
    return slide_properties_to_xml(record);
}

void common_slide_impl::rotate(int code) {
    const photo_ptr p = photo();
    if (p && p->impl()) p->impl()->rotate(code);
}

media::video_data_ptr common_slide_impl::thumbnail() const {
    const photo_ptr p = photo();
    if (!p) return media::video_data_ptr();
    if (!p->impl()) {
        log_error.line("[common_slide_impl::thumbnail] : impl == NULL");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    return p->impl()->video_data();
}

common_slide::common_slide(const slideshow_context_ptr& context)
    : slide(new common_slide_impl(context)) {}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
