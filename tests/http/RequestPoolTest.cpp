#include "../support/HostilePeer.h"
#include "DownloadTestSupport.h"
#include "RequestTestSupport.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/requests_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpRequestsPool;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

HttpRequestsPool::Callback into(ResponseSlot& slot) {
    return [&slot](const HttpSimpleResponse& response) { slot.set(response); };
}

std::vector<std::string> numbered(std::size_t from, std::size_t to) {
    std::vector<std::string> paths;
    for (std::size_t i = from; i < to; ++i) paths.push_back("/" + std::to_string(i));
    return paths;
}

class RequestPool : public ::testing::Test {
protected:
    HttpApplicationContext context{{}};
};

}  // namespace

TEST_F(RequestPool, AtMostLimitRequestsRunAndTheRestStartInCallOrder) {
    HoldingServer server;
    Nginx nginx("    location = /missing { return 404 'not here'; }\n");
    ResponseSlot answers;
    HttpRequestsPool pool(context, 20);
    for (std::size_t i = 0; i < 25; ++i)
        pool.performRequest(requestOf(server.url("/" + std::to_string(i))), true, into(answers));
    // The first 20 start at once and race to the server.
    ASSERT_TRUE(server.waitArrived(20));
    std::vector<std::string> first = server.paths();
    std::sort(first.begin(), first.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(1)) < std::stoi(b.substr(1));
    });
    EXPECT_EQ(first, numbered(0, 20));

    // A synchronous caller does not wait for a slot.
    ResponseSlot direct;
    pool.performRequest(requestOf(nginx.url("/missing")), false, into(direct));
    ASSERT_EQ(direct.count(), 1u);
    EXPECT_EQ(direct.at(0).error,
              boost::system::error_code(404, corvane::http::detail::httpCategory()));
    EXPECT_FALSE(direct.at(0).httpError);

    for (std::size_t released = 1; released <= 5; ++released) {
        server.releaseOne();
        ASSERT_TRUE(server.waitArrived(20 + released));
        const std::vector<std::string> paths = server.paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + 20, paths.end()),
                  numbered(20, 20 + released));
        ASSERT_TRUE(answers.wait(released));
    }
    for (int i = 0; i < 20; ++i) server.releaseOne();
    ASSERT_TRUE(answers.wait(25));
    EXPECT_EQ(server.paths().size(), 25u);
    EXPECT_EQ(answers.at(0).content, server.paths()[0]);
    EXPECT_EQ(answers.at(0).error, boost::system::error_code());
    ASSERT_TRUE(answers.at(0).httpError);
}

TEST_F(RequestPool, RequestsThatCannotStartOrHaveNoCallbackGiveTheirSlotBack) {
    Nginx nginx;
    HttpRequestsPool pool(context, 1);
    ResponseSlot refused;
    ResponseSlot last;
    HttpSimpleRequest bad = requestOf(nginx.url("/echo"));
    bad.headers.emplace_back("Connection", "close");
    pool.performRequest(bad, true, into(refused));
    pool.performRequest(requestOf(nginx.url("/echo?silent")), true);
    pool.performRequest(requestOf(nginx.url("/echo?last")), true, into(last));
    ASSERT_TRUE(refused.wait());
    EXPECT_TRUE(refused.at(0).error);
    EXPECT_EQ(refused.at(0).url, bad.url);
    ASSERT_TRUE(last.wait());
    EXPECT_EQ(last.at(0).content, "echo");
    EXPECT_NE(nginx.logLine("/echo?silent"), "");
}

// Destruction waits for nothing on the network: the running transfers are
// cancelled (the stalled peer sees them go), the queued ones never start,
// and no callback comes, then or later.
TEST(RequestPoolDestruction, CancelsTheRunningDropsTheQueuedAndAnswersNothing) {
    HostilePeer peer;
    ResponseSlot answers;
    auto context =
        std::make_unique<HttpApplicationContext>(HttpApplicationContext::ExceptionHandler());
    auto pool = std::make_unique<HttpRequestsPool>(*context, 2);
    for (std::size_t i = 0; i < 5; ++i)
        pool->performRequest(requestOf(peer.url("/stall?n=" + std::to_string(i))), true,
                             into(answers));
    // Two transfers hang in their bodies, and the worker waits for a slot.
    ASSERT_TRUE(waitFor([&] { return peer.stallsLeft() == 0 && peer.requests().size() == 2; }));
    auto destroyed = std::async(std::launch::async, [&] { pool.reset(); });
    ASSERT_EQ(destroyed.wait_for(kRequestWaitBound), std::future_status::ready);
    EXPECT_TRUE(waitFor([&] { return peer.stallsLeft() == 2; }));
    // With the context's threads gone, every transfer that started has ended.
    context.reset();
    EXPECT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(answers.count(), 0u);
}

// A callback that is running when another thread destroys the pool is
// waited for: it sees the destruction begin (a stalled transfer of the pool
// is cancelled), and the destruction returns only after it.
TEST(RequestPoolDestruction, WaitsForACallbackRunningOnTheIoThread) {
    Nginx nginx;
    HostilePeer peer;
    HttpApplicationContext context{{}};
    auto pool = std::make_unique<HttpRequestsPool>(context, 2);
    pool->performRequest(requestOf(peer.url("/stall")), true);
    ASSERT_TRUE(waitFor([&] { return peer.requests().size() == 1; }));
    Signal entered;
    std::atomic<bool> returned{false};
    pool->performRequest(requestOf(nginx.url("/echo")), true, [&](const HttpSimpleResponse&) {
        entered.set();
        waitFor([&] { return peer.stallsLeft() == 1; });
        returned = true;
    });
    ASSERT_TRUE(entered.wait());
    pool.reset();
    EXPECT_TRUE(returned);
    EXPECT_EQ(peer.stallsLeft(), 1u);
}

// The last reference to a full pool dropped in a callback, on the I/O
// thread that alone frees its slots: the callback returns, and the context
// goes on serving.
TEST(RequestPoolDestruction, ACallbackThatDropsAFullPoolReturnsAndTheContextGoesOn) {
    HoldingServer holding;
    HostilePeer peer;
    Nginx nginx;
    HttpApplicationContext context{{}};
    auto holder = std::make_shared<std::shared_ptr<HttpRequestsPool>>(
        std::make_shared<HttpRequestsPool>(context, 1));
    auto dropped = std::make_shared<Signal>();
    // Once the next request holds the slot (its transfer runs on a thread
    // of its own), the worker waits with the last one for a slot.
    (*holder)->performRequest(requestOf(holding.url("/first")), true,
                              [holder, dropped, &peer](const HttpSimpleResponse&) {
                                  waitFor([&] { return peer.requests().size() == 1; });
                                  holder->reset();
                                  dropped->set();
                              });
    // Behind the one slot: the next takes it, the last waits for it.
    for (int i = 0; i < 2; ++i)
        (*holder)->performRequest(requestOf(peer.url("/stall?n=" + std::to_string(i))), true);
    ASSERT_TRUE(holding.waitArrived(1));
    holding.releaseOne();
    ASSERT_TRUE(dropped->wait());

    ResponseSlot next;
    HttpRequestsPool other(context, 1);
    other.performRequest(requestOf(nginx.url("/echo?next")), true, into(next));
    ASSERT_TRUE(next.wait());
    EXPECT_EQ(next.at(0).content, "echo");
}

TEST_F(RequestPool, RequestsPostedFromSeveralThreadsAllComplete) {
    Nginx nginx;
    HttpRequestsPool pool(context, 3);
    ResponseSlot answers;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                const auto url = nginx.url("/echo?t" + std::to_string(t) + "-" + std::to_string(i));
                pool.performRequest(requestOf(url), i % 2 == 0, into(answers));
            }
        });
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(answers.wait(32));
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(answers.at(i).content, "echo");
}

// Transfers run on threads of their own, but answer on the context's I/O
// thread, and those still on their way when the context ends are dropped
// with it: no callback comes after the context is gone.
TEST(RequestPoolThreads, AnswersComeOnTheContextThreadAndEndWithTheContext) {
    HoldingServer server;
    ResponseSlot answers;
    std::atomic<int> offThread{0};
    auto context =
        std::make_unique<HttpApplicationContext>(HttpApplicationContext::ExceptionHandler());
    std::promise<std::thread::id> ioThreadId;
    boost::asio::post(context->ioContext(),
                      [&] { ioThreadId.set_value(std::this_thread::get_id()); });
    const std::thread::id ioThread = ioThreadId.get_future().get();
    {
        HttpRequestsPool pool(*context, 4);
        for (int i = 0; i < 3; ++i)
            pool.performRequest(requestOf(server.url("/" + std::to_string(i))), true,
                                [&](const HttpSimpleResponse& response) {
                                    if (std::this_thread::get_id() != ioThread) ++offThread;
                                    answers.set(response);
                                });
        ASSERT_TRUE(server.waitArrived(3));
        server.releaseOne();
        ASSERT_TRUE(answers.wait(1));
    }
    context.reset();
    const std::size_t answered = answers.count();
    for (int i = 0; i < 2; ++i) server.releaseOne();
    EXPECT_EQ(answered, 1u);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(answers.count(), answered);
}
