// Work that nothing waits for.
//
// A queue runs its tasks one after another, in the order posted, on a
// detached thread of its own, made with the first task. Neither the poster
// nor the end of the process waits for them: a task may still run, or be
// queued, when the process exits. So a task touches only what it owns, and
// never the logging core or other process-wide objects that exit destroys.
// A queue is made with new and never destroyed, since its thread waits on it
// for good (see the instances below).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace corvane {

class background_queue {
public:
    background_queue() = default;
    ~background_queue() = delete;
    background_queue(const background_queue&) = delete;
    background_queue& operator=(const background_queue&) = delete;

    // Queues `task`; runs it here, before returning, when no thread can be
    // made. A task that throws is dropped with its exception.
    void post(std::function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
};

// Closes of streams that a file system which stopped answering may hold.
background_queue& background_closes();
// Releases of encoders abandoned before their end, whose codec finishes the
// frames it holds as it closes.
background_queue& background_releases();

}  // namespace corvane
