// Waits for a condition another thread makes true, polling it: true as soon
// as it holds, false when it still does not after `limit`, which fails the
// test instead of hanging it.
#pragma once

#include "WaitBound.h"

#include <chrono>
#include <functional>
#include <thread>

namespace corvane_test {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = kRequestWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace corvane_test
