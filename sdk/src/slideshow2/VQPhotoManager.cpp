// The photo loader pool. Jobs carry everything they use (settings, the
// pending counter, their controller, the list of running jobs), so a job
// never reaches back into the pool and the pool can go while a job still
// finishes, or stays held in a call into its file.
#include "corvane/slideshow2/photo_manager.h"

#include "VQWorkerThreads.h"
#include "corvane/log.h"
#include "corvane/slideshow2/photo.h"

#include <boost/asio/post.hpp>
#include <boost/chrono/duration.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <list>
#include <set>
#include <utility>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

// How often the watcher looks at the running jobs while there are any (ms).
constexpr std::int64_t kWatchEveryMs = 100;

struct pending_counter {
    std::uint64_t pending_count = 0;
    mutable boost::mutex pending_lock;

    void add() {
        boost::lock_guard<boost::mutex> lock(pending_lock);
        ++pending_count;
    }
    void pending_done() {
        boost::lock_guard<boost::mutex> lock(pending_lock);
        --pending_count;
    }
    std::uint64_t get() const {
        boost::lock_guard<boost::mutex> lock(pending_lock);
        return pending_count;
    }
};

// The completion on `failed`; a completion that throws here has nobody left
// to tell, so it is logged.
void report_failed(const photo_manager::explained_completion& done,
                   image::photo_refusal refusal = image::photo_refusal::none) {
    try {
        done(photo_manager::failed, boost::shared_ptr<photo>(), refusal);
    } catch (const std::exception& e) {
        log_error.line("[photo_manager::open_job] completion failed: ", e.what());
    } catch (...) {
        log_error.line("[photo_manager::open_job] completion failed");
    }
}

// A job's completion until someone takes it out to report: the job itself,
// the watcher that gives the job up, or the teardown, which drops it.
struct job_slot {
    photo_manager::explained_completion done;
};
typedef boost::shared_ptr<job_slot> job_slot_ptr;

// The jobs reading their files, shared by the pool, its watcher and the jobs,
// which a held worker may run past the pool's end.
struct running_jobs {
    struct job {
        std::shared_ptr<image::file_watch> watch;
        boost::thread::id worker;
        std::string path;
        job_slot_ptr slot;
        boost::shared_ptr<pending_counter> counter;
        // Its report was taken by the job itself, or by the watcher that gave
        // it up.
        bool reported = false;
        bool given_up = false;
        // Its call waited past the bound on a share that answers, and a
        // worker was started in its place, while the job waits on.
        bool replaced = false;
    };

    boost::mutex mutex;
    // Guarded by mutex, as are the slots.
    std::list<job> jobs;
    // The slots of the jobs posted and not reported yet.
    std::set<job_slot_ptr> unreported;
    bool closing = false;
    std::int64_t answer_ms = 10000;
    image::file_watch::clock clock = &image::file_watch::steady_ms;
    // Told when a job is listed, the bound or clock changes, or the pool
    // closes.
    boost::condition_variable changed;

    // The completion of `slot`, taken out; empty when it was taken before.
    // Called with mutex held.
    photo_manager::explained_completion take_locked(const job_slot_ptr& slot) {
        photo_manager::explained_completion done;
        done.swap(slot->done);
        unreported.erase(slot);
        return done;
    }
};

// Lists a job for as long as it runs. A job given up leaves its report to
// the watcher, and its worker leaves once the job returns, since another
// took its place.
class listed_job {
public:
    listed_job(const boost::shared_ptr<running_jobs>& running,
               const std::shared_ptr<image::file_watch>& watch, const std::string& path,
               const job_slot_ptr& slot, const boost::shared_ptr<pending_counter>& counter)
        : running_(running) {
        boost::mutex::scoped_lock lock(running_->mutex);
        // A job that starts during the teardown reads nothing.
        if (running_->closing) watch->stop();
        running_jobs::job entry;
        entry.watch = watch;
        entry.worker = boost::this_thread::get_id();
        entry.path = path;
        entry.slot = slot;
        entry.counter = counter;
        at_ = running_->jobs.insert(running_->jobs.end(), std::move(entry));
        running_->changed.notify_all();
    }
    ~listed_job() {
        boost::mutex::scoped_lock lock(running_->mutex);
        if (at_->given_up || at_->replaced) worker_threads::leave_after_current_job();
        running_->jobs.erase(at_);
    }
    listed_job(const listed_job&) = delete;
    listed_job& operator=(const listed_job&) = delete;

    // The completion, when the job reports its own result: empty when the
    // job was given up or dropped by the teardown. The watcher leaves it
    // alone afterwards.
    photo_manager::explained_completion take_report() {
        boost::mutex::scoped_lock lock(running_->mutex);
        if (running_->closing || at_->given_up) return photo_manager::explained_completion();
        at_->reported = true;
        return running_->take_locked(at_->slot);
    }

private:
    boost::shared_ptr<running_jobs> running_;
    std::list<running_jobs::job>::iterator at_;
};

void open_job(const std::string& path, const media_settings_ptr& base_settings,
              const media_settings_ptr& job_settings, const job_slot_ptr& slot,
              const Controller::ImplPtr& control, const boost::shared_ptr<pending_counter>& counter,
              const boost::shared_ptr<running_jobs>& running) {
    if (control && control->is_stopped()) {
        photo_manager::explained_completion done;
        {
            boost::mutex::scoped_lock lock(running->mutex);
            if (!running->closing) done = running->take_locked(slot);
        }
        if (!done) return;
        counter->pending_done();
        report_failed(done);
        return;
    }
    std::shared_ptr<image::file_watch> watch;
    {
        boost::mutex::scoped_lock lock(running->mutex);
        watch = std::make_shared<image::file_watch>(running->clock);
    }
    listed_job listed(running, watch, path, slot, counter);

    boost::shared_ptr<photo> result;
    image::photo_refusal refusal = image::photo_refusal::none;
    try {
        const media_settings_ptr settings = media_settings::copy(base_settings);
        settings->merge(job_settings);
        const std::uint64_t max_side = settings->get_uint64("thumbnail-max-side-length", 180);
        const bool correct = settings->get_bool("correct-orientation", true);

        result = boost::make_shared<gil_photo>(path, correct, watch);
        result->impl()->load(max_side, 1.0);
    } catch (...) {
        result.reset();
        refusal = image::refusal_of(std::current_exception());
    }

    // Given up meanwhile: the watcher told the completion, whatever the read
    // gave in the end.
    const photo_manager::explained_completion done = listed.take_report();
    if (!done) return;
    if (refusal == image::photo_refusal::not_answering)
        log_warning.line("[photo_manager] ", path,
                         ": its drive or share does not answer; the photo is not opened");
    counter->pending_done();
    if (!result || (control && control->is_stopped())) {
        result.reset();
        report_failed(done, refusal);
        return;
    }
    try {
        done(photo_manager::opened, result, image::photo_refusal::none);
    } catch (...) {
        // A completion that threw on `opened` is no refusal of the photo.
        report_failed(done);
    }
}

// The watcher: gives up the jobs whose reads are overdue (a call into their
// file has waited for the answer bound and their share was found silent, or
// several bounds for the file alone, or the whole read brings too little),
// reports them and starts a worker for each. A silent share's later jobs are
// refused at once instead of holding a worker each. A job whose call waits
// past the bound on a share that answers waits on, a worker in its place,
// so that a file that alone does not answer holds no other photo. Either
// way a share costs the pool at most kHeldCap workers more. Never reads a
// file, so it is never held itself.
void watch_jobs(const boost::shared_ptr<running_jobs>& running,
                const boost::shared_ptr<worker_threads>& workers) {
    struct held {
        std::string path;
        std::shared_ptr<image::file_watch> watch;
        photo_manager::explained_completion done;
        boost::shared_ptr<pending_counter> counter;
        // Why, for the log.
        std::string why;
    };
    boost::mutex::scoped_lock lock(running->mutex);
    while (!running->closing) {
        if (running->jobs.empty()) {
            running->changed.wait(lock);
            continue;
        }
        std::vector<held> given_up;
        std::int64_t next = kWatchEveryMs;
        const std::int64_t answer_ms = running->answer_ms;
        // Jobs whose call waits past the bound on a share that answers: slow
        // or in line, they wait on, but a worker takes their place.
        std::vector<image::shares::id> lagging;
        for (running_jobs::job& j : running->jobs) {
            if (j.reported || j.given_up) continue;
            const std::int64_t left = j.watch->overdue_in(answer_ms);
            // How long its call under way has waited; -1 when none is.
            const std::int64_t since = j.watch->waiting_since();
            const std::int64_t waited = since < 0 ? -1 : j.watch->now() - since;
            if (left != 0) {
                if (left > 0) next = std::min(next, left);
                if (!j.replaced && waited >= 0) {
                    if (waited >= answer_ms) {
                        j.replaced = true;
                        lagging.push_back(j.watch->share());
                    } else {
                        next = std::min(next, answer_ms - waited);
                    }
                }
                continue;
            }
            j.given_up = true;
            const std::string why =
                image::shares::silent(j.watch->share())
                    ? "its drive or share does not answer"
                    : waited >= answer_ms ? "a call waited " + std::to_string(waited) + " ms"
                                          : "its reads bring too little";
            j.watch->stop();
            given_up.push_back(
                held{j.path, j.watch, running->take_locked(j.slot), j.counter, why});
        }
        for (const image::shares::id share : lagging) {
            // As for held calls: a share costs the pool at most kHeldCap
            // workers more.
            int held_there = 0;
            for (const running_jobs::job& j : running->jobs)
                if ((j.given_up || j.replaced) && j.watch->share() == share) ++held_there;
            if (held_there > image::shares::kHeldCap) continue;
            try {
                workers->add_worker();
            } catch (const std::exception& e) {
                log_error.line("[photo_manager] no worker in place of a waiting one: ", e.what());
            }
        }
        if (given_up.empty()) {
            running->changed.wait_for(lock,
                                      boost::chrono::milliseconds(std::max<std::int64_t>(next, 1)));
            continue;
        }
        lock.unlock();
        // All of them before any worker takes a held one's place: the
        // shares' states are known to the jobs that follow.
        for (held& h : given_up) {
            log_warning.line("[photo_manager] ", h.path, ": the photo's file stopped answering (",
                             h.why, "); its open is given up");
            h.watch->give_up(answer_ms);
        }
        for (held& h : given_up) {
            // A share holding many of the pool's given-up calls costs the
            // pool a worker each beyond them, never another thread; a job
            // that waited past the bound has one in its place already.
            int held_there = 0;
            bool replaced = false;
            {
                boost::mutex::scoped_lock relock(running->mutex);
                for (const running_jobs::job& j : running->jobs) {
                    if (j.watch == h.watch) replaced = j.replaced;
                    if ((j.given_up || j.replaced) && j.watch->share() == h.watch->share())
                        ++held_there;
                }
            }
            if (replaced) {
                // Nothing more to start.
            } else if (held_there <= image::shares::kHeldCap) {
                try {
                    workers->add_worker();
                } catch (const std::exception& e) {
                    // The pool goes on with the workers it has.
                    log_error.line("[photo_manager] no worker in place of a held one: ",
                                   e.what());
                }
            } else {
                log_warning.line("[photo_manager] ", h.path,
                                 ": its share holds too many calls; no worker takes its place");
            }
            h.counter->pending_done();
            report_failed(h.done, image::photo_refusal::not_answering);
        }
        given_up.clear();
        lock.lock();
    }
}

}  // namespace

struct photo_manager::impl {
    media_settings_ptr base_settings;
    boost::shared_ptr<pending_counter> counter = boost::make_shared<pending_counter>();
    const boost::shared_ptr<running_jobs> running = boost::make_shared<running_jobs>();
    boost::shared_ptr<worker_threads> workers;
    boost::thread watcher;

    explicit impl(const media_settings_ptr& settings) : base_settings(settings) {
        std::uint64_t count =
            media_settings::copy(settings)->get_uint64("hardware-concurrency", online_processors());
        if (count == 0) count = 1;
        workers = worker_threads::start(count, "photo-loader", "photo_manager");
        try {
            watcher = boost::thread([running = running, workers = workers]() {
                pthread_setname_np(pthread_self(), "photo-watch");
                watch_jobs(running, workers);
            });
        } catch (...) {
            workers->stop_and_join();
            throw;
        }
    }

    ~impl() {
        // No call into a file begins any more; a worker whose job is in one
        // may wait for ever and is not joined.
        std::set<boost::thread::id> held;
        // The completions not reported yet go now, on this thread, whatever
        // thread still holds their jobs.
        std::vector<explained_completion> dropped;
        {
            boost::mutex::scoped_lock lock(running->mutex);
            running->closing = true;
            for (const running_jobs::job& j : running->jobs)
                if (j.watch->stop()) held.insert(j.worker);
            for (const job_slot_ptr& slot : running->unreported) {
                dropped.emplace_back();
                dropped.back().swap(slot->done);
            }
            running->unreported.clear();
            running->changed.notify_all();
        }
        dropped.clear();
        workers->stop_and_join([&held](boost::thread::id id) { return held.count(id) > 0; },
                               [running = running](boost::thread::id id) {
                                   boost::mutex::scoped_lock lock(running->mutex);
                                   for (const running_jobs::job& j : running->jobs)
                                       if (j.worker == id && j.watch->waiting_since() >= 0)
                                           return true;
                                   return false;
                               });
        // Torn down from a completion the watcher runs: it ends on its own.
        if (watcher.get_id() == boost::this_thread::get_id())
            watcher.detach();
        else if (watcher.joinable())
            watcher.join();
    }

    ControllerPtr post(const std::string& path, const media_settings_ptr& settings,
                       const completion& done, bool cancellable) {
        const explained_completion told = [done](OpenResult result,
                                                 const boost::shared_ptr<photo>& loaded,
                                                 image::photo_refusal) { done(result, loaded); };
        return post(path, settings, told, cancellable);
    }

    ControllerPtr post(const std::string& path, const media_settings_ptr& settings,
                       const explained_completion& done, bool cancellable) {
        counter->add();
        Controller::ImplPtr control;
        if (cancellable) control = Controller::Impl::create();
        const job_slot_ptr slot = boost::make_shared<job_slot>();
        {
            boost::mutex::scoped_lock lock(running->mutex);
            slot->done = done;
            running->unreported.insert(slot);
        }
        boost::asio::post(workers->io(), [path, base = base_settings, settings, slot, control,
                                          counter = counter, running = running]() {
            open_job(path, base, settings, slot, control, counter, running);
        });
        return cancellable ? Controller::create(control) : ControllerPtr();
    }
};

boost::shared_ptr<photo_manager> photo_manager::create(const media_settings_ptr& settings) {
    return boost::make_shared<photo_manager>(settings);
}

photo_manager::photo_manager() : photo_manager(media_settings_ptr()) {}

photo_manager::photo_manager(const media_settings_ptr& settings)
    : impl_(boost::make_shared<impl>(settings)) {}

photo_manager::~photo_manager() = default;

ControllerPtr photo_manager::open(const std::string& path, const media_settings_ptr& settings,
                                  const completion& done) {
    return impl_->post(path, settings, done, true);
}

ControllerPtr photo_manager::open(const std::string& path, const completion& done) {
    return impl_->post(path, media_settings_ptr(), done, true);
}

void photo_manager::open_detached(const std::string& path, const media_settings_ptr& settings,
                                  const completion& done) {
    impl_->post(path, settings, done, false);
}

void photo_manager::open_detached(const std::string& path, const completion& done) {
    impl_->post(path, media_settings_ptr(), done, false);
}

ControllerPtr photo_manager::open_explained(const std::string& path,
                                            const media_settings_ptr& settings,
                                            const explained_completion& done) {
    return impl_->post(path, settings, done, true);
}

std::uint64_t photo_manager::pending() const {
    return impl_->counter->get();
}

std::uint64_t photo_manager::waiting() const {
    std::uint64_t count = 0;
    boost::mutex::scoped_lock lock(impl_->running->mutex);
    for (const running_jobs::job& j : impl_->running->jobs)
        if (!j.given_up && j.watch->waiting_since() >= 0) ++count;
    return count;
}

void photo_manager::set_answer_ms(std::int64_t ms) {
    boost::mutex::scoped_lock lock(impl_->running->mutex);
    impl_->running->answer_ms = std::max<std::int64_t>(ms, 1);
    impl_->running->changed.notify_all();
}

void photo_manager::set_answer_clock(const image::file_watch::clock& clock) {
    boost::mutex::scoped_lock lock(impl_->running->mutex);
    impl_->running->clock = clock ? clock : image::file_watch::clock(&image::file_watch::steady_ms);
    impl_->running->changed.notify_all();
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
