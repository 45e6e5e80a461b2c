/*
 * Tests the handshake by which one thread stops a job on another. The job's Impl holds a busy mark
 * and a stop flag: the job calls mark_busy and mark_idle around its work and polls is_stopped,
 * while a stopper sets the flag and may wait for idle. A Controller is a handle on a shared Impl,
 * and run_job uses the same handshake to start one job after another. The tests order their
 * threads by flags, not by sleeping.
 */
#include "corvane/controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using corvane::Controller;

TEST(Controller, StopAndWaitOnAnIdleJobReturnsAtOnceAndStops) {
    const auto impl = Controller::make_impl();
    const auto controller = Controller::create(impl);
    EXPECT_FALSE(controller->is_stopped());
    // Nothing called mark_busy, so there is nobody to wait for.
    controller->stop_and_wait();
    EXPECT_TRUE(impl->is_stopped());
    EXPECT_TRUE(controller->is_stopped());
}

TEST(Controller, StopTwiceKeepsTheStopFlag) {
    const auto impl = Controller::Impl::create();
    int changes = 0;
    impl->subscribe([&] { ++changes; });
    impl->stop();
    impl->stop();
    EXPECT_TRUE(impl->is_stopped());
    // Subscribers are called for each stop(), even when the flag was already set, so a listener
    // must cope with repeats.
    EXPECT_EQ(changes, 2);
}

// A handle with a null Impl reports "not stopped" even after stop(), and its waiting form returns
// instead of blocking.
TEST(Controller, WithoutImplNothingHappens) {
    Controller empty{Controller::ImplPtr()};
    EXPECT_FALSE(empty.is_stopped());
    EXPECT_NO_THROW(empty.stop());
    EXPECT_NO_THROW(empty.stop_and_wait());
    EXPECT_EQ(empty.get_impl(), nullptr);
}

TEST(Controller, StopAndWaitReturnsOnlyAfterTheJobMarkedItselfIdle) {
    const auto impl = Controller::make_impl();
    std::atomic<bool> step_over{false};
    std::atomic<bool> waiter_returned{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool stop_seen = false;

    // Marked before the thread starts; otherwise stop_and_wait could find the job idle and return
    // before it had run.
    impl->mark_busy();
    std::thread job([&] {
        // The step goes on until the stop is visible, then marks itself idle.
        while (!impl->is_stopped()) std::this_thread::yield();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop_seen = true;
        }
        cv.notify_all();
        EXPECT_FALSE(waiter_returned);
        // Set before mark_idle, since the waiter may return and check it as soon as the job is
        // idle.
        step_over = true;
        impl->mark_idle();
    });

    Controller::create(impl)->stop_and_wait();
    waiter_returned = true;
    EXPECT_TRUE(step_over);
    EXPECT_FALSE(impl->is_busy());
    job.join();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(stop_seen);
}

TEST(Controller, ManyStoppersAllWakeOnMarkIdle) {
    const auto impl = Controller::make_impl();
    impl->mark_busy();
    std::atomic<int> returned{0};
    std::vector<std::thread> stoppers;
    for (int i = 0; i < 4; ++i) {
        stoppers.emplace_back([&] {
            impl->stop_and_wait();
            ++returned;
        });
    }
    while (!impl->is_stopped()) std::this_thread::yield();
    // The stop flag is visible, but the job is still busy, so no stopper may have returned. A
    // stopper that arrives only after mark_idle finds the job idle and returns too.
    EXPECT_EQ(returned.load(), 0);
    impl->mark_idle();
    for (auto& t : stoppers) t.join();
    EXPECT_EQ(returned.load(), 4);
}

TEST(Controller, TimedWaitIdle) {
    const auto impl = Controller::make_impl();
    EXPECT_TRUE(impl->wait_idle(1000));
    impl->mark_busy();
    // Still busy when the time runs out, so the result is false. Waiting alone does not ask the
    // job to stop, as the next check shows.
    EXPECT_FALSE(impl->wait_idle(1000));
    EXPECT_FALSE(impl->is_stopped());

    std::thread job([&] { impl->mark_idle(); });
    impl->wait_idle();
    EXPECT_FALSE(impl->is_busy());
    job.join();
}

TEST(Controller, EventFlagsAreClearedByReading) {
    const auto impl = Controller::make_impl();
    EXPECT_FALSE(impl->take_event1());
    impl->set_event1();
    // The two events are separate: setting the first neither raises the second nor is used up by
    // reading it.
    EXPECT_FALSE(impl->take_event2());
    EXPECT_TRUE(impl->take_event1());
    EXPECT_FALSE(impl->take_event1());
    impl->set_event2();
    EXPECT_TRUE(impl->take_event2());
}

TEST(Controller, RunJobStartsAfterThePreviousJobLetGo) {
    // The job runs on a detached thread, so what it touches is shared with it.
    struct shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool ran = false;
        std::atomic<bool> previous_done{false};
        std::atomic<bool> order_ok{false};
    };
    // The job captures this pointer by value, so the mutex and condition outlive the test body if
    // the job is still leaving its lock.
    const auto s = std::make_shared<shared>();
    const auto previous = Controller::make_impl();
    previous->mark_busy();

    Controller::run_job(previous, [s] {
        // Read as the job's first act: true only if run_job waited for mark_idle, because
        // previous_done is set just before that.
        s->order_ok = s->previous_done.load();
        std::lock_guard<std::mutex> lock(s->mutex);
        s->ran = true;
        s->cv.notify_all();
    });
    while (!previous->is_stopped()) std::this_thread::yield();
    s->previous_done = true;
    previous->mark_idle();

    std::unique_lock<std::mutex> lock(s->mutex);
    // The predicate covers a job that finished before this wait began and whose notification came
    // too early to be heard.
    s->cv.wait(lock, [&] { return s->ran; });
    EXPECT_TRUE(s->order_ok);
}

}  // namespace
