#include "corvane/thread_pool.h"

#include "corvane/join_when_ended.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <pthread.h>

#include <exception>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// Everything the workers touch lives here, owned jointly by the pool and by
// every running worker, so a worker can outlive the pool object it belongs to.
struct thread_pool::state {
    using work_guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    struct worker {
        std::unique_ptr<boost::thread> thread;
        bool retire = false;
    };

    std::list<worker> workers;  // oldest first
    boost::asio::io_context io;
    std::unique_ptr<work_guard> work;
    // Retired workers are still joinable; they are joined when the pool stops.
    std::vector<std::unique_ptr<boost::thread>> retired;
    std::uint64_t tasks = 0;
    boost::mutex mutex;
    bool stopped = false;
    exception_handler handler;

    static void run_worker(const boost::shared_ptr<state>& s);
    // Caller holds s->mutex.
    static void start_workers(const boost::shared_ptr<state>& s, std::uint64_t count);
    static void stop(state& s);
};

namespace {

void report_task_failure(const thread_pool::exception_handler& handler) {
    std::string text = "Unexpected exception in working thread: ";
    text += std::current_exception() ? boost::current_exception_diagnostic_information()
                                     : std::string("<empty>");
    std::cerr << text << std::endl;
    if (handler) {
        // A handler that fails itself must not end the worker either.
        try {
            handler(boost::current_exception());
        } catch (...) {
            std::cerr << "Exception handler of working thread failed: "
                      << boost::current_exception_diagnostic_information() << std::endl;
        }
    }
}

}  // namespace

void thread_pool::state::run_worker(const boost::shared_ptr<state>& s) {
    pthread_setname_np(pthread_self(), "vq_pool");
    for (;;) {
        try {
            s->io.run();
            return;  // the io_context was stopped
        } catch (const interrupt_exeption&) {
            return;  // retired by end_task()
        } catch (...) {
            report_task_failure(s->handler);
        }
    }
}

void thread_pool::state::start_workers(const boost::shared_ptr<state>& s, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        worker w;
        // The worker drops its share before it ends: a worker left to end by
        // itself keeps its record (and what the function holds) until joined.
        w.thread = std::make_unique<boost::thread>([keep = s]() mutable {
            run_worker(keep);
            keep.reset();
        });
        s->workers.push_back(std::move(w));
    }
}

void thread_pool::state::stop(state& s) {
    std::vector<std::unique_ptr<boost::thread>> threads;
    {
        boost::lock_guard<boost::mutex> lock(s.mutex);
        if (s.stopped) return;
        s.stopped = true;
        for (auto& w : s.workers) threads.push_back(std::move(w.thread));
        s.workers.clear();
        for (auto& t : s.retired) threads.push_back(std::move(t));
        s.retired.clear();
    }
    s.work.reset();
    s.io.stop();
    const boost::thread::id self = boost::this_thread::get_id();
    for (auto& t : threads) {
        if (t->get_id() == self) {
            // Destroyed from one of its own tasks: this worker cannot join
            // itself; it finishes the task and drops its share of the state.
            join_when_ended(std::move(*t));
        } else if (t->joinable()) {
            t->join();
        }
    }
}

thread_pool::thread_pool(std::uint64_t workers, exception_handler handler)
    : state_(boost::make_shared<state>()) {
    state_->handler = std::move(handler);
    state_->work = std::make_unique<state::work_guard>(state_->io.get_executor());
    try {
        boost::lock_guard<boost::mutex> lock(state_->mutex);
        state::start_workers(state_, workers);
    } catch (...) {
        state::stop(*state_);
        throw;
    }
}

thread_pool::~thread_pool() {
    state::stop(*state_);
}

void thread_pool::stop() {
    state::stop(*state_);
}

boost::asio::io_context& thread_pool::io_context() {
    return state_->io;
}

void thread_pool::begin_task() {
    boost::lock_guard<boost::mutex> lock(state_->mutex);
    ++state_->tasks;
}

void thread_pool::end_task() {
    boost::unique_lock<boost::mutex> lock(state_->mutex);
    --state_->tasks;
    if (state_->stopped) return;
    const boost::thread::id self = boost::this_thread::get_id();
    for (auto it = state_->workers.begin(); it != state_->workers.end(); ++it) {
        if (it->retire && it->thread->get_id() == self) {
            state_->retired.push_back(std::move(it->thread));
            state_->workers.erase(it);
            lock.unlock();
            throw interrupt_exeption();
        }
    }
}

void thread_pool::resize(std::uint64_t workers) {
    boost::lock_guard<boost::mutex> lock(state_->mutex);
    for (auto& w : state_->workers) w.retire = false;
    const std::uint64_t current = state_->workers.size();
    if (current < workers) {
        state::start_workers(state_, workers - current);
    } else if (workers < current) {
        std::uint64_t surplus = current - workers;
        for (auto it = state_->workers.begin(); surplus > 0; ++it, --surplus) it->retire = true;
    }
}

}  // namespace corvane
