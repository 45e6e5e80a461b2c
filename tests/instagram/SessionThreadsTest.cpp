// One service session used by requests on two threads at once.
#include "ServiceTestClient.h"
#include "corvane/instagram/instagram_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using corvane_test::FakePhotoService;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using namespace corvane::instagram;

namespace {

// Each thread sends four pairs of a page request and a POST through the same client and session.
// How the threads interleave is not fixed, so the checks at the end hold for any order and never
// name a particular page number.
TEST(SessionThreads, RequestsFromTwoThreadsShareTheSession) {
    FakePhotoService service;
    std::atomic<int> served{0};
    service.handle("/", [&](const FakeRequest&) {
        // Taken once per answer, so the hash, token and claim of one page share a number: the
        // first page carries h1, t1 and c1.
        const int n = ++served;
        return FakeResponse::html("<script>{\"rollout_hash\":\"h" + std::to_string(n) +
                                  "\"}</script>")
            .cookie("csrftoken", "t" + std::to_string(n))
            .header("x-ig-set-www-claim", "c" + std::to_string(n));
    });
    service.handle("/post/",
                   [](const FakeRequest&) { return FakeResponse::json("{\"status\":\"ok\"}"); });

    std::atomic<int> statusOk{0};
    auto session = InstagramSession::create(std::make_shared<corvane::http::cookie_store>(), {}, {},
                                            {}, [&] { ++statusOk; });
    corvane_test::ServiceTestClient client(service);
    const int perThread = 4;
    auto run = [&] {
        for (int i = 0; i < perThread; ++i) {
            corvane::http::HttpSimpleRequest page;
            page.url = "https://www.photos.test/";
            EXPECT_FALSE(client.send(session, page).error);
            corvane::http::HttpSimpleRequest post;
            post.url = "https://www.photos.test/post/";
            post.method = 4;
            post.content = "a=1";
            EXPECT_FALSE(client.send(session, post).error);
        }
    };
    std::thread other(run);
    // The main thread runs the same loop while the other is active. Joining before the checks
    // makes sure that no request is still changing the counter or the service's records.
    run();
    other.join();

    // The callback is expected once per POST, whose answer has the status "ok", and not for the
    // HTML pages: 2 threads times 4 rounds gives 8 out of 16 responses.
    EXPECT_EQ(statusOk, 2 * perThread);
    const auto posts = service.requests("/post/");
    ASSERT_EQ(posts.size(), 2u * perThread);
    for (const auto& post : posts) {
        // Each POST carries a hash, a claim and a token that some page set.
        EXPECT_EQ(post.header("X-Instagram-Ajax").substr(0, 1), "h");
        EXPECT_EQ(post.header("x-ig-www-claim").substr(0, 1), "c");
        // Which page set the token is open, but header and cookie of one request must agree. A
        // token replaced by the other thread between filling the two would show up here.
        EXPECT_EQ(post.header("x-csrftoken"), post.cookies.at("csrftoken"));
    }
}

}  // namespace
