// Guards for tests of hostile input: a cap on the address space the process
// may add while a guard lives, and a step that must end, run on its own
// thread or guarded where it runs.
//
// The cap uses RLIMIT_AS above what the process has mapped already, so it
// works under AddressSanitizer too (its shadow reservation is counted in
// that base). A step that asks for more fails its allocation at once:
// bad_alloc in a plain build, an allocator report under AddressSanitizer.
#pragma once

#include "WaitBound.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace corvane_test {

// The process's mapped size in bytes (VmSize); 0 when it cannot be read.
inline unsigned long long mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            unsigned long long kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

class address_space_cap {
public:
    explicit address_space_cap(unsigned long long extra_bytes) {
        ok_ = getrlimit(RLIMIT_AS, &old_) == 0;
        const unsigned long long base = mapped_bytes();
        if (!ok_ || base == 0) {
            ok_ = false;
            ADD_FAILURE() << "cannot read or cap the address space";
            return;
        }
        rlimit capped = old_;
        capped.rlim_cur = base + extra_bytes;
        if (old_.rlim_max != RLIM_INFINITY && capped.rlim_cur > old_.rlim_max)
            capped.rlim_cur = old_.rlim_max;
        ok_ = setrlimit(RLIMIT_AS, &capped) == 0;
        if (!ok_) ADD_FAILURE() << "setrlimit failed";
    }
    ~address_space_cap() {
        if (ok_) setrlimit(RLIMIT_AS, &old_);
    }
    address_space_cap(const address_space_cap&) = delete;
    address_space_cap& operator=(const address_space_cap&) = delete;

private:
    rlimit old_{};
    bool ok_ = false;
};

// Runs `step` on a thread of its own and waits up to `limit` for it. A step
// still running then cannot be stopped: the test is reported failed and the
// process ends, rather than spin on in the background. The default only
// tells a step that never ends from one that ends.
inline void run_bounded(const std::function<void()>& step,
                        std::chrono::seconds limit = kRequestWaitBound) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread worker([step, done] {
        try {
            step();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the step did not end within " << limit.count() << " s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    worker.join();
    finished.get();
}

// Guards a step that must run on the calling thread (a GUI object's, which
// run_bounded cannot move): when the scope is not left within `limit`, the
// test is reported failed and the process ends.
class bounded_scope {
public:
    explicit bounded_scope(std::chrono::seconds limit = kRequestWaitBound)
        : watchdog_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (left_changed_.wait_for(lock, limit, [this] { return left_; })) return;
              ADD_FAILURE() << "the step did not end within " << limit.count() << " s";
              std::fflush(stdout);
              std::_Exit(1);
          }) {}
    ~bounded_scope() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left_ = true;
        }
        left_changed_.notify_all();
        watchdog_.join();
    }
    bounded_scope(const bounded_scope&) = delete;
    bounded_scope& operator=(const bounded_scope&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable left_changed_;
    bool left_ = false;
    std::thread watchdog_;
};

}  // namespace corvane_test
