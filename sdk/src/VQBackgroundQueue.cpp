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

// Separate queues: an encoder's release never waits behind a stuck close.
background_queue& background_closes() {
    static background_queue* const queue = new background_queue;
    return *queue;
}

background_queue& background_releases() {
    static background_queue* const queue = new background_queue;
    return *queue;
}

}  // namespace corvane
