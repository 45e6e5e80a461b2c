/*
 * Checks how settings are read from a JSON text, with built-in defaults filling whatever the text
 * does not usefully give. A text that parses but holds no object yields the defaults, a text that
 * does not parse throws, and a member of an unsuitable type falls back by itself without affecting
 * the others. The last test calls the two member readers directly.
 */
#include "corvane/instagram/internal_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace corvane::instagram;

// The label is the text under test, printed on failure so that one row of a loop can be told from
// another.
void expectDefaults(const InternalSettigns& s, const std::string& label) {
    EXPECT_EQ(s.likesQuery(), "query_hash=d5d763b1e2acf209d62d22d184488e57") << label;
    EXPECT_EQ(s.tagPostsQuery(), "query_hash=9b498c08113f1e09617a1703c22b2f32") << label;
    EXPECT_EQ(s.locationPostsQuery(), "query_hash=36bd0f2bf5911908de389b8ceaa3be6d") << label;
    EXPECT_EQ(s.userPostsQuery(), "query_hash=56a7068fea504063273cc2120ffd54f3") << label;
    EXPECT_EQ(s.savedPostQuery(), "query_hash=2ce1d673055b99250e93b6f88f878fde") << label;
    EXPECT_EQ(s.commentQuery(), "query_hash=bc3296d1ce80a24b1b6e40b1e72903f5") << label;
    EXPECT_EQ(s.userPostsPageSize(), 12) << label;
    EXPECT_EQ(s.tagsPageSize(), 24) << label;
    EXPECT_EQ(s.locationsPageSize(), 24) << label;
    EXPECT_EQ(s.relationshipQueryPageSize(), 24) << label;
    EXPECT_EQ(s.followersPageSize(), 40) << label;
    EXPECT_EQ(s.commentQueryPageSize(), 40) << label;
    EXPECT_EQ(s.taggedPostsPageSize(), 12) << label;
    EXPECT_EQ(s.followingQuery(), "query_hash=d04b0a864b4b54837c0d870b0e77e076") << label;
    EXPECT_EQ(s.followersQuery(), "query_hash=c76146de99bb02f6415203be841dd25a") << label;
    EXPECT_EQ(s.receiveAllRelsQuery(), "bvlaf_twzn=j8h21cs3838505ek3s654l5p411s23i6") << label;
    EXPECT_EQ(s.receiveRelsContentQuery(), "bdpsb_bdpn=b0j62as51nzz9k3yih7u21236q2517v7") << label;
    EXPECT_EQ(s.taggedPostsQuery(), "hduhz_blni=44hf70n2747mpvi73580qnmk153m8823") << label;
}

TEST(InternalSettings, DefaultsFromNothingAndFromNonObjects) {
    expectDefaults(*makeDefaultInternalSettigns(), "default");
    // Surrounding spaces and an unknown member do no harm, and a top level that is an array, a
    // string, a number or null counts as an empty object.
    for (const char* text : {"{}", "[]", "null", " [1,2] ", "\"text\"", "5", "{\"x\":1}"})
        expectDefaults(*makeInternalSettignsFromJson(text), text);
}

TEST(InternalSettings, TextsThatAreNotOneDocumentThrow) {
    // Two of these start with a whole document, {}, so the parse must also refuse what follows it.
    for (const char* text : {"", "{", "{}x", "{} {}", "tagsPageSize=48"})
        EXPECT_THROW(makeInternalSettignsFromJson(text), nlohmann::json::parse_error) << text;
}

TEST(InternalSettings, EveryMemberIsRead) {
    const auto s = makeInternalSettignsFromJson(R"({
        "likesQuery":"l","tagPostsQuery":"t","locationPostsQuery":"lo","userPostsQuery":"u",
        "savedPostQuery":"s","commentQuery":"c","userPostsPageSize":1,"tagsPageSize":2,
        "locationsPageSize":3,"relationshipQueryPageSize":4,"followersPageSize":5,
        "commentQueryPageSize":6,"taggedPostsPageSize":7,"followingQuery":"fi",
        "followersQuery":"fe","receiveAllRelsQuery":"ra","receiveRelsContentQuery":"rc",
        "taggedPostsQuery":"tp"})");
    // Joining the texts in a fixed order catches members read from each other's key: the values
    // run l, t, lo, u, s, c, then fi, fe, ra, then rc, tp, and a swap would change the string.
    EXPECT_EQ(s->likesQuery() + s->tagPostsQuery() + s->locationPostsQuery() + s->userPostsQuery() +
                  s->savedPostQuery() + s->commentQuery() + s->followingQuery() +
                  s->followersQuery() + s->receiveAllRelsQuery() + s->receiveRelsContentQuery() +
                  s->taggedPostsQuery(),
              "ltlousc"
              "fifera"
              "rctp");
    EXPECT_EQ(s->userPostsPageSize(), 1);
    EXPECT_EQ(s->tagsPageSize(), 2);
    EXPECT_EQ(s->locationsPageSize(), 3);
    EXPECT_EQ(s->relationshipQueryPageSize(), 4);
    EXPECT_EQ(s->followersPageSize(), 5);
    EXPECT_EQ(s->commentQueryPageSize(), 6);
    EXPECT_EQ(s->taggedPostsPageSize(), 7);
}

TEST(InternalSettings, MemberValues) {
    struct Case {
        const char* json;
        int tagsPageSize;
        const char* likesQuery;
    };
    const char* const likes = "query_hash=d5d763b1e2acf209d62d22d184488e57";
    const int max = std::numeric_limits<int>::max();
    const int min = std::numeric_limits<int>::min();
    // A string counts only when all of it is an optionally signed number that fits: 48px, a
    // leading space and 2147483648, one above the int maximum, give the default 24. Numbers are
    // converted instead of refused: fractions are cut toward zero, huge floats clamp to the int
    // limits, and large integers keep their low 32 bits, so 4294967297, which is 2^32 + 1, becomes
    // 1 and 2^64 - 1 becomes -1. An empty query text is taken as given.
    const Case cases[] = {
        {R"({"tagsPageSize":"48"})", 48, likes},
        {R"({"tagsPageSize":"+48"})", 48, likes},
        {R"({"tagsPageSize":"-48"})", -48, likes},
        {R"({"tagsPageSize":"48px"})", 24, likes},
        {R"({"tagsPageSize":" 48"})", 24, likes},
        {R"({"tagsPageSize":""})", 24, likes},
        {R"({"tagsPageSize":"2147483648"})", 24, likes},
        {R"({"tagsPageSize":48})", 48, likes},
        {R"({"tagsPageSize":48.9})", 48, likes},
        {R"({"tagsPageSize":-7.9})", -7, likes},
        {R"({"tagsPageSize":1e20})", max, likes},
        {R"({"tagsPageSize":-1e20})", min, likes},
        {R"({"tagsPageSize":4294967297})", 1, likes},
        {R"({"tagsPageSize":18446744073709551615})", -1, likes},
        {R"({"tagsPageSize":true})", 1, likes},
        {R"({"tagsPageSize":false})", 0, likes},
        {R"({"tagsPageSize":null})", 24, likes},
        {R"({"tagsPageSize":[48]})", 24, likes},
        {R"({"tagsPageSize":{"v":48}})", 24, likes},
        {R"({"TagsPageSize":48})", 24, likes},
        {R"({"likesQuery":5})", 24, likes},
        {R"({"likesQuery":""})", 24, ""},
        {R"({"likesQuery":"query_id=123"})", 24, "query_id=123"},
        {R"({"likesQuery":null,"tagsPageSize":"x","userPostsQuery":"u"})", 24, likes},
    };
    for (const Case& c : cases) {
        const auto s = makeInternalSettignsFromJson(c.json);
        EXPECT_EQ(s->tagsPageSize(), c.tagsPageSize) << c.json;
        EXPECT_EQ(s->likesQuery(), c.likesQuery) << c.json;
    }
}

TEST(InternalSettings, ReadersOnValuesThatAreNoObject) {
    // The key cannot be found in an array, a string or null, so the fallback passed in comes back.
    EXPECT_EQ(jsonIntOr(nlohmann::json::array({1}), "a", 9), 9);
    EXPECT_EQ(jsonStringOr(nlohmann::json("a"), "a", "d"), "d");
    EXPECT_EQ(jsonIntOr(nlohmann::json(), "a", 9), 9);
}

}  // namespace
