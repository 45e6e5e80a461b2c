#include "corvane/async_context.h"

#include "../support/BoundedRun.h"
#include "../support/Eventually.h"

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/system_timer.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using corvane::AsyncContext;
using namespace corvane_test;

namespace {

boost::shared_ptr<AsyncContext> makeContext(AsyncContext::ExceptionHandler handler = {}) {
    return boost::make_shared<AsyncContext>(std::move(handler));
}

// The text of the error a getter throws, or "" when it returns.
std::string getterError(const std::function<void()>& getter) {
    try {
        getter();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

bool ready(std::future<void>& future) {
    return future.wait_for(corvane_test::kRequestWaitBound) == std::future_status::ready;
}

}  // namespace

TEST(AsyncContext, PostedTasksRunInOrderOnTheOneWorkingThread) {
    auto context = makeContext();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> done;
    for (int i = 0; i < 5; ++i) {
        context->post([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            if (i == 4) done.set_value();
        });
    }
    auto finished = done.get_future();
    ASSERT_TRUE(ready(finished));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_FALSE(context->isDisposed());
}

TEST(AsyncContext, GettersReachTheOwnedParts) {
    auto context = makeContext();
    EXPECT_EQ(&context->getHttpService(), &context->getHttpContext().ioContext());
    EXPECT_NE(&context->getWorkingService(), &context->getHttpService());
    EXPECT_EQ(context->shared_from_this(), context);
}

TEST(AsyncContext, ExceptionsOfTasksReachTheHandlerAndTheWorkerGoesOn) {
    std::mutex mutex;
    std::vector<std::string> reported;
    auto context = makeContext([&](boost::exception_ptr error) {
        try {
            boost::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex);
            reported.push_back(e.what());
        }
    });
    context->post([] { throw std::runtime_error("task failed"); });
    context->post(boost::function<void()>());
    std::promise<void> after;
    context->post([&] { after.set_value(); });
    auto ran = after.get_future();
    ASSERT_TRUE(ready(ran));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reported, (std::vector<std::string>{"task failed", "call to empty boost::function"}));
}

// A task on the working pool keeps asking for the working service while
// dispose() joins its thread: it must be refused, not blocked, and
// dispose() must return.
TEST(AsyncContext, TaskOfTheWorkingPoolIsRefusedWhileDisposeRuns) {
    auto context = makeContext();
    std::promise<void> running;
    std::string refusal;
    bool disposedDuring = true;
    std::atomic<bool> latePostRan{false};
    context->post([&] {
        running.set_value();
        eventually([&] {
            refusal = getterError([&] { context->getWorkingService(); });
            return !refusal.empty();
        });
        disposedDuring = context->isDisposed();
        context->post([&] { latePostRan = true; });
    });
    auto started = running.get_future();
    ASSERT_TRUE(ready(started));
    EXPECT_FALSE(context->isDisposed());
    run_bounded([&] { context->dispose(); });
    EXPECT_EQ(refusal, "AsyncContext: deadlock detected");
    EXPECT_FALSE(disposedDuring);
    EXPECT_TRUE(context->isDisposed());
    context->post([&] { latePostRan = true; });
    EXPECT_FALSE(latePostRan);
}

// Tasks still queued when dispose() stops the working pool are dropped.
TEST(AsyncContext, TasksQueuedWhenThePoolStopsNeverRun) {
    auto context = makeContext();
    boost::asio::io_context& working = context->getWorkingService();
    std::promise<void> running;
    std::atomic<bool> queuedRan{false};
    bool sawStop = false;
    context->post([&] {
        running.set_value();
        sawStop = eventually([&] { return working.stopped(); });
    });
    context->post([&] { queuedRan = true; });
    auto started = running.get_future();
    ASSERT_TRUE(ready(started));
    run_bounded([&] { context->dispose(); });
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(queuedRan);
}

TEST(AsyncContext, GettersAfterDisposeThrowWithTheirThrowLocation) {
    auto context = makeContext();
    context->dispose();
    context->dispose();
    EXPECT_TRUE(context->isDisposed());
    const struct {
        std::function<void()> getter;
        const char* function;
    } cases[] = {
        {[&] { context->getHttpService(); },
         "boost::asio::io_service& corvane::AsyncContext::getHttpService()"},
        {[&] { context->getWorkingService(); },
         "boost::asio::io_service& corvane::AsyncContext::getWorkingService()"},
        {[&] { context->getHttpContext(); },
         "corvane::http::HttpApplicationContext& corvane::AsyncContext::getHttpContext()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        try {
            c.getter();
            ADD_FAILURE() << "no exception";
        } catch (const boost::wrapexcept<std::runtime_error>& error) {
            EXPECT_STREQ(error.what(), "AsyncContext: deadlock detected");
            const char* const* function = boost::get_error_info<boost::throw_function>(error);
            ASSERT_NE(function, nullptr);
            EXPECT_STREQ(*function, c.function);
            const char* const* file = boost::get_error_info<boost::throw_file>(error);
            ASSERT_NE(file, nullptr);
            EXPECT_NE(std::string(*file).find("sdk/src/AsyncContext"), std::string::npos);
        }
    }
}

TEST(AsyncContext, DestroyingAnUndisposedContextStopsItsThreads) {
    auto context = makeContext();
    boost::asio::io_context& working = context->getWorkingService();
    std::promise<void> running;
    std::atomic<bool> queuedRan{false};
    bool sawStop = false;
    context->post([&] {
        running.set_value();
        // The destructor joins this thread, so it starts while this waits.
        // The owner's count reaches zero before the destructor runs: wait
        // for the stop itself, not for the count.
        sawStop = eventually([&] { return working.stopped(); });
    });
    context->post([&] { queuedRan = true; });
    auto started = running.get_future();
    ASSERT_TRUE(ready(started));
    run_bounded([&] { context.reset(); });
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(queuedRan);
}

// The last owner lets go inside a handler of the HTTP I/O thread: the
// context is torn down without that thread joining itself.
TEST(AsyncContext, ReleasedOnItsOwnHttpThread) {
    // The exception handler goes with the I/O context, once its thread has
    // been joined.
    auto marker = boost::make_shared<int>(0);
    boost::weak_ptr<int> handlerAlive = marker;
    auto context = makeContext([marker](boost::exception_ptr) {});
    marker.reset();
    std::promise<bool> onIoThread;
    // The handler waits until post() has let go of the I/O context it ends.
    std::promise<void> posted;
    std::shared_future<void> postReturned = posted.get_future().share();
    boost::asio::io_context& http = context->getHttpService();
    boost::asio::post(http, [&onIoThread, postReturned, owner = std::move(context)]() mutable {
        postReturned.wait_for(std::chrono::seconds(5));
        onIoThread.set_value(owner->getHttpContext().ioThread()->onIoThread());
        owner.reset();
    });
    posted.set_value();
    auto ran = onIoThread.get_future();
    ASSERT_TRUE(ran.wait_for(corvane_test::kRequestWaitBound) == std::future_status::ready);
    EXPECT_TRUE(ran.get());
    EXPECT_TRUE(eventually([&] { return handlerAlive.expired(); }));
}

// HTTP handlers may hold objects bound to the working pool (the sign-in's
// retry timers): the pool's io_context outlives them, whether the context is
// disposed from another thread or let go on the HTTP thread itself. A wait
// on the HTTP thread that never completes holds such a timer; it goes with
// the HTTP I/O context, and a pool torn down before that frees what the
// timer's destructor still uses.
TEST(AsyncContext, HttpHandlersMayHoldTimersOfTheWorkingPoolThroughTheTeardown) {
    for (const bool releasedOnHttpThread : {false, true}) {
        SCOPED_TRACE(releasedOnHttpThread ? "released on the HTTP thread" : "disposed");
        auto context = makeContext();
        boost::asio::io_context& http = context->getHttpService();
        // The releasing handler waits until post() has let go of the I/O
        // context it ends.
        std::promise<void> posted;
        std::shared_future<void> postReturned = posted.get_future().share();
        auto timer = std::make_shared<boost::asio::system_timer>(context->getWorkingService());
        std::weak_ptr<boost::asio::system_timer> timerAlive = timer;
        auto wait = std::make_shared<boost::asio::steady_timer>(http, std::chrono::hours(1));
        // The handler owns the wait and the timer from here on.
        wait->async_wait([wait, timer = std::move(timer)](const boost::system::error_code&) {});
        wait.reset();
        if (releasedOnHttpThread) {
            boost::asio::post(http, [postReturned, owner = std::move(context)]() mutable {
                postReturned.wait_for(std::chrono::seconds(5));
                owner.reset();
            });
        } else {
            context->dispose();
        }
        posted.set_value();
        EXPECT_TRUE(eventually([&] { return timerAlive.expired(); }));
        context.reset();
    }
}

TEST(AsyncContextDeathTest, ReleasedOnItsOwnHttpThreadEndsBeforeTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto context = makeContext();
            boost::asio::io_context& http = context->getHttpService();
            std::promise<void> posted;
            std::promise<void> released;
            std::shared_future<void> postReturned = posted.get_future().share();
            boost::asio::post(http, [&released, postReturned, owner = std::move(context)]() mutable {
                postReturned.wait();
                owner.reset();
                released.set_value();
                // Still running while the process exits.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::fputs("last handler returned\n", stderr);
            });
            posted.set_value();
            released.get_future().wait();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "last handler returned");
}

// Derived classes may ask for shared_from_this of their own class too; the
// object keeps one weak self pointer for both.
TEST(AsyncContext, DerivedClassesShareOneSelfPointer) {
    struct Owner : AsyncContext, corvane::inheritable_enable_shared_from_this<Owner> {
        Owner() : AsyncContext({}) {}
        using corvane::inheritable_enable_shared_from_this<Owner>::shared_from_this;
    };
    auto owner = boost::make_shared<Owner>();
    boost::shared_ptr<Owner> self = owner->shared_from_this();
    boost::shared_ptr<AsyncContext> base =
        static_cast<AsyncContext&>(*owner)
            .inheritable_enable_shared_from_this<AsyncContext>::shared_from_this();
    EXPECT_EQ(self, owner);
    EXPECT_EQ(base.get(), static_cast<AsyncContext*>(owner.get()));
    EXPECT_EQ(owner.use_count(), 3);

    Owner unowned;
    EXPECT_THROW(unowned.shared_from_this(), boost::bad_weak_ptr);
}
