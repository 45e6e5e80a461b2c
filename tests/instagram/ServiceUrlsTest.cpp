/*
 * Checks the helpers that build and read the service's web addresses, tidy a typed user name, find
 * a page's subject in its HTML and collect regex groups. Most tests are tables: a local Case array
 * pairs inputs with expected results, and the loop streams the input into the failure message so
 * that a failing row can be told apart. Several tables spell out instagram.com, so they need the
 * process-wide service addresses to name that host when they run. The ServiceAddresses test swaps
 * that shared state for its own duration and expects the same functions to follow it.
 */
#include "corvane/instagram/service_urls.h"

#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/wregex_search.h"
#include "corvane/regex.h"

#include "../support/LogCapture.h"
#include "TestAddresses.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corvane::instagram2;

// Expected texts start from the configured web origin, not a literal, so this table holds for
// whichever host is set. The type chooses the shape of the path, and a type that has no page, here
// 0 and 5, gives an empty string instead of falling back to the user page.
TEST(SiteUrlForSubscription, PageByType) {
    const std::string origin = corvane::instagram::serviceAddresses().webOrigin;
    struct Case {
        int type;
        std::string expected;
    };
    const Case cases[] = {
        {SubscriptionUser, origin + "/jane/"},
        {SubscriptionHashtag, origin + "/explore/tags/jane/"},
        {SubscriptionLocation, origin + "/explore/locations/jane/"},
        {SubscriptionSaved, origin + "/jane/saved/"},
        {0, ""},
        {5, ""},
    };
    for (const Case& c : cases) {
        SubscriptionRef subscription;
        subscription.type = c.type;
        subscription.query = "jane";
        // Differs from the query only in its capital, so an address built from the display name
        // would fail the comparison.
        subscription.displayName = "Jane";
        EXPECT_EQ(siteUrlForSubscription(subscription), c.expected) << c.type;
    }
}

TEST(StripSiteUrl, RecognisesTheServiceHost) {
    struct Case {
        const char* text;
        bool accepted;
        const char* path;
    };
    const Case cases[] = {
        {"instagram.com", true, "/"},
        {"instagram.com/Some.User", true, "/Some.User/"},
        {"www.instagram.com/jane/", true, "/jane/"},
        {"INSTAGRAM.COM/jane", true, "/jane/"},
        {"WWW.Instagram.Com/jane", true, "/jane/"},
        {"http://instagram.com/jane", true, "/jane/"},
        {"HTTPS://www.instagram.com/jane?hl=en#top", true, "/jane/"},
        {"https://instagram.com:443/a/b", true, "/a/b/"},
        {"https://instagram.com/", true, "/"},
        {"m.instagram.com/jane", false, ""},
        {"www.www.instagram.com/jane", false, ""},
        {"instagram.com.evil.test/jane", false, ""},
        {"example.com/instagram.com/jane", false, ""},
        {"https:///jane", false, ""},
        {"", false, ""},
        {"insta gram.com", false, ""},
    };
    for (const Case& c : cases) {
        // The marker text proves that a refused address leaves the output argument as it was; the
        // path column of such rows is not used.
        std::string path = "untouched";
        EXPECT_EQ(stripSiteUrl(c.text, path), c.accepted) << c.text;
        EXPECT_EQ(path, c.accepted ? c.path : "untouched") << c.text;
    }
}

// Every address goes through all three classifiers, so a row also checks that the other two stay
// empty. A lone "explore" is a user name, while "/p/B1x2y3/" with its two segments is no user. A
// tag must be the last segment, so "tags/sunset/top/" gives nothing, but a location id may be
// followed by more segments. Percent escapes are returned undecoded.
TEST(PathClassifiers, UserTagAndLocationPages) {
    struct Case {
        const char* text;
        const char* user;
        const char* tag;
        const char* location;
    };
    const Case cases[] = {
        {"instagram.com/jane/", "jane", "", ""},
        {"https://www.instagram.com/jane", "jane", "", ""},
        {"instagram.com/explore", "explore", "", ""},
        {"instagram.com/", "", "", ""},
        {"instagram.com/p/B1x2y3/", "", "", ""},
        {"instagram.com/explore/tags/sunset/", "", "sunset", ""},
        {"instagram.com/EXPLORE/Tags/sunset", "", "sunset", ""},
        {"instagram.com/explore/tags/%23caf%C3%A9/", "", "%23caf%C3%A9", ""},
        {"instagram.com/explore/tags/sunset/top/", "", "", ""},
        {"instagram.com/explore/tags/", "", "", ""},
        {"instagram.com/explore/locations/123/", "", "", "123"},
        {"instagram.com/explore/locations/123/paris-france/", "", "", "123"},
        {"instagram.com/explore/Locations/123/paris/x/", "", "", "123"},
        {"instagram.com/explore/locations/", "", "", ""},
        {"example.com/jane/", "", "", ""},
        {"example.com/explore/tags/sunset/", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseUserUrl(c.text), c.user) << c.text;
        EXPECT_EQ(parseTagUrl(c.text), c.tag) << c.text;
        EXPECT_EQ(parseLocationUrl(c.text), c.location) << c.text;
    }
}

// The two ends are treated differently. In front, blanks and "@" go in any mix, while at the end
// only blanks go, so "jane@" keeps its sign. A vertical tab is trimmed at the end but kept in
// front, and blanks inside the name stay.
TEST(TrimUserQuery, CleansATypedName) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"@@ jane \n", "jane"}, {"jane@", "jane@"}, {"\t\r\n@jane\v\f", "jane"}, {"ja ne", "ja ne"},
        {"@@ \n", ""},          {"", ""},           {"\vjane", "\vjane"},
    };
    for (const Case& c : cases) EXPECT_EQ(trimUserQuery(c.text), c.expected) << c.text;
}

// A marker that points to another host does not end the search: with og:url on example.com, the
// app link after it still supplies "carl". The "instagramXcom" row makes sure that the dot of the
// host name is matched literally and not as a regex wildcard.
TEST(UserNameFromHtml, HeadMarkers) {
    struct Case {
        std::string html;
        std::string name;
        int type;
    };
    const Case cases[] = {
        {R"(<head> <link rel="canonical" href="https://www.instagram.com/jane/" />)", "jane",
         SubscriptionUser},
        {R"(x <link  rel = "canonical"  href="http://instagram.com/explore/tags/sunset/">)",
         "sunset", SubscriptionHashtag},
        {R"( <link rel="canonical" href="https://www.instagram.com/explore/locations/123/">)",
         "123", SubscriptionLocation},
        // No blank before the link: only the later markers count.
        {R"(<link rel="canonical" href="https://www.instagram.com/jane/">)", "", SubscriptionUser},
        {R"(<meta property="og:url" content="https://www.instagram.com/bob/" />)", "bob",
         SubscriptionUser},
        {R"(<meta property="al:ios:url" content="instagram://user?username=carl" />)", "carl",
         SubscriptionUser},
        {R"(<meta property="og:url" content="https://example.com/bob/" />
            <meta property="al:ios:url" content="instagram://user?username=carl" />)",
         "carl", SubscriptionUser},
        {R"( <link rel="canonical" href="https://www.instagramXcom/jane/">)", "", SubscriptionUser},
        {"<html><head><title>Nothing here</title></head></html>", "", SubscriptionUser},
        {"", "", SubscriptionUser},
    };
    for (const Case& c : cases) {
        // No row expects -1, so the check below also proves that the type is written when no name
        // is found; it is then SubscriptionUser.
        int type = -1;
        EXPECT_EQ(userNameFromHtml(c.html, type), c.name) << c.html;
        EXPECT_EQ(type, c.type) << c.html;
    }
}

TEST(ServiceAddresses, EveryFunctionUsesTheConfiguredHost) {
    // Has to come before the calls, since its constructor installs the photos.test addresses. Its
    // destructor restores the earlier ones when the test ends, so tests that run later in the
    // process are not affected.
    const corvane_test::TestDomainAddresses testDomain;

    std::string path;
    EXPECT_TRUE(stripSiteUrl("www.Photos.test/jane", path));
    EXPECT_EQ(path, "/jane/");
    // The usual host is foreign while another one is configured, and "photosXtest" checks again
    // that the dot is literal.
    EXPECT_FALSE(stripSiteUrl("instagram.com/jane", path));
    EXPECT_FALSE(stripSiteUrl("photosXtest/jane", path));
    EXPECT_EQ(parseTagUrl("photos.test/explore/tags/a/"), "a");

    SubscriptionRef subscription;
    subscription.type = SubscriptionUser;
    subscription.query = "jane";
    EXPECT_EQ(siteUrlForSubscription(subscription), "https://www.photos.test/jane/");

    int type = 0;
    EXPECT_EQ(userNameFromHtml(
                  R"( <link rel="canonical" href="https://photos.test/explore/tags/x/">)", type),
              "x");
    EXPECT_EQ(type, SubscriptionHashtag);
    EXPECT_EQ(userNameFromHtml(R"(<meta property="al:ios:url" content="photos://user?username=u">)",
                               type),
              "u");
    EXPECT_EQ(
        userNameFromHtml(R"(<meta property="og:url" content="https://instagram.com/bob/">)", type),
        "");
}

TEST(WregexSearchAll, GroupOneOfEveryMatch) {
    EXPECT_EQ(corvane::wregexSearchAll(L"a1 b22 c", L"[a-z](\\d+)"),
              (std::vector<std::wstring>{L"1", L"22"}));
    // The match on "a" leaves group one unset but still adds an empty string, so the result has
    // one entry per match.
    EXPECT_EQ(corvane::wregexSearchAll(L"ab", L"a|(b)"), (std::vector<std::wstring>{L"", L"b"}));
    EXPECT_TRUE(corvane::wregexSearchAll(L"", L"(x)").empty());
}

TEST(WregexSearchAll, BadPatternThrowsAndWarnsOnce) {
    corvane_test::LogCapture capture;
    try {
        corvane::wregexSearchAll(L"text", L"(\u00e9");
        FAIL() << "no exception";
    } catch (const corvane::CurrentRegexError& e) {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test; the wording after the comma is left open. The wide é of the pattern is
        // expected as its two UTF-8 bytes.
        EXPECT_EQ(std::string(e.what()).rfind("Regex '(\xC3\xA9', ", 0), 0u) << e.what();
    }
    const auto records = capture.records();
    // Asserted, not merely expected, because the next lines index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message.rfind("Regex '(\xC3\xA9', ", 0), 0u);
}

}  // namespace
