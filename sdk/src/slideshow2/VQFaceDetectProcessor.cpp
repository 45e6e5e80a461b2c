// The face-detection pool. Each job builds its own detector on its worker,
// so workers share no detection state; the cascade strings are shared
// read-only by all jobs of one start(). The jobs that read through a watch
// are listed while they run, so that one held by its file can be given up
// and its worker replaced, and so that teardown leaves such a worker alone.
#include "corvane/image/face_detect_processor.h"

#include "VQWorkerThreads.h"
#include "corvane/image/face_detect.h"
#include "corvane/log.h"

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <exception>
#include <list>
#include <set>
#include <vector>

namespace corvane {
namespace image {

namespace {

struct cascade_source {
    std::string xml_filename;
    std::string xml;
};

// The jobs running with a watch; shared by the pool and its jobs, which a
// held worker may run past the pool's end.
struct running_jobs {
    struct job {
        std::shared_ptr<file_watch> watch;
        boost::thread::id worker;
        bool given_up = false;
    };
    boost::mutex mutex;
    // Guarded by mutex.
    std::list<job> jobs;
    bool closing = false;
};

// Lists a job for as long as it runs; a worker whose job was given up
// leaves once the job returns, since another took its place.
class listed_job {
public:
    listed_job(const boost::shared_ptr<running_jobs>& running,
               const std::shared_ptr<file_watch>& watch)
        : running_(watch ? running : boost::shared_ptr<running_jobs>()) {
        if (!running_) return;
        boost::mutex::scoped_lock lock(running_->mutex);
        // A job that starts during the teardown reads nothing.
        if (running_->closing) watch->stop();
        at_ = running_->jobs.insert(running_->jobs.end(),
                                    running_jobs::job{watch, boost::this_thread::get_id()});
    }
    ~listed_job() {
        if (!running_) return;
        boost::mutex::scoped_lock lock(running_->mutex);
        if (at_->given_up) media::slideshow2::worker_threads::leave_after_current_job();
        running_->jobs.erase(at_);
    }
    listed_job(const listed_job&) = delete;
    listed_job& operator=(const listed_job&) = delete;

private:
    boost::shared_ptr<running_jobs> running_;
    std::list<running_jobs::job>::iterator at_;
};

void detect_job(const photo_desc& photo, const face_detect_processor::callback& done,
                const Controller::ImplPtr& control,
                const boost::shared_ptr<const cascade_source>& cascade,
                const std::shared_ptr<file_watch>& watch,
                const boost::shared_ptr<running_jobs>& running) {
    if (control->is_stopped()) return;
    const listed_job listed(running, watch);

    bool found = false;
    double x = -1.0;
    double y = -1.0;
    try {
        // The photo first, the detector only once it is read: a read held by
        // a silent share holds no detector, and one given up makes none.
        grey_picture picture = face_detect::read_grey(photo, watch);
        if (watch && watch->stopped()) return;
        // The text wins when both are given.
        face_detect detector(cascade->xml.empty() ? cascade->xml_filename : cascade->xml,
                             cascade->xml.empty() ? face_detect::file : face_detect::text);
        found = detector.detect(picture, &x, &y);
    } catch (const std::exception& e) {
        // A photo whose share does not answer was not looked at: no record
        // of it, as for a job given up.
        if (watch && (watch->refused() || watch->stopped())) return;
        log_error.line("[face_detect_processor::impl::detect_job] detection failed: ", e.what());
        found = false;
        x = y = -1.0;
    } catch (...) {
        if (watch && (watch->refused() || watch->stopped())) return;
        log_error.line("[face_detect_processor::impl::detect_job] detection failed");
        found = false;
        x = y = -1.0;
    }

    // A job given up reports nothing, whatever its read gave in the end.
    if (control->is_stopped() || (watch && watch->stopped())) return;
    try {
        done(found, x, y);
    } catch (const std::exception& e) {
        log_error.line("[face_detect_processor::impl::detect_job] callback failed: ", e.what());
    } catch (...) {
        log_error.line("[face_detect_processor::impl::detect_job] callback failed");
    }
}

}  // namespace

class face_detect_processor::impl {
public:
    impl(unsigned threads, const std::string& xml_filename, const std::string& xml)
        : cascade_(boost::make_shared<const cascade_source>(cascade_source{xml_filename, xml})),
          workers_(media::slideshow2::worker_threads::start(threads, "face-detect",
                                                            "face_detect_processor")) {}

    ~impl() {
        // No call into a file begins any more; a worker whose job is in one
        // may wait for ever and is not joined.
        std::set<boost::thread::id> held;
        {
            boost::mutex::scoped_lock lock(running_->mutex);
            running_->closing = true;
            for (const running_jobs::job& j : running_->jobs)
                if (j.watch->stop()) held.insert(j.worker);
        }
        workers_->stop_and_join([&held](boost::thread::id id) { return held.count(id) > 0; },
                                [running = running_](boost::thread::id id) {
                                    boost::mutex::scoped_lock lock(running->mutex);
                                    for (const running_jobs::job& j : running->jobs)
                                        if (j.worker == id && j.watch->waiting_since() >= 0)
                                            return true;
                                    return false;
                                });
    }

    ControllerPtr detect(const photo_desc& photo, const callback& done,
                         const std::shared_ptr<file_watch>& watch) {
        const Controller::ImplPtr control = Controller::Impl::create();
        boost::asio::post(workers_->io(),
                          [photo, done, control, cascade = cascade_, watch, running = running_]() {
                              detect_job(photo, done, control, cascade, watch, running);
                          });
        return Controller::create(control);
    }

    void give_up_held(std::int64_t answer_ms) {
        std::vector<std::shared_ptr<file_watch>> given_up;
        {
            boost::mutex::scoped_lock lock(running_->mutex);
            if (running_->closing) return;
            for (running_jobs::job& j : running_->jobs) {
                if (j.given_up || !j.watch->overdue(answer_ms)) continue;
                log_warning.line("[face_detect_processor] a photo's file stopped answering: ",
                                 "its detection is given up");
                j.given_up = true;
                j.watch->stop();
                given_up.push_back(j.watch);
            }
        }
        // The shares' later jobs wait for their verdict, before any worker
        // takes a held one's place.
        for (const std::shared_ptr<file_watch>& watch : given_up) watch->give_up(answer_ms);
        for (const std::shared_ptr<file_watch>& watch : given_up) {
            // A share holding many of the pool's given-up calls costs the
            // pool a worker each beyond them, never another thread.
            int held_there = 0;
            {
                boost::mutex::scoped_lock lock(running_->mutex);
                for (const running_jobs::job& j : running_->jobs)
                    if (j.given_up && j.watch->share() == watch->share()) ++held_there;
            }
            if (held_there > shares::kHeldCap) continue;
            try {
                workers_->add_worker();
            } catch (const std::exception& e) {
                // The pool goes on with the workers it has.
                log_error.line("[face_detect_processor] no worker in place of a held one: ",
                               e.what());
                return;
            }
        }
    }

private:
    boost::shared_ptr<const cascade_source> cascade_;
    const boost::shared_ptr<running_jobs> running_ = boost::make_shared<running_jobs>();
    boost::shared_ptr<media::slideshow2::worker_threads> workers_;
};

face_detect_processor::face_detect_processor() = default;

face_detect_processor::~face_detect_processor() = default;

void face_detect_processor::start(unsigned threads, const std::string& xml_filename,
                                  const std::string& xml) {
    boost::shared_ptr<impl> replacement = boost::make_shared<impl>(threads, xml_filename, xml);
    impl_.swap(replacement);
    // `replacement` now holds the earlier pool, stopped and joined here.
}

ControllerPtr face_detect_processor::detect(const photo_desc& photo, const callback& done,
                                            const std::shared_ptr<file_watch>& watch) {
    if (!impl_) return ControllerPtr();
    return impl_->detect(photo, done, watch);
}

void face_detect_processor::give_up_held(std::int64_t answer_ms) {
    if (impl_) impl_->give_up_held(answer_ms);
}

}  // namespace image
}  // namespace corvane
