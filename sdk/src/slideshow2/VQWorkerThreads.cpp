#include "VQWorkerThreads.h"

#include "corvane/join_when_ended.h"
#include "corvane/log.h"

#include <pthread.h>
#include <unistd.h>

#include <exception>
#include <utility>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {
// Set by a job whose worker is to leave after it.
thread_local bool leaving = false;
}  // namespace

unsigned online_processors() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n < 0 ? 0u : static_cast<unsigned>(n);
}

worker_threads::worker_threads(const std::string& name, const std::string& owner)
    : guard_(boost::asio::make_work_guard(io_)), name_(name.substr(0, 15)), owner_(owner) {}

worker_threads::~worker_threads() {
    stop_and_join();
}

boost::shared_ptr<worker_threads> worker_threads::start(std::size_t count, const std::string& name,
                                                        const std::string& owner) {
    const boost::shared_ptr<worker_threads> self = boost::make_shared<worker_threads>(name, owner);
    try {
        boost::mutex::scoped_lock lock(self->mutex_);
        for (std::size_t i = 0; i < count; ++i) self->start_worker_locked();
    } catch (...) {
        self->stop_and_join();
        throw;
    }
    return self;
}

void worker_threads::start_worker_locked() {
    // The worker's own reference is dropped before its thread ends, so the
    // last one can never be released by a join.
    boost::shared_ptr<worker_threads> keep = shared_from_this();
    threads_.push_back(workers_.create_thread([keep]() mutable {
        keep->run();
        keep.reset();
    }));
}

void worker_threads::add_worker() {
    boost::mutex::scoped_lock lock(mutex_);
    if (!stopped_) start_worker_locked();
}

void worker_threads::leave_after_current_job() {
    leaving = true;
}

void worker_threads::run() {
    pthread_setname_np(pthread_self(), name_.c_str());
    for (;;) {
        try {
            while (io_.run_one() > 0)
                if (leaving) return;
            return;
        } catch (const std::exception& e) {
            // Jobs report their own failures; whatever still escapes must not
            // end the worker, let alone the process.
            log_error.line("[", owner_, "::worker] job failed: ", e.what());
        } catch (...) {
            log_error.line("[", owner_, "::worker] job failed");
        }
        if (leaving) return;
    }
}

void worker_threads::stop_and_join(const std::function<bool(boost::thread::id)>& left,
                                   const std::function<bool(boost::thread::id)>& held_now) {
    std::vector<boost::thread*> running;
    {
        boost::mutex::scoped_lock lock(mutex_);
        stopped_ = true;
        io_.stop();
        running.swap(threads_);
    }
    const boost::thread::id me = boost::this_thread::get_id();
    std::vector<boost::thread*> joined;
    for (boost::thread* t : running) {
        // Torn down from its own job, or held in a call: the worker
        // finishes alone.
        if (t->get_id() == me || (left && t->joinable() && left(t->get_id()))) {
            boost::mutex::scoped_lock lock(mutex_);
            workers_.remove_thread(t);
            std::function<bool()> held;
            if (held_now) held = [held_now, id = t->get_id()] { return held_now(id); };
            join_when_ended(std::move(*t), std::move(held));
            delete t;
            continue;
        }
        if (t->joinable()) t->join();
        joined.push_back(t);
    }
    boost::mutex::scoped_lock lock(mutex_);
    threads_.insert(threads_.end(), joined.begin(), joined.end());
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
