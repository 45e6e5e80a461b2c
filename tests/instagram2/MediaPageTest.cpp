// One media page of a subscription through the GraphQL endpoint of the
// local fake of the service.
#include "corvane/instagram2/parse_subscription_async.h"

#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram2/picloom_core.h"

#include "../instagram/ServicePages.h"
#include "../support/Eventually.h"
#include "OperationTestSupport.h"

#include <gtest/gtest.h>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using corvane_test::graphqlVariables;
using corvane_test::kGraphql;
using corvane_test::Resumption;

namespace {

// One edge with one post named `shortcode`.
std::string edge(const std::string& key, const std::string& shortcode,
                 const std::string& pageInfo) {
    // Returns a bare key and value without outer braces, so that callers can join several edges
    // with commas inside one owner object. The caller supplies pageInfo as finished JSON.
    return "\"" + key + "\":{\"count\":50,\"page_info\":" + pageInfo +
           ",\"edges\":[{\"node\":{\"id\":\"1\",\"shortcode\":\"" + shortcode + "\"}}]}";
}

// Each test first sets the fake's answer and then fetches. The description stays a member because
// one test starts its request by hand instead of through the helper.
class MediaPage : public corvane_test::OperationFixture {
protected:
    // Fetches one page into `result`; a user subscription by default.
    void fetch(i2::ParseResult& result, const std::string& maxId = "", int type = 1,
               const std::string& name = "john", const std::string& id = "42",
               const corvane::Controller::ImplPtr& controller = nullptr) {
        description.query = name;
        description.id = id;
        description.type = type;
        // The page writes into the caller's result and resumes through this callback, so both must
        // outlive the request. The helper therefore returns only after the resumption has been
        // seen.
        Resumption resumption;
        const auto page = i2::ParseSubscriptionAsync::create(core, controller, description, maxId,
                                                             result, resumption.callback());
        // The lambda holds its own copy of the page pointer, which keeps the page alive until the
        // pool has run start().
        startOnPool([page] { page->start(); });
        expectResumedOnPool(resumption);
    }

    void answer(const std::string& body, int status = 200) {
        // Body and status are captured by value because the handler runs after this function has
        // returned. A later call for the same path takes the place of the earlier answer.
        service->handle(kGraphql, [body, status](const FakeRequest&) {
            return FakeResponse::json(body, status);
        });
    }

    i2::SubscripriptionInfo description;
};

TEST_F(MediaPage, PagesOfAUserFollowTheCursor) {
    answer(
        "{\"data\":{\"user\":{" +
        edge("edge_owner_to_timeline_media", "P1", R"({"has_next_page":true,"end_cursor":"c2"})") +
        "}}}");
    i2::ParseResult result;
    // One element already present shows that a fetch appends: the size goes from 1 to 2 here and
    // to 3 after the second page.
    result.elements.resize(1);  // from an earlier page
    fetch(result);
    EXPECT_FALSE(result.failed);
    ASSERT_EQ(result.elements.size(), 2u);
    EXPECT_EQ(result.elements[1].shortcode, "P1");
    EXPECT_TRUE(result.pageInfo.has_next_page);
    EXPECT_FALSE(result.pageInfo.has_previous_page);
    EXPECT_EQ(result.pageInfo.end_cursor, "c2");
    EXPECT_TRUE(result.pageInfo.page_info_received);

    // The last page has no cursor.
    answer("{\"data\":{\"user\":{" +
           edge("edge_owner_to_timeline_media", "P2", R"({"has_next_page":false})") + "}}}");
    // The same result object is reused, so the old cursor "c2" must be cleared by a page that
    // brings none; otherwise a caller could ask for the same page again.
    fetch(result, "c2");
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(result.pageInfo.has_next_page);
    EXPECT_EQ(result.pageInfo.end_cursor, "");
    EXPECT_TRUE(result.pageInfo.page_info_received);
    EXPECT_EQ(result.elements.size(), 3u);

    const auto requests = service->requests(kGraphql);
    ASSERT_EQ(requests.size(), 2u);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // variables that follow are compared separately.
    EXPECT_EQ(
        requests[0].target.rfind(
            "/graphql/query/?" + core->internalSettings()->userPostsQuery() + "&variables=", 0),
        0u)
        << requests[0].target;
    // The first request carries no "after" key at all, rather than an empty one; the second passes
    // on the cursor it was given.
    EXPECT_EQ(graphqlVariables(requests[0].target), R"({"id":"42","first":12})");
    EXPECT_EQ(graphqlVariables(requests[1].target), R"({"id":"42","first":12,"after":"c2"})");
    EXPECT_EQ(requests[0].header("Referer"), "https://www.photos.test/john/");
    EXPECT_EQ(requests[0].header("X-Requested-With"), "XMLHttpRequest");
}

TEST_F(MediaPage, EachTypeAsksForItsPageAndReadsItsEdge) {
    const std::string paging = R"({"has_next_page":true,"end_cursor":"n"})";
    // One answer holds the edges of all four types, each with its own shortcode, so the shortcode
    // that arrives tells which edge was read. The owner key "all" shows that its name does not
    // matter.
    answer("{\"data\":{\"all\":{" + edge("edge_owner_to_timeline_media", "U", paging) + "," +
           edge("edge_hashtag_to_media", "H", paging) + "," +
           edge("edge_location_to_media", "L", paging) + "," +
           edge("edge_saved_media", "S", paging) + "}}}");
    struct Case {
        int type;
        const char* name;
        const char* id;
        const char* variables;
        const char* referer;
        const char* shortcode;
    };
    // Types 1 and 4 send the same variables and differ in the Referer and in the edge they read.
    // Type 2 passes its id as tag_name instead of id.
    const Case cases[] = {
        {1, "john", "42", R"({"id":"42","first":12})", "/john/", "U"},
        // A quarter of the tags page size.
        {2, "sunset", "sunset", R"({"tag_name":"sunset","first":6})", "/explore/tags/sunset/", "H"},
        {3, "777", "777", R"({"id":"777","first":24})", "/explore/locations/777/", "L"},
        {4, "john", "42", R"({"id":"42","first":12})", "/", "S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Clearing the log lets each round expect exactly one request, whatever the rounds before
        // it sent.
        service->clearLog();
        i2::ParseResult result;
        fetch(result, "", c.type, c.name, c.id);
        EXPECT_FALSE(result.failed);
        ASSERT_EQ(result.elements.size(), 1u);
        EXPECT_EQ(result.elements[0].shortcode, c.shortcode);
        const auto requests = service->requests(kGraphql);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(graphqlVariables(requests[0].target), c.variables);
        EXPECT_EQ(requests[0].header("Referer"),
                  std::string("https://www.photos.test") + c.referer);
    }
}

TEST_F(MediaPage, WithoutARequestThePageFailsAndStillCallsBack) {
    struct Case {
        int type;
        const char* id;
    };
    // Valid types run from 1 to 4, so 0, 5 and -1 lie outside; the last case has a valid type but
    // no id to ask for.
    const Case cases[] = {{0, "42"}, {5, "42"}, {-1, "42"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        i2::ParseResult result;
        result.elements.resize(2);
        result.pageInfo.end_cursor = "kept";
        // The helper itself checks the callback: it waits for the resumption, so a page that
        // failed silently would be noticed here.
        fetch(result, "", c.type, "john", c.id);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.elements.size(), 2u);
        // Only the failed flag changes; elements and cursor from earlier pages must survive a
        // request that was never sent.
        EXPECT_EQ(result.pageInfo.end_cursor, "kept");
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(MediaPage, UnreadablePagesFailAndKeepTheirText) {
    // This is valid JSON that lacks the wanted edge, while the next text breaks off in the middle
    // of a key. The two fail at different points and leave the page info in different states.
    const std::string unreadable = R"({"data":{"user":{"id":"42","private-marker":true}}})";
    const std::string malformed = R"({"data":{"user":{"edge_owner_to_timeline_media":{"coun)";
    // Short posts by the thousand: each would cost a kilobyte read.
    std::string crowded = corvane_test::pageHead;
    // The bound is inclusive, so the page holds maxPagePosts + 1 posts, one more than is accepted.
    for (std::size_t i = 0; i <= i2::ParseSubscriptionAsync::maxPagePosts; ++i)
        crowded +=
            (i ? R"(,{"node":{"id":")" : R"({"node":{"id":")") + std::to_string(i) + R"("}})";
    crowded += corvane_test::pageTail;
    struct Case {
        const char* what;
        std::string body;
        bool logged;
        // True where the text parses but has no edge: the old cursor is then replaced by an empty
        // one. In the other cases it stays as it was.
        bool pageRewritten;
    };
    const Case cases[] = {
        {"empty answer", "", false, false},
        {"no edge of the type", unreadable, true, true},
        {"malformed", malformed, true, false},
        {"more posts than a page holds", crowded, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.body);
        i2::ParseResult result;
        result.elements.resize(1);
        result.pageInfo.end_cursor = "before";
        result.pageInfo.page_info_received = true;
        // The log grows over all rounds, so each round looks only at the text written after this
        // offset.
        const std::size_t logBefore = logText().size();
        fetch(result);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.elements.size(), 1u);
        EXPECT_EQ(result.responseText, c.logged ? c.body : "");
        EXPECT_EQ(result.pageInfo.end_cursor, c.pageRewritten ? "" : "before");
        // The flag starts as true. An empty answer leaves it alone, while the logged cases reset
        // it, even those that keep the old cursor.
        EXPECT_EQ(result.pageInfo.page_info_received, !c.logged);
        const std::string written = logText().substr(logBefore);
        const std::size_t line = written.find("[ParseSubscriptionAsyncBase]: can't parse response");
        if (!c.logged) {
            EXPECT_EQ(line, std::string::npos) << written;
            continue;
        }
        EXPECT_NE(line, std::string::npos) << written;
        // The log gives the size of the answer in place of its content, and the two searches below
        // look for pieces of that content.
        EXPECT_NE(written.find("length: " + std::to_string(c.body.size())), std::string::npos)
            << written;
        // The answer itself stays out of the log.
        EXPECT_EQ(written.find("edge_owner_to_timeline_media\":{\"coun"), std::string::npos);
        EXPECT_EQ(written.find("private-marker"), std::string::npos);
    }
}

TEST_F(MediaPage, AnErrorOrAStopFailsThePage) {
    // The body is a readable page, so the failure can come only from the status 500.
    answer("{\"data\":{\"user\":{" +
               edge("edge_owner_to_timeline_media", "P1", R"({"has_next_page":true})") + "}}}",
           500);
    i2::ParseResult failed;
    fetch(failed);
    EXPECT_TRUE(failed.failed);
    EXPECT_TRUE(failed.elements.empty());

    const auto controller = corvane::Controller::make_impl();
    // The stop happens while the request is being answered, so a complete and valid page reaches a
    // controller that has already stopped. Its post must not be added, yet the caller is still
    // resumed.
    service->handle(kGraphql, [controller](const FakeRequest&) {
        controller->stop();
        return FakeResponse::json(
            "{\"data\":{\"user\":{" +
            edge("edge_owner_to_timeline_media", "P1", R"({"has_next_page":true})") + "}}}");
    });
    i2::ParseResult stopped;
    fetch(stopped, "", 1, "john", "42", controller);
    EXPECT_TRUE(stopped.failed);
    EXPECT_TRUE(stopped.elements.empty());
    EXPECT_FALSE(stopped.pageInfo.page_info_received);
}

// Elements without id are dropped as the page is read, with one log line
// for all of them; a shutdown during the read of a large page ends the read
// instead of waiting for it.
TEST_F(MediaPage, ElementsWithoutIdAreCountedAndAShutdownEndsTheRead) {
    // Three nodes, of which one has an id: one element arrives and the log counts 2 skipped.
    answer(corvane_test::pageHead + std::string(R"({"node":{"id":"7"}},{"node":{}},{"node":{}})") +
           corvane_test::pageTail);
    i2::ParseResult result;
    fetch(result);
    ASSERT_EQ(result.elements.size(), 1u);
    EXPECT_EQ(result.elements[0].id, "7");
    std::string written = logText();
    EXPECT_NE(written.find("elements without id skipped: 2,"), std::string::npos) << written;

    // The loop fills the page to 15 MiB, or 15,728,640 bytes. At 12 characters for each empty node
    // that is about 1.3 million nodes, enough for the shutdown to arrive while they are being
    // read.
    std::string page = corvane_test::pageHead;
    while (page.size() < (15u << 20)) page += R"({"node":{}},)";
    // The last node goes without a comma, which keeps the page valid JSON.
    page += R"({"node":{}})";
    page += corvane_test::pageTail;
    answer(page);
    // The fetch helper cannot be used here, because it waits for a resumption that must not come
    // in this test.
    description.query = "large";
    description.id = "42";
    description.type = 1;
    i2::ParseResult large;
    Resumption resumption;
    const auto request = i2::ParseSubscriptionAsync::create(core, nullptr, description, "", large,
                                                            resumption.callback());
    startOnPool([request] { request->start(); });
    // This log line marks the start of the read. Shutting down before it appears would test an
    // interrupted transfer instead.
    const std::string reading = "reading a page of " + std::to_string(page.size());
    // The page crosses the service's TLS and its proxy in this process: under
    // ThreadSanitizer on a loaded machine that alone has taken over a minute.
    ASSERT_TRUE(corvane_test::eventually(
        [&] { return logText().find(reading) != std::string::npos; }, std::chrono::minutes(4)));
    core->shutdown();
    // The read ended without its result, and nothing resumes the caller.
    written = logText();
    // The search starts at the large page's own line, because the small page above has already
    // logged its skipped elements.
    EXPECT_EQ(written.find("elements without id skipped", written.find(reading)), std::string::npos)
        << written.substr(written.find(reading));
    EXPECT_EQ(resumption.calls(), 0);
}

}  // namespace
