// Resolving what a user typed into a subscription name and type, against
// the local fake of the service for post and foreign-page addresses.
#include "corvane/instagram2/parse_query_async.h"

#include "OperationTestSupport.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using corvane_test::Resumption;

namespace {

// Runs query resolution from start to finish: a typed text goes into an operation started on the
// working pool, and the test reads the name, type, code and any post back from its own records.
// Texts with or without a prefix, and most service addresses, are settled from the text alone. A
// post address or a page on another host of the domain costs one request to the fake service. The
// operation is given the addresses of the records, so a test checks them only after the resumption
// has been seen.
const char* const kPostAnswer =
    R"({"graphql":{"shortcode_media":{"__typename":"GraphImage","id":"123","shortcode":"ABC",)"
    R"("display_url":"https://cdn.photos.test/abc.jpg","owner":{"id":"456","username":"alice"}}}})";

class QueryResolution : public corvane_test::OperationFixture {
protected:
    // The operation is given pointers to `info` and `result`, so an Outcome must outlive the run
    // that fills it. Callers therefore create it on their own stack before calling resolve.
    struct Outcome {
        i2::SubscripriptionInfo info;
        i2::ParseResult result;
        Resumption resumption;
    };

    // Resolves `query` on the working pool with fresh records.
    void resolve(const std::string& query, Outcome& outcome,
                 const corvane::Controller::ImplPtr& controller = nullptr) {
        const auto operation = boost::make_shared<i2::ParseQueryAsync>(
            core, controller, query, &outcome.info, &outcome.result, outcome.resumption.callback());
        // The lambda holds its own shared pointer, so the operation stays alive until the pool has
        // called start, whatever happens to the local one.
        startOnPool([operation] { operation->start(); });
        // A fatal failure inside a helper returns only from that helper. This wrapper makes
        // resolve return too, and the callers wrap resolve the same way so that a test does not go
        // on to read unfilled records.
        ASSERT_NO_FATAL_FAILURE(expectResumedOnPool(outcome.resumption));
    }
};

TEST(PostAddress, TheShortcodeIsReadOnTheServiceHostOnly) {
    corvane_test::TestDomainAddresses domain;
    struct Case {
        const char* url;
        const char* shortcode;
    };
    // The code ends at the next slash, so "/p/B-x_9/?utm=1" gives "B-x_9" without the query
    // string. An address with nothing after "/p/", with another path or on another host gives an
    // empty string.
    const Case cases[] = {
        {"https://www.photos.test/p/ABC/", "ABC"},
        {"https://www.photos.test/p/B-x_9/?utm=1", "B-x_9"},
        {"https://www.photos.test/p/", ""},
        {"https://www.photos.test/alice/", ""},
        {"https://other.test/p/ABC/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(i2::shortcodeFromPostUrl(c.url), c.shortcode) << c.url;
}

TEST_F(QueryResolution, TypedTextsAndAddressesResolveToANameAndAType) {
    service->handle("/p/ABC/", [](const FakeRequest&) { return FakeResponse::json(kPostAnswer); });
    // The canonical link points at a tag page, so the downloaded page resolves as if that address
    // had been typed: name "dogs", type 2.
    service->handle("/canonical/", [](const FakeRequest&) {
        return FakeResponse::html(
            "<html><head>\n <link rel=\"canonical\" "
            "href=\"https://www.photos.test/explore/tags/dogs/\" />\n</head></html>");
    });
    // This page downloads well but has no canonical link, which gives code 3 rather than the code
    // 2 of a failed download.
    service->handle("/plain/", [](const FakeRequest&) {
        return FakeResponse::html("<html><head><title>nothing</title></head></html>");
    });

    struct Case {
        const char* query;
        const char* name;
        // In the cases 1 is a user, 2 a hashtag, 3 a location and 4 saved posts; 0 is left when
        // the download fails.
        int type;
        // 0 means resolved, 1 an empty name, 2 a failed download and 3 a page that names nothing.
        int code;
        bool withPost;
        int error;  // the error value of a failed download
    };
    // For example " #sunset \t" loses its outer blanks, then "#" selects type 2 and leaves
    // "sunset". A lone "#" still sets type 2, but the empty name makes it code 1.
    const Case cases[] = {
        {" #sunset \t", "sunset", 2, 0, false, 0},
        {"loc:12345", "12345", 3, 0, false, 0},
        {"saved:alice", "alice", 4, 0, false, 0},
        {"@alice", "alice", 1, 0, false, 0},
        {"alice\r\n", "alice", 1, 0, false, 0},
        {"#", "", 2, 1, false, 0},
        {"saved:", "", 4, 1, false, 0},
        // No scheme and not the service's domain: a user name as typed.
        {"example.org/p/ABC", "example.org/p/ABC", 1, 0, false, 0},
        {"https://www.photos.test/bob/", "bob", 1, 0, false, 0},
        {"https://photos.test/explore/tags/cats/", "cats", 2, 0, false, 0},
        {"www.photos.test/explore/locations/777/park/", "777", 3, 0, false, 0},
        {"https://www.photos.test/p/ABC/", "alice", 1, 0, true, 0},
        {"www.photos.test/p/ABC", "alice", 1, 0, true, 0},
        {"https://other.photos.test/canonical/", "dogs", 2, 0, false, 0},
        {"https://other.photos.test/plain/", "", 1, 3, false, 0},
        {"https://other.photos.test/missing/", "", 0, 2, false, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Outcome outcome;
        // Neither value is a valid outcome of any case, so a field that the operation fails to
        // reset or set shows up, also on the failing paths.
        outcome.info.query = "stale";
        outcome.info.type = 9;
        ASSERT_NO_FATAL_FAILURE(resolve(c.query, outcome));
        EXPECT_EQ(outcome.info.query, c.name);
        EXPECT_EQ(outcome.info.type, c.type);
        EXPECT_EQ(outcome.result.code, c.code);
        EXPECT_EQ(outcome.result.failed, c.code != 0);
        EXPECT_EQ(outcome.result.error.value(), c.error);
        if (c.withPost) {
            ASSERT_EQ(outcome.result.elements.size(), 1u);
            const auto& post = outcome.result.elements[0];
            EXPECT_EQ(post.shortcode, "ABC");
            EXPECT_EQ(post.id, "123_456");
            EXPECT_EQ(post.owner_username, "alice");
            // Asked to fill the thumbnail from the display address.
            EXPECT_EQ(post.thumbnail_src, "https://cdn.photos.test/abc.jpg");
        } else {
            EXPECT_TRUE(outcome.result.elements.empty());
        }
    }

    const auto posts = service->requests("/p/ABC/");
    // Two cases ask for this post, one with scheme and final slash and one with neither; both must
    // end in the same request target.
    ASSERT_EQ(posts.size(), 2u);
    for (const FakeRequest& request : posts) EXPECT_EQ(request.target, "/p/ABC/?__a=1");
    const auto pages = service->requests("/canonical/");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].header("Accept-Language"), "en-US");
    EXPECT_FALSE(pages[0].hasHeader("Referer"));
    // Typed names and service addresses are resolved without a request.
    EXPECT_EQ(service->requests().size(), 5u);
}

// The controller is stopped before the operation starts. The callback must still arrive, because
// resolve waits for it, but no request goes out, and the missing post ends as code 1 with an empty
// name.
TEST_F(QueryResolution, AStoppedPostRefreshLeavesTheQueryUnresolved) {
    const auto controller = corvane::Controller::make_impl();
    controller->stop();
    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(resolve("https://www.photos.test/p/ABC/", outcome, controller));
    EXPECT_EQ(outcome.info.query, "");
    EXPECT_EQ(outcome.result.code, 1);
    EXPECT_TRUE(outcome.result.failed);
    EXPECT_TRUE(outcome.result.elements.empty());
    EXPECT_TRUE(service->requests().empty());
}

}  // namespace
