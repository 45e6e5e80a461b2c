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
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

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

// Queues by key: the tasks of one key run one after another, in the order
// posted, on a detached thread that serves the key while it has tasks and
// ends when they are done. A task that waits for good holds only the later
// tasks of its own key, and one thread per key is the most that can wait.
// Made with new and never destroyed, as a background_queue.
class background_lanes {
public:
    background_lanes() = default;
    ~background_lanes() = delete;
    background_lanes(const background_lanes&) = delete;
    background_lanes& operator=(const background_lanes&) = delete;

    // As background_queue::post, in the lane of `key`.
    void post(std::uint64_t key, std::function<void()> task);

private:
    void run(std::uint64_t key);

    std::mutex mutex_;
    // A lane is here while its thread serves it; the tasks still to run.
    std::unordered_map<std::uint64_t, std::deque<std::function<void()>>> lanes_;
};

// Closes of streams that a file system which stopped answering may hold, a
// lane per file system.
background_lanes& background_closes();
// Releases of encoders abandoned before their end, whose codec finishes the
// frames it holds as it closes.
background_queue& background_releases();

}  // namespace corvane
