/*
 * Runs tasks away from the caller, either in order on one thread (background_queue) or on one
 * thread per key (background_lanes), so that a stuck task delays only its own key. post starts the
 * detached threads on demand, under the mutex that also guards the pending tasks. The queue's
 * thread loops for good, while a lane's thread ends once its lane is empty. What a task throws is
 * swallowed.
 */
#include "corvane/background_queue.h"

#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

void background_queue::post(std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) {
            try {
                std::thread([this] { run(); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
            }
        }
        if (running_) {
            tasks_.push_back(std::move(task));
            // A moved-from function may still test as set; without this the check after the lock
            // could take a queued task for one to run here.
            task = nullptr;
        }
    }
    queued_.notify_one();
    if (!task) return;
    // No thread could be made: done here after all.
    try {
        task();
    } catch (...) {
    }
}

void background_queue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return !tasks_.empty(); });
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (...) {
        }
    }
}

void background_lanes::post(std::uint64_t key, std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto lane = lanes_.find(key);
        if (lane != lanes_.end()) {
            lane->second.push_back(std::move(task));
            return;
        }
        lanes_[key].push_back(std::move(task));
        try {
            std::thread([this, key] { run(key); }).detach();
            return;
        } catch (const std::system_error&) {
            task = std::move(lanes_[key].front());
            lanes_.erase(key);
        }
    }
    // No thread could be made: done here after all.
    try {
        task();
    } catch (...) {
    }
}

void background_lanes::run(std::uint64_t key) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto lane = lanes_.find(key);
            // The lane's entry stands for its running thread. Finding it empty and erasing it
            // happen under one lock, so post either adds before this check or finds no lane and
            // starts a new thread.
            if (lane->second.empty()) {
                lanes_.erase(lane);
                return;
            }
            task = std::move(lane->second.front());
            lane->second.pop_front();
        }
        try {
            task();
        } catch (...) {
        }
    }
}

// Separate queues: an encoder's release never waits behind a stuck close.
background_lanes& background_closes() {
    // Never deleted, since detached threads may still use it while statics are destroyed at exit.
    static background_lanes* const lanes = new background_lanes;
    return *lanes;
}

background_queue& background_releases() {
    static background_queue* const queue = new background_queue;
    return *queue;
}

}  // namespace corvane
