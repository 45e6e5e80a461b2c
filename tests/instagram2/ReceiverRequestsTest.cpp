// The GraphQL requests of the stories, highlights and tagged-posts
// receivers, byte for byte.
#include "corvane/instagram2/receiver_requests.h"

#include "../instagram/TestAddresses.h"
#include "ReceiverTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace i2 = corvane::instagram2;
using corvane::http::HttpHeaders;
using corvane::http::HttpSimpleRequest;
using corvane_test::kAllRelsQuery;
using corvane_test::kRelsContentQuery;
using corvane_test::kTaggedQuery;
using corvane_test::subscription;

namespace {

// Compares the GraphQL requests built for stories, highlights and tagged posts with literal text,
// so a change in key order, escaping or header order fails. A subscription and the settings go
// into a request builder, and the address that comes out is usually split into its query id and
// decoded variables before it is compared. Encoding has a test of its own on the raw address. No
// request is sent. The fixture supplies default settings, which one test replaces to show where
// the query ids and the page size come from.
const std::string kOrigin = "https://www.photos.test";
// The full stop at the end belongs to the value and counts towards the 116 characters checked in
// the last test.
const std::string kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/80.0.3987.163 Safari/537.36.";

// The query id and the decoded variables of a GraphQL URL on the test origin.
corvane_test::GraphQlCall splitUrl(const std::string& url) {
    const std::string prefix = kOrigin + "/graphql/query/?";
    // A wrong address comes back in place of the query id, so the caller's comparison fails and
    // prints it. The compare also copes with an address shorter than the prefix.
    if (url.compare(0, prefix.size(), prefix) != 0) return {"not a GraphQL URL: " + url, ""};
    return corvane_test::graphQlCall(url);
}

// The order matters, as header lists are compared entry by entry. This list must stay below
// kUserAgent: globals in one source file are initialised from top to bottom, and this one copies
// that string.
const HttpHeaders kCommonHeaders = {
    {"Pragma", "no-cache"},
    {"Accept-Language", "en-US"},
    {"Accept-Encoding", "gzip, deflate"},
    {"User-Agent", kUserAgent},
    {"Accept", "*/*"},
    {"Cache-Control", "no-cache"},
    {"X-Requested-With", "XMLHttpRequest"},
};

class ReceiverRequests : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so this object exists before the settings
    // are made and is destroyed after them.
    corvane_test::TestDomainAddresses domain;
    i2::InternalSettingsPtr settings = corvane::instagram::makeDefaultInternalSettigns();
};

TEST_F(ReceiverRequests, EachRequestCarriesItsQueryVariablesAndReferer) {
    // The arguments are type, name, id and, for a location, the slug. The hashtag has no id, so
    // its requests can only be built from its name.
    const auto user = subscription(1, "alice", "123");
    const auto hashtag = subscription(2, "sunset", "");
    const auto location = subscription(3, "12345", "12345", "old-town");
    const auto saved = subscription(4, "alice", "123");
    struct Case {
        const char* what;
        HttpSimpleRequest request;
        std::string queryId;
        // The exact JSON text after decoding, including key order and the escaped slash; two
        // objects with equal content but another order would not match.
        std::string variables;
        std::string referer;
    };
    // The type decides which list is filled: a user's id goes to reel_ids, a hashtag's name to
    // tag_names, a location to location_ids, and saved posts leave them all empty. Highlight packs
    // use the same query with precomposed_overlay true and keep the order of the ids given, here
    // h3, h1, h2. The tagged query leaves out "after" when the cursor is empty. A location without
    // a slug keeps both slashes, as in "/explore/locations/9//".
    const Case cases[] = {
        {"stories of a user", i2::storiesRequest(user, settings), kRelsContentQuery,
         R"({"reel_ids":["123"],"tag_names":[],"location_ids":[],"highlight_reel_ids":[],)"
         R"("precomposed_overlay":false,"show_story_viewer_list":true,)"
         R"("story_viewer_fetch_count":50,"story_viewer_cursor":"",)"
         R"("stories_video_dash_manifest":false})",
         kOrigin + "/alice/"},
        {"stories of a hashtag", i2::storiesRequest(hashtag, settings), kRelsContentQuery,
         R"({"reel_ids":[],"tag_names":["sunset"],"location_ids":[],"highlight_reel_ids":[],)"
         R"("precomposed_overlay":false,"show_story_viewer_list":true,)"
         R"("story_viewer_fetch_count":50,"story_viewer_cursor":"",)"
         R"("stories_video_dash_manifest":false})",
         kOrigin + "/explore/tags/sunset/"},
        {"stories of a location", i2::storiesRequest(location, settings), kRelsContentQuery,
         R"({"reel_ids":[],"tag_names":[],"location_ids":["12345"],"highlight_reel_ids":[],)"
         R"("precomposed_overlay":false,"show_story_viewer_list":true,)"
         R"("story_viewer_fetch_count":50,"story_viewer_cursor":"",)"
         R"("stories_video_dash_manifest":false})",
         kOrigin + "/explore/locations/12345/old-town/"},
        {"stories of saved posts", i2::storiesRequest(saved, settings), kRelsContentQuery,
         R"({"reel_ids":[],"tag_names":[],"location_ids":[],"highlight_reel_ids":[],)"
         R"("precomposed_overlay":false,"show_story_viewer_list":true,)"
         R"("story_viewer_fetch_count":50,"story_viewer_cursor":"",)"
         R"("stories_video_dash_manifest":false})",
         kOrigin + "/"},
        {"highlight list", i2::highlightsInfoRequest(user, settings), kAllRelsQuery,
         R"({"user_id":"123","include_chaining":true,"include_reel":true,)"
         R"("include_suggested_users":false,"include_logged_out_extras":false,)"
         R"("include_highlight_reels":true,"include_related_profiles":false,)"
         R"("include_live_status":false})",
         kOrigin + "/alice/"},
        {"highlight pack", i2::highlightsPackRequest(user, settings, {"h3", "h1", "h2"}),
         kRelsContentQuery,
         R"({"reel_ids":[],"tag_names":[],"location_ids":[],)"
         R"("highlight_reel_ids":["h3","h1","h2"],"precomposed_overlay":true,)"
         R"("show_story_viewer_list":true,"story_viewer_fetch_count":50,)"
         R"("story_viewer_cursor":"","stories_video_dash_manifest":false})",
         kOrigin + "/alice/"},
        {"empty highlight pack", i2::highlightsPackRequest(user, settings, {}), kRelsContentQuery,
         R"({"reel_ids":[],"tag_names":[],"location_ids":[],"highlight_reel_ids":[],)"
         R"("precomposed_overlay":true,"show_story_viewer_list":true,)"
         R"("story_viewer_fetch_count":50,"story_viewer_cursor":"",)"
         R"("stories_video_dash_manifest":false})",
         kOrigin + "/alice/"},
        {"first tagged page", i2::taggedPostsRequest(user, settings, ""), kTaggedQuery,
         R"({"id":"123","first":12})", kOrigin + "/alice/tagged/"},
        {"later tagged page", i2::taggedPostsRequest(user, settings, "QVFD/xyz"), kTaggedQuery,
         R"({"id":"123","first":12,"after":"QVFD\/xyz"})", kOrigin + "/alice/tagged/"},
        {"location without slug", i2::storiesRequest(subscription(3, "9", "9"), settings),
         kRelsContentQuery,
         R"({"reel_ids":[],"tag_names":[],"location_ids":["9"],"highlight_reel_ids":[],)"
         R"("precomposed_overlay":false,"show_story_viewer_list":true,)"
         R"("story_viewer_fetch_count":50,"story_viewer_cursor":"",)"
         R"("stories_video_dash_manifest":false})",
         kOrigin + "/explore/locations/9//"},
    };
    HttpHeaders expectedHeaders = kCommonHeaders;
    // Adds a last slot whose value the loop overwrites for each case, so Referer is also required
    // to come after the common headers.
    expectedHeaders.push_back({"Referer", ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const corvane_test::GraphQlCall url = splitUrl(c.request.url);
        EXPECT_EQ(url.queryId, c.queryId);
        EXPECT_EQ(url.variables, c.variables);
        expectedHeaders.back().second = c.referer;
        EXPECT_EQ(c.request.headers, expectedHeaders);
        EXPECT_EQ(c.request.method, 2);
        EXPECT_EQ(c.request.version, 11);
        // Everything the query needs travels in the address and headers, so a builder must leave
        // both the body and the cookies empty.
        EXPECT_TRUE(c.request.content.empty());
        EXPECT_TRUE(c.request.cookies.empty());
    }
}

TEST_F(ReceiverRequests, TheVariablesAreEncodedWholeAndTheQueryIdIsNot) {
    const HttpSimpleRequest request =
        i2::taggedPostsRequest(subscription(1, "alice", "123"), settings, "a/b c");
    // Traced for the cursor "a/b c": JSON escapes the slash to "a\/b c", then URL encoding turns
    // the backslash into %5C, the slash into %2F and the space into %20, not a plus sign. Quotes,
    // colons, commas and braces are encoded too.
    EXPECT_EQ(request.url, kOrigin + "/graphql/query/?" + kTaggedQuery +
                               "&variables=%7B%22id%22%3A%22123%22%2C%22first%22%3A12%2C"
                               "%22after%22%3A%22a%5C%2Fb%20c%22%7D");
    // The query id is pasted in as it is, so its "=" and "&" still separate parameters; encoding
    // it would break ids that carry their own "query_hash=" key. In the variables the brackets are
    // encoded while "~" stays.
    EXPECT_EQ(i2::graphQlUrl("query_hash=x&y", "[~]"),
              kOrigin + "/graphql/query/?query_hash=x&y&variables=%5B%7E%5D");
}

TEST_F(ReceiverRequests, SettingsReplaceTheQueryIdsAndThePageSize) {
    // Replaces the fixture's defaults for this test only, as each test gets a fresh fixture. The
    // three ids differ, so a builder reading the wrong setting is caught.
    settings = corvane::instagram::makeInternalSettignsFromJson(
        R"({"taggedPostsQuery":"query_hash=t","taggedPostsPageSize":30,)"
        R"("receiveRelsContentQuery":"query_hash=r","receiveAllRelsQuery":"query_hash=a"})");
    const auto user = subscription(1, "alice", "123");
    const corvane_test::GraphQlCall tagged =
        splitUrl(i2::taggedPostsRequest(user, settings, "").url);
    EXPECT_EQ(tagged.queryId, "query_hash=t");
    // The page size of 30 appears as "first", in place of the default 12.
    EXPECT_EQ(tagged.variables, R"({"id":"123","first":30})");
    EXPECT_EQ(splitUrl(i2::storiesRequest(user, settings).url).queryId, "query_hash=r");
    // Highlight packs take their id from the same setting as stories, so changing
    // receiveRelsContentQuery affects both.
    EXPECT_EQ(splitUrl(i2::highlightsPackRequest(user, settings, {"h"}).url).queryId,
              "query_hash=r");
    EXPECT_EQ(splitUrl(i2::highlightsInfoRequest(user, settings).url).queryId, "query_hash=a");
}

TEST_F(ReceiverRequests, CommonHeadersReplaceAPresentHeaderInPlace) {
    HttpSimpleRequest request;
    // "accept" in lower case tests that header names match whatever their case. The other two
    // entries are not common headers and must survive untouched.
    request.headers = {{"X-First", "1"}, {"accept", "text/html"}, {"Cookie", "a=b"}};
    i2::commonHeaders(request);
    const HttpHeaders expected = {
        {"X-First", "1"},
        {"accept", "*/*"},
        {"Cookie", "a=b"},
        {"Pragma", "no-cache"},
        {"Accept-Language", "en-US"},
        {"Accept-Encoding", "gzip, deflate"},
        {"User-Agent", kUserAgent},
        {"Cache-Control", "no-cache"},
        {"X-Requested-With", "XMLHttpRequest"},
    };
    EXPECT_EQ(request.headers, expected);
    EXPECT_EQ(kUserAgent.size(), 116u);
    // Ties the constant to the literal used throughout these tests, so neither can be edited
    // alone.
    EXPECT_EQ(std::string(i2::kReceiverUserAgent), kUserAgent);
}

}  // namespace
