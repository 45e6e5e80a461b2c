#include "corvane/background_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Tasks run one after another in the order posted, away from the poster's
// thread, and one that throws does not end the queue.
TEST(BackgroundQueue, RunsTasksInTheirOrderOnAThreadOfItsOwnPastOneThatThrows) {
    // Never destroyed, as its thread waits on it for good.
    corvane::background_queue& queue = *new corvane::background_queue;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    const auto task = [&](int n) {
        return [&, n] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(n);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        };
    };
    queue.post(task(1));
    queue.post([] { throw std::runtime_error("a task that fails"); });
    queue.post(std::function<void()>());
    for (int n = 2; n <= 5; ++n) queue.post(task(n));

    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ran.size() == 5; });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
    for (const std::thread::id& thread : threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(thread, threads.front());
    }
}

// A task that waits holds the later tasks of its own lane only; each lane
// keeps its order, and a lane that ran dry serves again.
TEST(BackgroundLanes, ATaskThatWaitsHoldsOnlyItsOwnLane) {
    // Never destroyed, as its threads may wait on it for good.
    static corvane::background_lanes* const made = new corvane::background_lanes;
    corvane::background_lanes& lanes = *made;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, letGo = false;
    std::vector<int> ran;
    const auto task = [&](int n) {
        return [&, n] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(n);
            changed.notify_all();
        };
    };
    const auto ranUpTo = [&](std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ran.size() >= count; });
    };
    lanes.post(1, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
    });
    lanes.post(1, task(10));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    for (int n = 1; n <= 3; ++n) lanes.post(2, task(n));
    lanes.post(3, task(4));
    ranUpTo(4);
    lanes.post(2, task(5));
    ranUpTo(5);
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> lane2;
        for (int n : ran)
            if (n != 4) lane2.push_back(n);
        EXPECT_EQ(lane2, (std::vector<int>{1, 2, 3, 5}));
        EXPECT_EQ(std::count(ran.begin(), ran.end(), 10), 0) << "ran behind the waiting task";
        letGo = true;
        changed.notify_all();
    }
    ranUpTo(6);
    EXPECT_EQ(ran.back(), 10);
}

// The process ends while a task still waits, with another queued behind it.
TEST(BackgroundQueueDeathTest, TheProcessEndsWhileATaskStillWaits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Never destroyed: the task waits on them while the process exits.
            struct Gate {
                std::mutex mutex;
                std::condition_variable changed;
                bool started = false;
            };
            Gate* const gate = new Gate;
            corvane::background_releases().post([gate] {
                std::unique_lock<std::mutex> lock(gate->mutex);
                gate->started = true;
                gate->changed.notify_all();
                gate->changed.wait(lock, [] { return false; });
            });
            corvane::background_releases().post([] { std::abort(); });
            {
                std::unique_lock<std::mutex> lock(gate->mutex);
                gate->changed.wait(lock, [gate] { return gate->started; });
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
