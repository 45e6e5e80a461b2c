/*
 * Admits one holder at a time; acquire blocks until release frees the gate or the caller's stop
 * test, rerun after every wake, gives up.
 */
#include "corvane/slideshow2/source_use_gate.h"

#include <boost/thread/lock_types.hpp>

namespace corvane {
namespace media {
namespace slideshow2 {

bool source_use_gate::acquire(const stop_test& stopped) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    ++waiting_;
    for (;;) {
        // Runs under mutex_, so the test must not call back into this gate; a stop wins even when
        // the gate is free.
        if (stopped && stopped()) {
            --waiting_;
            return false;
        }
        if (!held_) break;
        changed_.wait(lock);
    }
    --waiting_;
    held_ = true;
    return true;
}

void source_use_gate::release() {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        held_ = false;
    }
    // Waking just one could pick a waiter that stops, leaving others asleep beside a free gate.
    changed_.notify_all();
}

void source_use_gate::wake() {
    // Taken so that a waiter between its test and its wait sees the wake.
    { boost::lock_guard<boost::mutex> lock(mutex_); }
    changed_.notify_all();
}

bool source_use_gate::held() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return held_;
}

std::size_t source_use_gate::waiting() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return waiting_;
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
