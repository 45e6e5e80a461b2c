/*
 * Checks how requests made through an AsyncContext deliver their answers, treat cookies and
 * redirects, and behave while the context is disposed of. AsyncHttpRequestPerform is the plain
 * performer; AsyncHttpRequestSession adds a session whose hooks see the request before it is sent,
 * any redirect, and the response before the callback. Callbacks run on the context's working
 * thread, so tests collect results in a ResponseSlot or under a mutex and wait before reading
 * them. The disposal tests hold that working thread in a task of their own, which keeps the
 * teardown open for as long as they need it.
 */
#include "corvane/http/async_request_perform.h"

#include "../support/Eventually.h"
#include "../support/HostilePeer.h"
#include "AsyncTestSupport.h"
#include "corvane/http/cookie_session.h"
#include "corvane/http/downloader_helper.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_request.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using corvane::AsyncContext;
using corvane::AsyncHttpRequestPerform;
using corvane::AsyncHttpRequestSession;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

// The first location echoes the Cookie header it received as the body, which lets a test read what
// was sent. The second sets a cookie on the redirect itself, so it can be told apart from the
// cookies that /cookies sets.
const char* const kCookieLocations =
    "    location = /show-cookie { return 200 '$http_cookie'; }\n"
    "    location = /r/with-cookie { add_header Set-Cookie 'redir=1; Path=/';\n"
    "                                return 302 /cookies; }\n";

// A cookie session that follows no redirect.
class RefusingCookieSession : public corvane::http::HttpSessionEmulatorCookiesExt {
public:
    explicit RefusingCookieSession(const std::shared_ptr<corvane::http::cookie_store>& store)
        : HttpSessionEmulatorCookiesExt(store) {}

protected:
    // Refusing makes the redirect response itself the final answer, so its cookies are the ones
    // the session gets to process.
    bool allowRedirect(const corvane::http::HttpHeaders&) override { return false; }
};

class AsyncRequests : public SharedNginx<AsyncRequests> {
public:
    static const char* extraLocations() { return kCookieLocations; }

protected:
    // Rebuilt for each test; some tests replace it, dispose of it or let it go, so nothing may
    // rely on it outliving the test body.
    boost::shared_ptr<AsyncContext> context =
        boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler());
};

}  // namespace

TEST_F(AsyncRequests, CallbackRunsOnTheWorkingThreadWithTheWholeResponse) {
    // Taken before the request, so the callback's thread can be compared with a known id.
    const std::thread::id worker = threadOf(context->getWorkingService());
    auto performer = AsyncHttpRequestPerform::create(context);
    ResponseSlot answers;
    std::thread::id calledOn;
    performer->perform(requestOf(url("/cookies")), [&](HttpSimpleResponse&& response) {
        calledOn = std::this_thread::get_id();
        // Publishes the response after calledOn is written; the waiting test reads both once this
        // wakes it.
        answers.set(std::move(response));
    });
    ASSERT_TRUE(answers.wait());
    const HttpSimpleResponse response = answers.at(0);
    EXPECT_FALSE(response.error) << response.error.message();
    EXPECT_EQ(response.content, "fed");
    EXPECT_EQ(response.cookies.at("sid"), "s1");
    EXPECT_EQ(calledOn, worker);
}

TEST_F(AsyncRequests, ReleasingThePerformerRightAfterPerformStillDelivers) {
    auto performer = AsyncHttpRequestPerform::create(context);
    ResponseSlot answers;
    performer->perform(requestOf(url("/echo")),
                       [&](HttpSimpleResponse&& response) { answers.set(std::move(response)); });
    // The request may still be under way here. Its completion keeps the performer alive, so the
    // caller need not hold on to it.
    performer.reset();
    ASSERT_TRUE(answers.wait());
    EXPECT_EQ(answers.at(0).content, "echo");
}

TEST_F(AsyncRequests, CookieOfTheFinalAnswerIsKnownToARequestMadeInTheCallback) {
    auto store = std::make_shared<corvane::http::cookie_store>();
    auto session =
        AsyncHttpRequestSession::create(context, corvane::http::createLockedCookieSession(store));
    ResponseSlot answers;
    // The second request starts inside the first callback, so the store must have learned the
    // cookies before the callback is called. Both callbacks use session and answers by reference,
    // which is why the test waits for two answers before leaving.
    session->perform(requestOf(url("/cookies")), [&](HttpSimpleResponse&& first) {
        answers.set(std::move(first));
        session->perform(requestOf(url("/show-cookie")),
                         [&](HttpSimpleResponse&& second) { answers.set(std::move(second)); });
    });
    ASSERT_TRUE(answers.wait(2));
    // Answers are kept in order of arrival: index 0 is the /cookies response, index 1 the Cookie
    // header echoed by /show-cookie.
    const std::string sent = answers.at(1).content;
    // lang has no Path and so belongs to /cookies alone.
    EXPECT_EQ(sent, "sid=s1");
}

TEST_F(AsyncRequests, CookieOfAFollowedRedirectIsNotLearned) {
    auto store = std::make_shared<corvane::http::cookie_store>();
    auto session = corvane::http::createLockedCookieSession(store);
    auto performer = AsyncHttpRequestSession::create(context, session);
    ResponseSlot answers;
    performer->perform(requestOf(url("/r/with-cookie")),
                       [&](HttpSimpleResponse&& response) { answers.set(std::move(response)); });
    ASSERT_TRUE(answers.wait());
    EXPECT_EQ(answers.at(0).content, "fed");
    const auto cookies = corvane::http::cookiesForUrl(*session, url("/"));
    EXPECT_EQ(cookies.count("sid"), 1u);
    // The redirect set redir with Path=/, which would match this URL. Its absence therefore means
    // it was not stored, not that the path filtered it out.
    EXPECT_EQ(cookies.count("redir"), 0u);
}

TEST_F(AsyncRequests, CookieOfARefusedRedirectBelongsToTheHostThatAnswered) {
    HostilePeer peer;
    // The same peer and port under another host name. Cookies are kept by host, so one server can
    // play both sides of a cross-host redirect.
    const std::string elsewhere = "http://localhost:" + std::to_string(peer.port());
    peer.setCookies("/from", {"moved=1; Path=/"}, 302, elsewhere + "/to");
    auto store = std::make_shared<corvane::http::cookie_store>();
    auto session = boost::make_shared<RefusingCookieSession>(store);
    auto performer = AsyncHttpRequestSession::create(context, session);
    ResponseSlot answers;
    performer->perform(requestOf(peer.url("/from")),
                       [&](HttpSimpleResponse&& response) { answers.set(std::move(response)); });
    ASSERT_TRUE(answers.wait());
    // The response reports the redirect's target as its URL although that target was never
    // requested. Storing cookies by response.url would therefore give them to the wrong host,
    // which the next two checks rule out.
    EXPECT_EQ(answers.at(0).url, elsewhere + "/to");
    EXPECT_EQ(corvane::http::cookiesForUrl(*session, peer.url("/")).count("moved"), 1u);
    EXPECT_TRUE(corvane::http::cookiesForUrl(*session, elsewhere + "/").empty());
    // One request in total: the target of the refused redirect was not fetched.
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(AsyncRequests, FollowedRedirectsLeaveCookiesWithTheHostThatSetThem) {
    using corvane::http::HttpDownloaderHelperAsync;
    HostilePeer peer;
    const std::string elsewhere = "http://localhost:" + std::to_string(peer.port());
    peer.setCookies("/hop", {}, 302, elsewhere + "/land");
    peer.setCookies("/land", {"landed=1; Path=/"});
    corvane::http::HttpApplicationContext http({});
    // Both ways of sending a request take the session from the same HTTP context and must file
    // cookies alike.
    for (const char* producer : {"synchronous", "helper"}) {
        SCOPED_TRACE(producer);
        // A new store for each pass, so a cookie left by the first producer cannot satisfy the
        // checks of the second.
        const auto session = corvane::http::createLockedCookieSession(
            std::make_shared<corvane::http::cookie_store>());
        http.setSession(session);
        if (std::string(producer) == "helper") {
            ResponseSlot answers;
            HttpDownloaderHelperAsync::create(http)->start(
                requestOf(peer.url("/hop")),
                [&](boost::shared_ptr<HttpDownloaderHelperAsync> helper, bool) {
                    answers.set(helper->toResponse());
                });
            ASSERT_TRUE(answers.wait());
        } else {
            auto request = corvane::http::HttpRequest::fromContext(http);
            EXPECT_TRUE(request.get(peer.url("/hop"), false));
            // The request's own URL stays the one asked for.
            EXPECT_EQ(request.url(), peer.url("/hop"));
        }
        // The cookie was set by /land on the second host, so it must be found there and not under
        // the host that was first asked.
        EXPECT_EQ(corvane::http::cookiesForUrl(*session, elsewhere + "/").count("landed"), 1u);
        EXPECT_TRUE(corvane::http::cookiesForUrl(*session, peer.url("/")).empty());
    }
}

TEST_F(AsyncRequests, SessionHooksRunInOrderAndARefusedRedirectIsTheAnswer) {
    std::mutex mutex;
    std::vector<std::string> events;
    const std::thread::id worker = threadOf(context->getWorkingService());
    // Each row gives the session's redirect decision, the path asked for, the expected error
    // value, the path of the reported URL and the hooks in order. A followed redirect ends with
    // error 0, a refused one with 302, and both report /cookies.
    const struct {
        bool follow;
        const char* path;
        int error;
        const char* finalPath;
        std::vector<std::string> hooks;
    } cases[] = {
        // A refused redirect answers with its own status and its target URL.
        {false, "/r/to-cookies", 302, "/cookies", {"prepare", "redirect", "process"}},
        {true, "/r/to-cookies", 0, "/cookies", {"prepare", "redirect", "process"}},
        {true, "/missing", 404, "/missing", {"prepare", "process"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.follow ? " followed" : " refused"));
        {
            // The list is shared by all rows and has to start empty for each.
            std::lock_guard<std::mutex> lock(mutex);
            events.clear();
        }
        auto performer = AsyncHttpRequestSession::create(
            context, boost::make_shared<RecordingSession>(c.follow, events, mutex));
        ResponseSlot answers;
        std::thread::id calledOn;
        performer->perform(requestOf(url(c.path)), [&](HttpSimpleResponse&& response) {
            calledOn = std::this_thread::get_id();
            // Held until the callback returns, so the test thread, although woken by set(), cannot
            // read events before this entry is complete.
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("callback " + response.url);
            answers.set(std::move(response));
        });
        ASSERT_TRUE(answers.wait());
        EXPECT_EQ(calledOn, worker);
        const HttpSimpleResponse response = answers.at(0);
        EXPECT_EQ(response.error.value(), c.error);
        EXPECT_EQ(response.url, url(c.finalPath));
        // Builds the full event text from the hook names. The first row gives "prepare" with the
        // /r/to-cookies URL, "redirect", "process" with the /cookies URL and 302, then "callback"
        // with the /cookies URL.
        std::vector<std::string> expected;
        for (const auto& hook : c.hooks) {
            if (hook == "prepare") expected.push_back("prepare " + url(c.path));
            if (hook == "redirect") expected.push_back("redirect");
            if (hook == "process")
                expected.push_back("process " + url(c.finalPath) + " " + std::to_string(c.error));
        }
        expected.push_back("callback " + url(c.finalPath));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(events, expected);
    }
    EXPECT_NE(nginx().logLine("GET /r/to-cookies cookie=").find("from=session"), std::string::npos);
}

TEST_F(AsyncRequests, WithoutSessionRedirectsAreFollowedAndNothingIsAdded) {
    auto performer = AsyncHttpRequestSession::create(context, nullptr);
    ResponseSlot answers;
    HttpSimpleRequest request = requestOf(url("/r/to-cookies"));
    request.cookies["own"] = "1";
    performer->perform(request,
                       [&](HttpSimpleResponse&& response) { answers.set(std::move(response)); });
    ASSERT_TRUE(answers.wait());
    EXPECT_FALSE(answers.at(0).error);
    EXPECT_EQ(answers.at(0).content, "fed");
    EXPECT_EQ(answers.at(0).url, url("/cookies"));
    // The space after own=1 marks the end of the logged cookie value, so an extra cookie behind it
    // would make the search fail.
    EXPECT_NE(nginx().logLine("GET /r/to-cookies cookie=own=1 ").find("cookie=own=1 "),
              std::string::npos);
}

TEST_F(AsyncRequests, EmptyCallbacks) {
    std::mutex mutex;
    std::vector<std::string> reported;
    // Replaces the fixture's context with one whose handler records what tasks throw, so an empty
    // callback that gets called becomes visible.
    context = boost::make_shared<AsyncContext>([&](boost::exception_ptr error) {
        try {
            boost::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex);
            reported.push_back(e.what());
        }
    });
    // Skipped by the session performer; the next task shows it has run.
    AsyncHttpRequestSession::create(context, nullptr)
        ->perform(requestOf(url("/echo")), AsyncHttpRequestSession::Completion());
    ResponseSlot answers;
    AsyncHttpRequestPerform::create(context)->perform(
        requestOf(url("/echo")), [&](HttpSimpleResponse&& r) { answers.set(std::move(r)); });
    ASSERT_TRUE(answers.wait());
    AsyncHttpRequestPerform::create(context)->perform(requestOf(url("/echo")),
                                                      AsyncHttpRequestPerform::Completion());
    // No callback can signal here because the one under test is empty, so the test polls for the
    // handler's report.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !reported.empty();
    }));
    std::lock_guard<std::mutex> lock(mutex);
    // Exactly one report: the plain performer calls its empty callback and boost::function throws,
    // while the session performer's earlier request added nothing.
    EXPECT_EQ(reported, std::vector<std::string>{"call to empty boost::function"});
}

// The answer arrives while dispose() waits for a task of the working pool:
// its delivery is dropped, and a request made after disposal is not sent.
TEST_F(AsyncRequests, AnAnswerArrivingDuringDisposalIsDropped) {
    HoldingServer server;
    std::atomic<int> calls{0};
    auto performer = AsyncHttpRequestPerform::create(context);
    performer->perform(requestOf(server.url("/held")), [&](HttpSimpleResponse&&) { ++calls; });
    // The request has to be with the server before disposal begins, or there would be no answer to
    // drop.
    ASSERT_TRUE(server.waitArrived(1));
    std::promise<void> running;
    bool delivered = false;
    // Occupies the working thread, so dispose() has to wait for this task while the answer comes
    // in.
    context->post([&] {
        running.set_value();
        // A getter that throws shows that the teardown has begun; only then is the answer let go.
        eventually([&] {
            try {
                context->getHttpContext();
                return false;
            } catch (const std::runtime_error&) {
                return true;
            }
        });
        server.releaseOne();
        // The completion holds the performer until it has handed the answer on.
        delivered = eventually([&] { return performer.use_count() == 1; });
    });
    auto started = running.get_future();
    ASSERT_EQ(started.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    run_bounded([&] { context->dispose(); });
    // Written on the working thread, but safe to read without a lock because dispose() has joined
    // that thread.
    EXPECT_TRUE(delivered);
    // Every thread that could have called back is gone.
    EXPECT_EQ(calls, 0);

    performer->perform(requestOf(server.url("/late")), [&](HttpSimpleResponse&&) { ++calls; });
    context.reset();
    EXPECT_EQ(calls, 0);
    // Only the first path reached the server, so the request made after disposal was not sent.
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/held"});
}

// A request started while another thread disposes of the context: one made
// while the teardown holds the context (here held up in stopping the working
// pool, where a task of the test keeps it) is not sent; one made after the
// disposal is not sent either and never reaches the destroyed HTTP context
// (the performer refers to it: using it crashes).
TEST_F(AsyncRequests, PerformRacingDisposeNeverUsesAGoneContext) {
    auto racing = boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler());
    auto performer = AsyncHttpRequestPerform::create(racing);
    std::atomic<int> answered{0};
    const auto count = [&answered](HttpSimpleResponse&&) { ++answered; };

    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Takes its own copy of the shared future. The time limit lets the working thread go on even
    // if the test never reaches the release.
    racing->post([&entered, released] {
        entered.set_value();
        released.wait_for(std::chrono::seconds(20));
    });
    ASSERT_EQ(entered.get_future().wait_for(corvane_test::kRequestWaitBound),
              std::future_status::ready);
    std::thread disposer([&] { racing->dispose(); });
    // The teardown holds the context once its getters refuse.
    const bool held = eventually([&] {
        try {
            racing->getHttpService();
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    });
    // Must return although the teardown is stuck: the release that lets the teardown finish comes
    // after it on this same thread.
    if (held) performer->perform(requestOf(url("/cookies")), count);
    release.set_value();
    run_bounded([&] { disposer.join(); });
    // Asserted only after the join, since a failed ASSERT returns from the test and would destroy
    // a thread that is still joinable.
    ASSERT_TRUE(held) << "the teardown never took the context";
    ASSERT_TRUE(racing->isDisposed());

    // The second case: disposal is complete, so the performer has to notice that the context is
    // gone before it touches the HTTP context.
    performer->perform(requestOf(url("/cookies")), count);
    performer.reset();
    EXPECT_EQ(answered, 0);
}
