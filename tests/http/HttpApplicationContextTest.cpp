/*
 * Exercises the application context, which owns the connection settings, default headers and
 * session, and runs an I/O thread whose io_context and bandwidth meter its copies share. The first
 * tests look at values: defaults, the user agent kept among the headers, and what a copy takes
 * over. The others post handlers to the I/O thread to see that it survives an exception and that
 * the last copy may be released on that very thread. Those tests order their steps with promises
 * and signals, because handlers run concurrently with the test body.
 */
#include "corvane/http/application_context.h"

#include "../support/LogCapture.h"
#include "DownloadTestSupport.h"
#include "corvane/http/cookie_session.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpConnectionSettings;
using corvane::http::HttpHeaders;
using corvane::http::ProxyType;
using namespace corvane_test;

TEST(HttpApplicationContext, NewSettingsHoldTheDefaults) {
    HttpApplicationContext context({});
    const auto settings = context.connectionSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->proxy.type, ProxyType::HTTP);
    EXPECT_EQ(settings->proxy.address, "");
    EXPECT_EQ(settings->proxy.port, "http");
    EXPECT_EQ(settings->proxy.user, "");
    EXPECT_EQ(settings->proxy.password, "");
    EXPECT_TRUE(settings->proxy.enabled);
    EXPECT_EQ(settings->openTimeout, 120000);
    EXPECT_EQ(settings->readTimeout, 120000);
    EXPECT_EQ(settings->limitDelay, 100);
    EXPECT_EQ(settings->maxRedirects, 20u);
    EXPECT_EQ(settings->lowSpeedBytes, 1024);
    EXPECT_EQ(settings->maxContentSize, 64u * 1024 * 1024);
    // The largest double stands for "no limit".
    EXPECT_EQ(context.bandwidth()->limit(), std::numeric_limits<double>::max());
}

TEST(HttpApplicationContext, UserAgentIsSetInPlace) {
    HttpApplicationContext context({});
    EXPECT_EQ(context.userAgent(), "");
    context.setUserAgent("first");
    context.setUserAgent("second");
    // The second call replaces the entry instead of adding another.
    EXPECT_EQ(context.headers(), (HttpHeaders{{"User-Agent", "second"}}));

    // The existing header is found whatever its case and keeps its spelling and its place in the
    // list.
    context.setHeaders({{"Accept", "*/*"}, {"user-agent", "old"}, {"X-A", "1"}});
    context.setUserAgent("new");
    EXPECT_EQ(context.userAgent(), "new");
    EXPECT_EQ(context.headers(),
              (HttpHeaders{{"Accept", "*/*"}, {"user-agent", "new"}, {"X-A", "1"}}));
}

TEST(HttpApplicationContext, CopySharesThreadAndMeterButNotSettingsHeadersOrSession) {
    HttpApplicationContext context({});
    context.setUserAgent("agent");
    // The bounds travel with the values (downloaders get a copy).
    context.connectionSettings()->lowSpeedBytes = 7;
    context.connectionSettings()->maxContentSize = 8;
    HttpApplicationContext copy(context);
    EXPECT_EQ(copy.connectionSettings()->lowSpeedBytes, 7);
    EXPECT_EQ(copy.connectionSettings()->maxContentSize, 8u);
    EXPECT_EQ(&copy.ioContext(), &context.ioContext());
    EXPECT_EQ(copy.bandwidth(), context.bandwidth());
    // The user agent lives in the headers, so a copy without headers has none either.
    EXPECT_TRUE(copy.headers().empty());
    EXPECT_EQ(copy.userAgent(), "");
    EXPECT_FALSE(copy.session());
    // Must be distinct objects before the write below means anything: 5 goes into the copy, and
    // the source still reads 120000.
    ASSERT_NE(copy.connectionSettings(), context.connectionSettings());
    copy.connectionSettings()->openTimeout = 5;
    EXPECT_EQ(context.connectionSettings()->openTimeout, 120000);

    context.setSession(
        corvane::http::HttpSessionEmulatorCookiesExt::create(corvane::http::cookie_store()));
    // Starts with an I/O context of its own, which the assignment replaces by the shared one. The
    // session, by contrast, is a separate object.
    HttpApplicationContext assigned({});
    assigned = context;
    ASSERT_TRUE(assigned.session());
    EXPECT_NE(assigned.session(), context.session());
    EXPECT_EQ(&assigned.ioContext(), &context.ioContext());
}

TEST(HttpApplicationContext, ThrowingHandlerIsLoggedOnceAndLaterHandlersRun) {
    LogCapture logs;
    // Declared before the context, so it is still there for as long as the context can call the
    // error handler.
    std::promise<std::string> caught;
    HttpApplicationContext context([&caught](boost::exception_ptr error) {
        try {
            boost::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.set_value(e.what());
        }
    });
    boost::asio::post(context.ioContext(), [] { throw std::runtime_error("handler failed"); });
    std::promise<void> later;
    // Runs only if the I/O thread returns to its queue after the exception. Once it has run, the
    // earlier handler's report is finished too, so the log can be read below.
    boost::asio::post(context.ioContext(), [&later] { later.set_value(); });
    auto message = caught.get_future();
    ASSERT_EQ(message.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    EXPECT_EQ(message.get(), "handler failed");
    ASSERT_EQ(later.get_future().wait_for(corvane_test::kRequestWaitBound),
              std::future_status::ready);

    int reports = 0;
    // Other records may be in the log, so only those with the I/O thread's prefix count.
    for (const auto& record : logs.records()) {
        if (record.message.rfind("IO thread exception: ", 0) == 0) {
            ++reports;
            EXPECT_EQ(record.severity, 4);
            EXPECT_NE(record.message.find("handler failed"), std::string::npos);
        }
    }
    EXPECT_EQ(reports, 1);
}

TEST(HttpApplicationContext, LastCopyReleasedOnItsOwnIoThreadEndsCleanly) {
    // Signals when the last owner lets go, which shows that a queued handler was destroyed without
    // having run.
    struct Sentinel {
        explicit Sentinel(Signal& signal) : signal(signal) {}
        ~Sentinel() { signal.set(); }
        Signal& signal;
    };
    // The extra shared level lets a handler destroy the context through `holder` while the handler
    // itself still owns the pointer to it.
    auto holder =
        std::make_shared<std::unique_ptr<HttpApplicationContext>>(new HttpApplicationContext({}));
    boost::asio::io_context& io = (*holder)->ioContext();
    Signal queued, released, dropped;
    // The handler owns the last copy and drops it while it runs.
    boost::asio::post(io, [holder, &queued, &released] {
        // Holds the I/O thread until the second handler is queued and the test has given up its
        // own `holder`; otherwise the context could be gone before the second post.
        queued.wait();
        holder->reset();
        // Reached only if destroying the context on its own thread returns, rather than waiting
        // for that thread to end.
        released.set();
    });
    // Never run: dropped with the I/O context once the thread has left it,
    // so the test does not end before the thread does.
    auto sentinel = std::make_shared<Sentinel>(dropped);
    boost::asio::post(io, [sentinel] {});
    // Leaves the queued handler as the sole owner of the sentinel.
    sentinel.reset();
    holder.reset();
    queued.set();
    EXPECT_TRUE(released.wait());
    // Also keeps the signals alive, as the I/O side refers to these locals until the sentinel is
    // gone.
    EXPECT_TRUE(dropped.wait());
}

TEST(HttpApplicationContextDeathTest, AnIoThreadLeftToEndByItselfEndsBeforeTheProcess) {
    // This style runs the test binary anew for the child instead of continuing from a bare fork,
    // which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto holder = std::make_shared<std::unique_ptr<HttpApplicationContext>>(
                new HttpApplicationContext({}));
            Signal released;
            boost::asio::post((*holder)->ioContext(), [holder, &released] {
                holder->reset();
                // Lets the main thread go on to std::exit, which does not destroy locals, so the
                // reference to `released` stays valid. If the signal never comes, the child ends
                // with code 4 instead.
                released.set();
                // Still running while the process exits.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // Written some 300 ms after the release, so it reaches stderr only if the exiting
                // process waits for this thread.
                std::fputs("last handler returned\n", stderr);
            });
            holder.reset();
            if (!released.wait()) std::_Exit(4);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "last handler returned");
}
