/*
 * Checks which thread an AsioHttpRequestPerform answers on, and that it still answers once its
 * registry is stopped or destroyed. The fixture supplies the registry and HTTP context that go
 * into create(); the tests then send requests to nginx, or to a HoldingServer when the answer must
 * wait for a chosen moment. Callback tests park the response in a ResponseSlot and wait there,
 * while coroutine tests get it back from performAsync() and check that they resumed on the thread
 * they started on.
 */
#include "corvane/http/asio_request_perform.h"

#include "../support/LogCapture.h"
#include "AsyncTestSupport.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/make_shared.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using corvane::AsioContext;
using corvane::AsioHttpRequestPerform;
using corvane::http::HttpApplicationContext;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

class CoroutineRequests : public SharedNginx<CoroutineRequests> {
public:
    static const char* extraLocations() { return ""; }

protected:
    LogCapture quiet;
    HttpApplicationContext context{{}};
    // Held by shared_ptr so that a test can replace the registry or drop it while a request is
    // under way.
    std::shared_ptr<AsioContext> registry = std::make_shared<AsioContext>(AsioContext::Settings(1));
};

}  // namespace

TEST_F(CoroutineRequests, NoRegistryNoPerformer) {
    EXPECT_EQ(AsioHttpRequestPerform::create(nullptr, context, false), nullptr);
}

TEST_F(CoroutineRequests, HandlerRunsOnADefaultPoolWorkerAfterTheSessionHook) {
    // Guards events, which the session hooks and the handler fill while the test thread waits.
    std::mutex mutex;
    std::vector<std::string> events;
    context.setSession(boost::make_shared<RecordingSession>(true, events, mutex));
    const std::thread::id worker = threadOf(registry->getIoContext(""));
    auto performer = AsioHttpRequestPerform::create(registry, context, false);
    ResponseSlot answers;
    std::thread::id calledOn;
    HttpSimpleRequest request = requestOf(url("/echo"));
    request.cookies["a"] = "own";
    performer->perform(request, [&](HttpSimpleResponse&& response) {
        calledOn = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("handler " + response.content);
        }
        // Comes last, because it wakes the test thread, which then reads calledOn and events.
        answers.set(std::move(response));
    });
    ASSERT_TRUE(answers.wait());
    EXPECT_EQ(calledOn, worker);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"prepare " + url("/echo"),
                                            "process " + url("/echo") + " 0", "handler echo"}));
    }
    // The request's own cookie wins over the session's of the same name.
    const std::string line = nginx().logLine("GET /echo cookie=");
    EXPECT_NE(line.find("a=own"), std::string::npos) << line;
    EXPECT_NE(line.find("from=session"), std::string::npos) << line;
    EXPECT_EQ(line.find("a=session"), std::string::npos) << line;
}

// The answer comes after the registry is gone or stopped: the handler still
// runs, on the system executor.
TEST_F(CoroutineRequests, HandlerRunsWhenTheRegistryIsGoneOrStopped) {
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        // Each pass needs a fresh registry, since the one before was left destroyed or stopped.
        registry = std::make_shared<AsioContext>(AsioContext::Settings(1));
        HoldingServer server;
        auto performer = AsioHttpRequestPerform::create(registry, context, false);
        ResponseSlot answers;
        performer->perform(requestOf(server.url("/held")), [&](HttpSimpleResponse&& response) {
            answers.set(std::move(response));
        });
        // The request must have reached the server before the registry goes; otherwise the test
        // could end up covering a request that was never sent.
        ASSERT_TRUE(server.waitArrived(1));
        if (destroy)
            registry.reset();
        else
            registry->stop();
        // Released only after the teardown, so the answer cannot arrive while the registry still
        // works.
        server.releaseOne();
        ASSERT_TRUE(answers.wait());
        EXPECT_EQ(answers.at(0).content, "/held");
    }
}

TEST_F(CoroutineRequests, CoroutineGetsTheResponseOnItsOwnThread) {
    auto performer = AsioHttpRequestPerform::create(registry, context, false);
    const std::string closed = "http://127.0.0.1:" + std::to_string(freePort()) + "/";
    runCoroutine([&](boost::asio::yield_context yield) {
        const std::thread::id own = std::this_thread::get_id();
        HttpSimpleResponse echo = performer->performAsync(requestOf(url("/echo")), yield);
        EXPECT_FALSE(echo.error);
        EXPECT_EQ(echo.content, "echo");
        EXPECT_EQ(std::this_thread::get_id(), own);

        HttpSimpleResponse missing = performer->performAsync(requestOf(url("/missing")), yield);
        // An HTTP error status comes back as the error's value, so 404 can be compared directly.
        EXPECT_EQ(missing.error.value(), 404);

        // A failed connection is also returned in the response, and the coroutine resumes on its
        // own thread as it does after a success.
        HttpSimpleResponse refused = performer->performAsync(requestOf(closed), yield);
        EXPECT_TRUE(refused.error);
        EXPECT_EQ(std::this_thread::get_id(), own);
    });
}

TEST_F(CoroutineRequests, CoroutineResumesWhenTheRegistryStopsBeforeTheAnswer) {
    HoldingServer server;
    auto performer = AsioHttpRequestPerform::create(registry, context, false);
    std::thread stopper([&] {
        if (server.waitArrived(1)) registry->stop();
        // Runs even if the request never arrived, so that a held answer does not leave the
        // coroutine suspended.
        server.releaseOne();
    });
    runCoroutine([&](boost::asio::yield_context yield) {
        HttpSimpleResponse response =
            performer->performAsync(requestOf(server.url("/held")), yield);
        EXPECT_FALSE(response.error);
        EXPECT_EQ(response.content, "/held");
    });
    // The thread uses server and registry by reference and must end before they do; destroying a
    // joinable std::thread would also terminate the process.
    stopper.join();
}
