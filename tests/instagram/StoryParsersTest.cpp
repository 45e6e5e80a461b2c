/*
 * Feeds small JSON texts to the parsers for story items, highlight reels and the seen time. Output
 * arguments are mostly filled beforehand, so that a test can tell replaced, untouched and appended
 * results apart. Failures are caught by jsonErrorOf and compared by the JSON library's error id:
 * 101 for malformed text, 302 for a value of the wrong type, 304 for at() on the wrong kind of
 * value and 403 for a missing key.
 */
#include "corvane/instagram/story_parsers.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace corvane::instagram;
using corvane::test::jsonErrorOf;
using Items = std::vector<InstagramStoryElementDescription>;
using Reels = std::vector<std::pair<std::string, std::string>>;

TEST(ReelsMedia, ItemsInReelOrderWithTheirReelIds) {
    // The five default items must disappear: three items afterwards show that the list is replaced
    // and not extended.
    Items items(5);
    parseReelsMediaJson(R"({"data":{"reels_media":[
        {"id":"1","items":[{"id":"a","display_url":"da"},{"id":"b"}]},
        {"id":"2","items":[{"id":"c"}]},
        {"items":[]}]}})",
                        items);
    ASSERT_EQ(items.size(), 3u);
    const char* const ids[] = {"a", "b", "c"};
    const char* const reels[] = {"1", "1", "2"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].id, ids[i]);
        EXPECT_EQ(items[i].reel_id, reels[i]);
    }
    EXPECT_EQ(items[0].thumbnail_url, "da");

    // A reel without an id, and reels given as an object.
    parseReelsMediaJson(R"({"data":{"reels_media":{"x":{"items":{"k":{"id":"d"}}}}}})", items);
    ASSERT_EQ(items.size(), 1u);
    // The key "x" that holds the reel does not stand in for the missing id.
    EXPECT_EQ(items[0].reel_id, "");
}

// With no reels at all the list is not even cleared, so a caller that reuses a vector still finds
// its earlier items there.
TEST(ReelsMedia, NoReelsLeaveTheOutputUntouched) {
    for (const char* reels : {"[]", "null", "{}"}) {
        Items items(2);
        parseReelsMediaJson(std::string(R"({"data":{"reels_media":)") + reels + "}}", items);
        EXPECT_EQ(items.size(), 2u) << reels;
    }
}

// In the first row the second reel fails after the first has been read in full, yet the four items
// stay. Results may therefore reach the output only once the whole text has been accepted.
TEST(ReelsMedia, ErrorsLeaveTheOutputUnchanged) {
    struct Case {
        const char* text;
        int id;
        const char* what;
    };
    const Case cases[] = {
        {R"({"data":{"reels_media":[{"id":"1","items":[{"id":"a"}]},{"id":"2"}]}})", 403,
         "key 'items' not found"},
        {R"({"data":{}})", 403, "key 'reels_media' not found"},
        {R"({"data":[]})", 304, "cannot use at() with array"},
        {R"({"data":{"reels_media":[{"id":3,"items":[{"id":"a"}]}]}})", 302,
         "type must be string, but is number"},
        {R"({"data":{"reels_media":[{"items":[5]}]}})", 114,
         "For InstagramStoryElementDescription parsing JSON must be an object"},
        {R"({"data":)", 101, "parse error"},
    };
    for (const Case& c : cases) {
        Items items(4);
        const corvane::test::JsonError error =
            jsonErrorOf([&] { parseReelsMediaJson(c.text, items); });
        EXPECT_EQ(error.id, c.id) << c.text;
        EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what;
        EXPECT_EQ(items.size(), 4u) << c.text;
    }
}

// An edge whose id is missing or empty is dropped, while a missing title only gives an empty one.
// Of the four edges, the first and third remain.
TEST(HighlightReels, PairsOfIdAndTitle) {
    Reels reels(3);
    parseHighlightReelsJson(R"({"data":{"user":{"edge_highlight_reels":{"edges":[
        {"node":{"id":"1","title":"Summer"}},{"node":{"title":"no id"}},
        {"node":{"id":"3"}},{"node":{"id":"","title":"empty"}}]}}}})",
                            reels);
    EXPECT_EQ(reels, (Reels{{"1", "Summer"}, {"3", ""}}));

    const corvane::test::JsonError error = jsonErrorOf([&] {
        parseHighlightReelsJson(
            R"({"data":{"user":{"edge_highlight_reels":{"edges":[{"node":{"id":"9"}},{"x":1}]}}}})",
            reels);
    });
    EXPECT_EQ(error.id, 403);
    // The good edge "9" came before the broken one but is not stored; the two pairs of the first
    // call are still there.
    EXPECT_EQ(reels.size(), 2u);
    EXPECT_EQ(jsonErrorOf([&] {
                  parseHighlightReelsJson(R"({"data":{"user":{"edge_highlight_reels":{}}}})",
                                          reels);
              }).id,
              403);
    EXPECT_EQ(jsonErrorOf([&] {
                  parseHighlightReelsJson(
                      R"({"data":{"user":{"edge_highlight_reels":{"edges":[{"node":"s"}]}}}})",
                      reels);
              }).id,
              304);
}

// Only the first reel counts. For an object that is the first in key order, so "a" with 3 is read
// although "b" is written before it. True counts as 1, fractions are cut off, and numbers beyond
// the 64-bit range stop at its ends.
TEST(ReelsSeen, FirstReelSeenNumber) {
    struct Case {
        const char* reels;
        boost::optional<std::int64_t> seen;
    };
    const Case cases[] = {
        {R"([{"seen":42},{"seen":1}])", std::int64_t(42)},
        {R"([{"seen":true}])", std::int64_t(1)},
        {R"([{"seen":41.9}])", std::int64_t(41)},
        {R"([{"seen":1e300}])", INT64_MAX},
        {R"([{"seen":-1e300}])", INT64_MIN},
        {R"([{"seen":"5"}])", std::int64_t(7)},
        {R"([{}])", std::int64_t(7)},
        {R"([5])", std::int64_t(7)},
        {R"([])", std::int64_t(7)},
        {R"({"b":{"seen":2},"a":{"seen":3}})", std::int64_t(3)},
    };
    for (const Case& c : cases) {
        // A value that no row supplies: where 7 is expected, the parser found no usable number and
        // left the output alone.
        boost::optional<std::int64_t> seen = std::int64_t(7);
        parseReelsSeenJson(std::string(R"({"data":{"reels_media":)") + c.reels + "}}", seen);
        EXPECT_EQ(seen, c.seen) << c.reels;
    }
    boost::optional<std::int64_t> seen;
    EXPECT_EQ(jsonErrorOf([&] { parseReelsSeenJson(R"({"data":{}})", seen); }).id, 403);
    EXPECT_EQ(jsonErrorOf([&] { parseReelsSeenJson("[]", seen); }).id, 304);
    EXPECT_FALSE(seen);
}

}  // namespace
