#include "corvane/image/file_watch.h"

#include <chrono>
#include <utility>

namespace corvane {
namespace image {

std::int64_t file_watch::steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

file_watch::file_watch(clock now) : now_(now ? std::move(now) : clock(&steady_ms)) {}

bool file_watch::begin_call() {
    const std::int64_t at = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    since_ = at;
    return true;
}

void file_watch::end_call() {
    std::lock_guard<std::mutex> lock(mutex_);
    since_ = -1;
}

std::int64_t file_watch::waiting_since() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return since_;
}

bool file_watch::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    return since_ >= 0;
}

bool file_watch::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

}  // namespace image
}  // namespace corvane
