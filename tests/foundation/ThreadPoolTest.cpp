/*
 * Exercises corvane::thread_pool by posting tasks to its io_context and watching which of them
 * run, on which worker and in what order. Tasks report their progress to the test's thread through
 * latches, whose bounded wait turns a lost worker into a failure. Where the pool's accounting
 * matters, a task brackets its work with begin_task and end_task; in a worker marked by a
 * shrinking resize, end_task throws interrupt_exeption. Tasks often capture by reference, so the
 * pool has to be gone, or the test has to wait, before what they use is destroyed.
 */
#include "../support/WaitBound.h"
#include "corvane/thread_pool.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using corvane::thread_pool;

// A one-shot gate and a counter that tests wait on, both guarded.
class latch {
public:
    explicit latch(int count) : count_(count) {}
    void count_down() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Notified under the lock, so that a waiter cannot return and destroy the latch while
        // notify_all still uses cv_. Counts past zero leave the latch open.
        if (--count_ <= 0) cv_.notify_all();
    }
    // A count that does not reach zero within the hang bound fails the test (a
    // worker that died or never ran), instead of hanging it.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested first, so a latch released earlier lets the caller through at
        // once. A timeout is recorded as a failure, and the caller then goes on.
        if (!cv_.wait_for(lock, corvane_test::kRequestWaitBound, [this] { return count_ <= 0; }))
            ADD_FAILURE() << "a latch was not released within "
                          << corvane_test::kRequestWaitBound.count() << " s";
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_;
};

TEST(ThreadPool, OneWorkerRunsTasksInPostingOrder) {
    std::vector<int> order;  // only touched by the single worker until done
    latch done(1);
    {
        thread_pool pool(1);
        for (int i = 0; i < 50; ++i) {
            boost::asio::post(pool.io_context(), [&, i] {
                pool.begin_task();
                order.push_back(i);
                if (i == 49) done.count_down();
                pool.end_task();
            });
        }
        done.wait();
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, ThrowingTaskIsReportedAndWorkerGoesOn) {
    std::atomic<int> handler_calls{0};
    std::string handled_text;
    std::mutex text_mutex;
    latch done(1);

    // Capture starts before the worker exists and ends after the pool is gone, so the worker's
    // whole report is in the text.
    testing::internal::CaptureStderr();
    {
        thread_pool pool(1, [&](boost::exception_ptr e) {
            ++handler_calls;
            try {
                boost::rethrow_exception(e);
            } catch (const std::runtime_error& error) {
                std::lock_guard<std::mutex> lock(text_mutex);
                handled_text = error.what();
            } catch (...) {
            }
        });
        boost::asio::post(pool.io_context(), [&] {
            pool.begin_task();
            // Leaves without end_task, so the next begin_task on this worker follows one that was
            // never closed.
            throw std::runtime_error("task broke");
        });
        // The single worker takes this task after the throwing one has been dealt with, so
        // releasing done means that the handler has already run.
        boost::asio::post(pool.io_context(), [&] {
            pool.begin_task();
            done.count_down();
            pool.end_task();
        });
        done.wait();
    }
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(handler_calls.load(), 1);
    EXPECT_EQ(handled_text, "task broke");
    EXPECT_EQ(err.rfind("Unexpected exception in working thread: ", 0), 0u) << err;
    EXPECT_NE(err.find("task broke"), std::string::npos);
}

TEST(ThreadPool, FailingHandlerDoesNotEndTheWorker) {
    latch done(1);
    testing::internal::CaptureStderr();
    {
        thread_pool pool(1, [](boost::exception_ptr) { throw std::logic_error("handler broke"); });
        boost::asio::post(pool.io_context(), [] { throw std::runtime_error("task broke"); });
        // Running on the single worker, this task is the proof that the worker survived both the
        // task's exception and the handler's.
        boost::asio::post(pool.io_context(), [&] { done.count_down(); });
        done.wait();
    }
    testing::internal::GetCapturedStderr();
}

TEST(ThreadPool, ResizeRetiresTheMarkedWorkersAfterTheirNextTask) {
    // Hold all four workers in one task each, so every marked worker is
    // certain to reach end_task.
    latch all_started(4);
    latch release(1);
    latch first_round(4);
    latch retired_seen(2);
    std::mutex ids_mutex;
    std::set<std::thread::id> retired;
    constexpr int later_tasks = 100;
    latch later_done(later_tasks);
    std::set<std::thread::id> later_ids;

    thread_pool pool(4);  // declared last: its workers are joined first
    // Shrinking only marks two workers; they leave when end_task throws in them at the end of the
    // tasks below.
    pool.resize(2);
    for (int i = 0; i < 4; ++i) {
        boost::asio::post(pool.io_context(), [&] {
            pool.begin_task();
            all_started.count_down();
            release.wait();
            // Counted before end_task, which throws in the marked workers and would skip what
            // follows it.
            first_round.count_down();
            try {
                pool.end_task();
            } catch (const thread_pool::interrupt_exeption&) {
                {
                    std::lock_guard<std::mutex> lock(ids_mutex);
                    retired.insert(std::this_thread::get_id());
                }
                retired_seen.count_down();
                // Caught only to note the thread's id; the exception has to go on to the pool for
                // the worker to end.
                throw;
            }
        });
    }
    all_started.wait();
    release.count_down();
    first_round.wait();
    retired_seen.wait();

    for (int i = 0; i < later_tasks; ++i) {
        boost::asio::post(pool.io_context(), [&] {
            pool.begin_task();
            {
                std::lock_guard<std::mutex> lock(ids_mutex);
                later_ids.insert(std::this_thread::get_id());
            }
            later_done.count_down();
            pool.end_task();
        });
    }
    later_done.wait();

    std::lock_guard<std::mutex> lock(ids_mutex);
    EXPECT_EQ(retired.size(), 2u);
    // One worker may happen to take all 100 tasks, so the lower limit is one, while a third id
    // would mean that the pool did not shrink to two.
    EXPECT_GE(later_ids.size(), 1u);
    EXPECT_LE(later_ids.size(), 2u);
    for (const auto& id : later_ids) EXPECT_EQ(retired.count(id), 0u);
}

TEST(ThreadPool, ResizeGrowsThePool) {
    // Three tasks that only finish together need three workers.
    latch together(3);
    latch done(3);
    thread_pool pool(1);
    pool.resize(3);
    for (int i = 0; i < 3; ++i) {
        boost::asio::post(pool.io_context(), [&] {
            pool.begin_task();
            // Each task waits for the other two to start, so with two workers the third would stay
            // queued and the latch would time out.
            together.count_down();
            together.wait();
            done.count_down();
            pool.end_task();
        });
    }
    done.wait();
}

TEST(ThreadPool, DestructionDropsQueuedTasksAndWaitsForRunningOnes) {
    auto pool = std::make_unique<thread_pool>(1);
    latch started(1);
    latch release(1);
    std::atomic<bool> first_finished{false};
    std::atomic<bool> queued_ran{false};
    boost::asio::io_context& io = pool->io_context();
    boost::asio::post(io, [&] {
        started.count_down();
        release.wait();
        first_finished = true;
    });
    boost::asio::post(io, [&] { queued_ran = true; });
    started.wait();

    // The destructor waits for the running task, which waits for release, so it needs a thread of
    // its own.
    std::thread destroyer([&] { pool.reset(); });
    // The worker keeps the io_context alive while its task runs.
    while (!io.stopped()) std::this_thread::yield();
    // Released only after the stop: earlier, the worker could finish its task and go on to the
    // queued one.
    release.count_down();
    destroyer.join();

    EXPECT_TRUE(first_finished);
    EXPECT_FALSE(queued_ran);
}

TEST(ThreadPool, DestroyedFromItsOwnTaskDoesNotTerminate) {
    // The worker outlives the test body here, so what it touches afterwards
    // is shared with it.
    auto done = std::make_shared<latch>(1);
    auto posted = std::make_shared<latch>(1);
    auto after_reset = std::make_shared<std::atomic<bool>>(false);
    auto pool = std::make_unique<thread_pool>(2);
    // The task waits until the post has returned: an I/O context must not
    // go while another thread is still inside one of its calls.
    boost::asio::post(pool->io_context(), [&pool, done, posted, after_reset] {
        posted->wait();
        // The destructor runs here on one of the pool's own workers, and a thread cannot join
        // itself.
        pool.reset();
        *after_reset = true;
        done->count_down();
    });
    posted->count_down();
    done->wait();
    EXPECT_TRUE(*after_reset);
    EXPECT_EQ(pool, nullptr);
}

TEST(ThreadPoolDeathTest, AWorkerLeftToFinishItsTaskEndsBeforeTheProcess) {
    // The threadsafe style runs the test binary afresh for the death test instead of going on in a
    // plain fork, which would carry over just the forking thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto pool = std::make_unique<thread_pool>(1);
            auto posted = std::make_shared<latch>(1);
            auto released = std::make_shared<latch>(1);
            boost::asio::post(pool->io_context(), [&pool, posted, released] {
                posted->wait();
                pool.reset();
                released->count_down();
                // Still running while the process exits.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // The main thread has been released to call exit well before this line; the
                // expected text appears only if the exit waits for the task.
                std::fputs("task returned\n", stderr);
            });
            posted->count_down();
            released->wait();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "task returned");
}

TEST(ThreadPool, EndTaskOutsideTheWorkersOnlyCounts) {
    thread_pool pool(2);
    pool.resize(1);
    // Called from the test's thread, which is no worker: the shrink to one must not make end_task
    // throw here.
    pool.begin_task();
    EXPECT_NO_THROW(pool.end_task());
}

}  // namespace
