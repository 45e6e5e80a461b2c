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
        for (std::size_t i = 0; i < count; ++i) {
            // The worker's own reference is dropped before its thread ends,
            // so the last one can never be released by a join below.
            boost::shared_ptr<worker_threads> keep = self;
            self->threads_.push_back(self->workers_.create_thread([keep]() mutable {
                keep->run();
                keep.reset();
            }));
        }
    } catch (...) {
        self->stop_and_join();
        throw;
    }
    return self;
}

void worker_threads::run() {
    pthread_setname_np(pthread_self(), name_.c_str());
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            // Jobs report their own failures; whatever still escapes must not
            // end the worker, let alone the process.
            log_error.line("[", owner_, "::worker] job failed: ", e.what());
        } catch (...) {
            log_error.line("[", owner_, "::worker] job failed");
        }
    }
}

void worker_threads::stop_and_join() {
    io_.stop();
    const boost::thread::id me = boost::this_thread::get_id();
    std::vector<boost::thread*> kept;
    for (boost::thread* t : threads_) {
        if (t->get_id() == me) {
            // Torn down from its own job: this worker finishes alone.
            workers_.remove_thread(t);
            join_when_ended(std::move(*t));
            delete t;
            continue;
        }
        if (t->joinable()) t->join();
        kept.push_back(t);
    }
    threads_.swap(kept);
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
