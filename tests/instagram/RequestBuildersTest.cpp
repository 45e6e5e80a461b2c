/*
 * Compares whole requests, headers and addresses with what the builders should produce for web
 * pages, GraphQL media queries and relationship lists. A GraphQL address is built in steps: the
 * variables become compact JSON, that text is percent-encoded, and it is joined to the query id
 * from the settings. Input that cannot give a query leads to an empty address rather than an
 * exception, whereas parsing a broken answer does throw.
 */
#include "corvane/instagram/request_builders.h"

#include "corvane/instagram/service_addresses.h"

#include "TestAddresses.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corvane::instagram;
using corvane::http::HttpHeaders;
using corvane::http::HttpSimpleRequest;
using corvane::http::StringMap;

// Asked for again on each call, so the expected addresses follow the service addresses in force at
// that moment.
const std::string& origin() {
    return serviceAddresses().webOrigin;
}

// The relationship builder signals refusal by handing back an untouched record. The method is 2
// there as well as in a real page request, so a caller has to look at the empty url to notice it.
void expectDefaultRecord(const HttpSimpleRequest& request, const std::string& label) {
    EXPECT_TRUE(request.url.empty()) << label;
    EXPECT_TRUE(request.headers.empty()) << label;
    EXPECT_TRUE(request.cookies.empty()) << label;
    EXPECT_EQ(request.method, 2) << label;
    EXPECT_TRUE(request.content.empty()) << label;
}

TEST(PageRequests, HeaderOrder) {
    const StringMap cookies{{"sessionid", "s"}};
    const std::string accept =
        "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";
    const HttpSimpleRequest home = createPageRequest(origin() + "/", StringMap());
    EXPECT_EQ(home.url, origin() + "/");
    // Headers are compared as a list, so their order is part of the check and not just their names
    // and values.
    EXPECT_EQ(home.headers, (HttpHeaders{{"Accept-Language", "en-US"},
                                         {"Accept", accept},
                                         {"Pragma", "no-cache"},
                                         {"Cache-Control", "no-cache"}}));
    EXPECT_EQ(home.method, 2);
    EXPECT_TRUE(home.cookies.empty());

    const HttpSimpleRequest page = createPageRequestWithReferer("u", cookies, "r");
    EXPECT_EQ(page.headers.back(), (corvane::http::HttpHeader{"Referer", "r"}));
    EXPECT_EQ(page.cookies, cookies);

    EXPECT_EQ(createXhrRequest("u", cookies, "r").headers,
              (HttpHeaders{{"Accept-Language", "en-US"},
                           {"Pragma", "no-cache"},
                           {"Cache-Control", "no-cache"},
                           {"Referer", "r"},
                           {"X-Requested-With", "XMLHttpRequest"}}));
    // An empty referer drops the header instead of sending it blank: four of the five above
    // remain.
    EXPECT_EQ(createXhrRequest("u", cookies, "").headers.size(), 4u);
}

TEST(GraphqlVariables, CompactAndEscaped) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Members come out in the order id, first, after, and an empty cursor leaves "after" out.
    // Slashes are escaped too, so a/b becomes a\/b. Tag names lose # and white space at both ends
    // but keep inner spaces, and only ASCII letters are lowered, which is why the two bytes of the
    // accented capital stay as they are.
    const Case cases[] = {
        {graphqlVariablesJson("123", "", 12), R"({"id":"123","first":12})"},
        {graphqlVariablesJson("1", "a/b\"c", 12), R"({"id":"1","first":12,"after":"a\/b\"c"})"},
        {relationshipVariablesJson("7", "x", 24), R"({"id":"7","first":24,"after":"x"})"},
        {graphqlTagVariablesJson("# Sunset", "", 6), R"({"tag_name":"sunset","first":6})"},
        {graphqlTagVariablesJson("\n#\t#Sun Set# \n", "", 6),
         R"({"tag_name":"sun set","first":6})"},
        {graphqlTagVariablesJson("###", "", 6), R"({"tag_name":"","first":6})"},
        {graphqlTagVariablesJson("Caf\xC3\x89", "", 6),
         "{\"tag_name\":\"caf\xC3\x89\",\"first\":6}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(GraphqlMediaRequest, UrlAndRefererByType) {
    const InternalSettignsPtr settings = makeDefaultInternalSettigns();
    struct Case {
        int type;
        std::string id, name, cursor;
        std::string url, referer;
    };
    const std::string graphql = origin() + "/graphql/query/?";
    // Types 1 to 4 each have their own query and page size. The cursor c/d shows the order of
    // encoding: JSON makes it c\/d, then percent-encoding makes it c%5C%2Fd. The tag is trimmed
    // and lowered in the variables, but the referer keeps it as typed, hence %23%20Sunset. An
    // unknown type or an empty id gives an empty url while the headers are still filled in, unlike
    // a refused relationship request.
    const Case cases[] = {
        {1, "123", "jane", "",
         graphql + "query_hash=56a7068fea504063273cc2120ffd54f3&variables="
                   "%7B%22id%22%3A%22123%22%2C%22first%22%3A12%7D",
         origin() + "/jane/"},
        {2, "# Sunset", "# Sunset", "",
         graphql + "query_hash=9b498c08113f1e09617a1703c22b2f32&variables="
                   "%7B%22tag_name%22%3A%22sunset%22%2C%22first%22%3A6%7D",
         origin() + "/explore/tags/%23%20Sunset/"},
        {3, "42", "Le Louvre", "c/d",
         graphql + "query_hash=36bd0f2bf5911908de389b8ceaa3be6d&variables="
                   "%7B%22id%22%3A%2242%22%2C%22first%22%3A24%2C%22after%22%3A%22c%5C%2Fd%22%7D",
         origin() + "/explore/locations/Le%20Louvre/"},
        {4, "9", "jane", "",
         graphql + "query_hash=2ce1d673055b99250e93b6f88f878fde&variables="
                   "%7B%22id%22%3A%229%22%2C%22first%22%3A12%7D",
         origin() + "/"},
        {5, "9", "jane", "", "", origin() + "/"},
        {1, "", "jane", "", "", origin() + "/jane/"},
    };
    for (const Case& c : cases) {
        const HttpSimpleRequest request =
            createGraphqlMediaRequest(settings, StringMap(), c.id, c.name, c.cursor, c.type);
        EXPECT_EQ(request.url, c.url) << c.type;
        EXPECT_EQ(headerValue(request.headers, "Referer"), c.referer) << c.type;
        EXPECT_EQ(headerValue(request.headers, "X-Requested-With"), "XMLHttpRequest");
    }
    EXPECT_EQ(graphqlQueryUrl(InternalSettignsPtr(), "1", "", 1), "");
}

TEST(GraphqlMediaRequest, PageSizesFromTheSettings) {
    // The query setting is put into the address as it stands, parameter name included, so
    // "query_id=5" takes the place of the usual query_hash pair. The tag page size is not passed
    // on unchanged: 3 comes out as "first":0. The page size for type 1 was not given and stays at
    // its default of 12.
    const InternalSettignsPtr settings =
        makeInternalSettignsFromJson(R"({"tagsPageSize":3,"userPostsQuery":"query_id=5"})");
    EXPECT_NE(graphqlQueryUrl(settings, "sunset", "", 2).find("%2C%22first%22%3A0%7D"),
              std::string::npos);
    EXPECT_EQ(graphqlQueryUrl(settings, "1", "", 1),
              origin() +
                  "/graphql/query/?query_id=5&variables="
                  "%7B%22id%22%3A%221%22%2C%22first%22%3A12%7D");
}

TEST(RelationshipRequest, KindsAndDefaults) {
    const InternalSettignsPtr settings = makeDefaultInternalSettigns();
    const StringMap cookies{{"a", "b"}};
    const HttpSimpleRequest following =
        createRelationshipRequest(settings, cookies, "ref", "77", "", 24, 1);
    EXPECT_EQ(following.url, origin() +
                                 "/graphql/query/?query_hash=d04b0a864b4b54837c0d870b0e77e076"
                                 "&variables=%7B%22id%22%3A%2277%22%2C%22first%22%3A24%7D");
    EXPECT_EQ(headerValue(following.headers, "Referer"), "ref");
    EXPECT_EQ(following.cookies, cookies);
    EXPECT_NE(createRelationshipRequest(settings, cookies, "", "77", "", 24, 2)
                  .url.find("query_hash=c76146de99bb02f6415203be841dd25a"),
              std::string::npos);

    // Four separate reasons to refuse: an unknown kind, no user id, no settings, and settings
    // whose query id is empty. The cookies and referer passed in must not show up in the result
    // either.
    expectDefaultRecord(createRelationshipRequest(settings, cookies, "r", "77", "", 24, 3),
                        "kind 3");
    expectDefaultRecord(createRelationshipRequest(settings, cookies, "r", "", "", 24, 1), "no id");
    expectDefaultRecord(
        createRelationshipRequest(InternalSettignsPtr(), cookies, "r", "7", "", 24, 1),
        "no settings");
    expectDefaultRecord(
        createRelationshipRequest(makeInternalSettignsFromJson(R"({"followingQuery":""})"), cookies,
                                  "r", "7", "", 24, 1),
        "empty query id");
}

TEST(RelationshipRequest, AnswerPage) {
    PageInfoDescription pageInfo;
    std::vector<UserDescription> users;
    // Users are taken from the "node" of each edge, in the order of the answer.
    EXPECT_TRUE(parseRelationshipPage(
        R"({"data":{"user":{"edge_follow":{"count":2,"page_info":{"has_next_page":true,
            "end_cursor":"E"},"edges":[{"node":{"username":"a"}},{"node":{"username":"b"}}]}}},
            "status":"ok"})",
        pageInfo, users));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].username, "b");
    EXPECT_THROW(parseRelationshipPage("not json", pageInfo, users), nlohmann::json::parse_error);
}

TEST(ServiceAddressesInRequests, TestDomain) {
    // Has to exist before the addresses below are built, since they are put together from the
    // service addresses current at the time of the call.
    const corvane_test::TestDomainAddresses testDomain;
    EXPECT_EQ(subscriptionPageUrl(2, "a b"), "https://www.photos.test/explore/tags/a%20b/");
    EXPECT_EQ(graphqlQueryUrl(makeDefaultInternalSettigns(), "1", "", 1)
                  .rfind("https://www.photos.test/graphql/query/?", 0),
              0u);
}

}  // namespace
