/*
 * Drives AsioContext, which hands out named io_context pools with their own worker threads, and
 * checks how the pools are sized, resized and stopped. The threads cannot be seen from outside, so
 * the tests count them through handlers that have to run at the same time and through the messages
 * that workers write to the log. LogCapture is declared before the registry, so it outlives the
 * workers that log. A shrink takes effect in the background, hence the polling with eventually;
 * after stop() the workers have been joined and the counts are compared exactly.
 */
#include "corvane/asio_context.h"

#include "../support/BoundedRun.h"
#include "../support/Eventually.h"
#include "../support/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using corvane::AsioContext;
using namespace corvane_test;

namespace {

// A worker's life shows in the log as a start followed by either a normal end or an interruption
// when the count shrinks. countOf compares whole messages, so these texts have to match to the
// letter.
const char* const kStarted = "AsioContext::IoContext::threadFunc started";
const char* const kFinished = "AsioContext::IoContext::threadFunc finished";
const char* const kInterrupted = "AsioContext::IoContext::threadFunc interrupted";

std::size_t countOf(const LogCapture& log, const std::string& message) {
    std::size_t count = 0;
    for (const auto& record : log.records())
        if (record.message == message) ++count;
    return count;
}

// Waits until `count` handlers posted to `io` run at the same time, which
// takes at least that many workers.
bool runTogether(boost::asio::io_context& io, int count) {
    // Shared with the handlers rather than held by reference, since they may still run after this
    // function has given up waiting.
    auto running = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < count; ++i) {
        boost::asio::post(io, [running, done, count] {
            ++*running;
            // Holds this worker until the others have started too, so that one thread cannot serve
            // several handlers in turn while the wait lasts.
            eventually([&] { return *running >= count; });
            ++*done;
        });
    }
    return eventually([&] { return *done == count; }) && *running == count;
}

bool ranOnce(boost::asio::io_context& io) {
    std::promise<void> ran;
    boost::asio::post(io, [&] { ran.set_value(); });
    return ran.get_future().wait_for(corvane_test::kRequestWaitBound) == std::future_status::ready;
}

// Records its name when the last copy of the handler that holds it goes.
struct DestructionMark {
    DestructionMark(std::string name, std::vector<std::string>& order, std::mutex& mutex)
        : name(std::move(name)), order(order), mutex(mutex) {}
    // Runs on whichever thread drops the last copy, hence the lock.
    ~DestructionMark() {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(name);
    }
    std::string name;
    std::vector<std::string>& order;
    std::mutex& mutex;
};

}  // namespace

TEST(AsioContextSettings, DefaultThreadCountRule) {
    // A requested count wins, so {3, 8} gives 3. With 0 requested the result is half the hardware
    // count rounded down, as 5 / 2 = 2, but 2 where the hardware count is 0 or 1.
    const struct {
        std::size_t requested;
        std::size_t hardware;
        std::size_t expected;
    } cases[] = {
        {0, 0, 2}, {0, 1, 2}, {0, 2, 1}, {0, 3, 1}, {0, 4, 2},
        {0, 5, 2}, {0, 8, 4}, {3, 8, 3}, {1, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsioContext::Settings::defaultCount(c.requested, c.hardware), c.expected)
            << "requested " << c.requested << ", hardware " << c.hardware;
    }
    const AsioContext::Settings explicitCounts(5, {{"one", 1}});
    EXPECT_EQ(explicitCounts.defaultThreadCount, 5u);
    EXPECT_EQ(explicitCounts.threadCounts, (AsioContext::ThreadCounts{{"one", 1}}));
    EXPECT_GT(AsioContext::Settings().defaultThreadCount, 0u);
}

TEST(AsioContext, PoolsAreCreatedOnceWithTheirCountsAndLogged) {
    LogCapture log;
    {
        AsioContext registry(AsioContext::Settings(2, {{"one", 1}}));
        boost::asio::io_context& defaultPool = registry.getIoContext("");
        EXPECT_EQ(&registry.getIoContext(""), &defaultPool);
        boost::asio::io_context& one = registry.getIoContext("one");
        EXPECT_NE(&one, &defaultPool);
        EXPECT_TRUE(runTogether(defaultPool, 2));
        EXPECT_TRUE(ranOnce(one));
        registry.stop();
    }
    EXPECT_EQ(countOf(log, "Creating new io context pool '' with 2 thread(s)"), 1u);
    EXPECT_EQ(countOf(log, "Creating new io context pool 'one' with 1 thread(s)"), 1u);
    for (const auto& record : log.records()) {
        if (record.message.find("Creating") == 0) {
            EXPECT_EQ(record.severity, 2);
        }
    }
    // Every worker has been joined: the counts are final.
    EXPECT_EQ(countOf(log, kStarted), 3u);
    EXPECT_EQ(countOf(log, kFinished), 3u);
    EXPECT_EQ(countOf(log, kInterrupted), 0u);
}

TEST(AsioContext, ShrinkingFromFourToOneEndsThreeWorkers) {
    LogCapture log;
    AsioContext registry(AsioContext::Settings(2, {{"p", 4}}));
    boost::asio::io_context& pool = registry.getIoContext("p");
    // Also makes sure that the four workers have started before the count shrinks.
    EXPECT_TRUE(runTogether(pool, 4));
    registry.setThreadCounts({{"p", 1}});
    // Nothing is posted between the shrink and this wait, so idle workers have to notice it
    // without a new task.
    EXPECT_TRUE(eventually([&] { return countOf(log, kInterrupted) == 3; }));
    EXPECT_TRUE(ranOnce(pool));
    registry.stop();
    EXPECT_EQ(countOf(log, kStarted), 4u);
    EXPECT_EQ(countOf(log, kInterrupted), 3u);
    // The one worker left ends normally at stop: 4 started = 3 interrupted + 1 finished.
    EXPECT_EQ(countOf(log, kFinished), 1u);
}

TEST(AsioContext, DefaultCountResizesOnlyPoolsWithoutAnExplicitCount) {
    LogCapture log;
    AsioContext registry(AsioContext::Settings(1, {{"fixed", 1}}));
    boost::asio::io_context& byDefault = registry.getIoContext("");
    boost::asio::io_context& other = registry.getIoContext("other");
    boost::asio::io_context& fixed = registry.getIoContext("fixed");
    registry.setDefaultThreadCount(3);
    registry.setDefaultThreadCount(3);
    EXPECT_TRUE(runTogether(byDefault, 3));
    EXPECT_TRUE(runTogether(other, 3));
    EXPECT_TRUE(ranOnce(fixed));
    // An equal map changes nothing; a new entry resizes its existing pool.
    registry.setThreadCounts({{"fixed", 1}});
    // This map leaves out "fixed", whose pool gets no further worker by it, and takes "other" from
    // 3 to 2.
    registry.setThreadCounts({{"other", 2}});
    EXPECT_TRUE(eventually([&] { return countOf(log, kInterrupted) == 1; }));
    // The explicit count now holds against the default.
    registry.setDefaultThreadCount(1);
    // One from "other" before, and now two from the default pool, which goes from 3 to 1.
    EXPECT_TRUE(eventually([&] { return countOf(log, kInterrupted) == 3; }));
    EXPECT_TRUE(runTogether(other, 2));
    registry.stop();
    // 1 + 1 + 1 at first, 2 + 2 more for the default of 3.
    EXPECT_EQ(countOf(log, kStarted), 7u);
    EXPECT_EQ(countOf(log, kInterrupted), 3u);
    // 7 started less 3 interrupted: one in the default pool, two in "other" and one in "fixed".
    EXPECT_EQ(countOf(log, kFinished), 4u);
    // After stop the setters neither throw nor start workers.
    registry.setDefaultThreadCount(5);
    registry.setThreadCounts({{"fixed", 3}});
    EXPECT_EQ(countOf(log, kStarted), 7u);
}

TEST(AsioContext, AThrowingHandlerIsLoggedAndItsWorkerGoesOn) {
    LogCapture log;
    // With one worker the three handlers run in posting order, and equal thread ids show that the
    // exception did not cost the pool its thread.
    AsioContext registry(AsioContext::Settings(1));
    boost::asio::io_context& pool = registry.getIoContext("single");
    std::promise<std::thread::id> before;
    std::promise<std::thread::id> after;
    boost::asio::post(pool, [&] { before.set_value(std::this_thread::get_id()); });
    boost::asio::post(pool, [] { throw std::runtime_error("handler failed"); });
    boost::asio::post(pool, [&] { after.set_value(std::this_thread::get_id()); });
    auto afterId = after.get_future();
    ASSERT_EQ(afterId.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    EXPECT_EQ(afterId.get(), before.get_future().get());
    std::vector<std::string> errors;
    for (const auto& record : log.records())
        if (record.severity == 4) errors.push_back(record.message);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("AsioContext::IoContext::threadFunc unknown exception is thrown : "
                             "Dynamic exception type: std::runtime_error"),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find("handler failed"), std::string::npos);
}

TEST(AsioContext, StopRefusesPoolsToHandlersAndDropsQueuedOnes) {
    LogCapture log;
    // A count of 0 gives pools without workers, so handlers posted to "" and "z" stay queued until
    // the pools go. "a" gets the default of one.
    auto registry = std::make_shared<AsioContext>(AsioContext::Settings(1, {{"", 0}, {"z", 0}}));
    std::mutex mutex;
    std::vector<std::string> destroyed;
    std::promise<void> running;
    std::string refusal;
    std::atomic<bool> queuedRan{false};
    boost::asio::io_context& pool = registry->getIoContext("a");
    boost::asio::post(pool, [&] {
        running.set_value();
        // Keeps asking until stop() makes getIoContext throw, and meanwhile occupies the only
        // worker of "a".
        eventually([&] {
            try {
                registry->getIoContext("a");
                return false;
            } catch (const std::runtime_error& error) {
                refusal = error.what();
                return true;
            }
        });
        // The refusals start before the pools stop: the handler queued
        // behind this one may run only if this returns in between.
        eventually([&] { return pool.stopped(); });
    });
    auto markA = std::make_shared<DestructionMark>("a", destroyed, mutex);
    boost::asio::post(pool, [&, markA] { queuedRan = true; });
    for (const char* name : {"", "z"}) {
        auto mark = std::make_shared<DestructionMark>(name, destroyed, mutex);
        boost::asio::post(registry->getIoContext(name), [&, mark] { queuedRan = true; });
    }
    // Drops the test's own copy, so that the queued handler holds the last one and the mark tells
    // when that handler is destroyed.
    markA.reset();
    auto started = running.get_future();
    // stop() has to find the first handler running; otherwise it could drop that one as well, and
    // refusal would stay empty.
    ASSERT_EQ(started.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    run_bounded([&] { registry->stop(); });

    EXPECT_EQ(refusal, "Cannot get io context: AsioContext is stopped");
    EXPECT_FALSE(queuedRan);
    ASSERT_EQ(destroyed.size(), 3u);
    // The unnamed pool goes last, although its name sorts before "a" and "z".
    EXPECT_EQ(destroyed.back(), "");
    EXPECT_EQ(countOf(log, kFinished), 1u);
    const std::function<void()> refused[] = {
        [&] { registry->getIoContext(""); },
        [&] { registry->makeStrand("a"); },
        [&] { registry->makeWorkGuard("new"); },
    };
    for (const auto& call : refused) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot get io context: AsioContext is stopped");
        }
    }
    // A stopped registry accepts another stop.
    registry->stop();
}

TEST(AsioContext, StrandHandlersNeverOverlap) {
    LogCapture quiet;
    AsioContext registry(AsioContext::Settings(4));
    // The strand and the guard are declared after the registry, so they are destroyed before the
    // pool they refer to.
    auto strand = registry.makeStrand("");
    auto guard = registry.makeWorkGuard("");
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    for (int i = 0; i < 200; ++i) {
        boost::asio::post(strand, [&] {
            // exchange returns the old value: true means that another handler of the strand is
            // between this line and the one that clears the flag. The yield gives an overlap more
            // chance to show.
            if (inside.exchange(true)) overlapped = true;
            std::this_thread::yield();
            inside = false;
            ++done;
        });
    }
    EXPECT_TRUE(eventually([&] { return done == 200; }));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(&guard.get_executor().context(), &registry.getIoContext(""));
}

// Run under ThreadSanitizer: counts changed from several threads while
// handlers run and pools are created.
TEST(AsioContextThreads, ResizingFromSeveralThreads) {
    LogCapture quiet;
    AsioContext registry(AsioContext::Settings(2, {{"x", 1}}));
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                // Runs through 1 to 4; for t = 1 and i = 5 it is 6 % 4 + 1 = 3, which leaves 2 for
                // "y". As the two add up to 5, one pool grows when the other shrinks.
                const std::size_t count = static_cast<std::size_t>((i + t) % 4 + 1);
                if (t == 0) registry.setDefaultThreadCount(count);
                if (t == 1) registry.setThreadCounts({{"x", count}, {"y", 5 - count}});
                boost::asio::post(registry.getIoContext(i % 2 ? "x" : "y"), [&] { ++ran; });
                boost::asio::post(registry.getIoContext(""), [&] { ++ran; });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Shrinks while handlers may still be queued; none of them may be lost with a retiring worker.
    registry.setDefaultThreadCount(1);
    registry.setThreadCounts({{"x", 1}, {"y", 1}});
    // 3 threads * 30 rounds * 2 posts = 180.
    EXPECT_TRUE(eventually([&] { return ran == 180; }));
    run_bounded([&] { registry.stop(); });
}
