#include "corvane/instagram/media_page_parsers.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;
using corvane::test::jsonErrorOf;

// A list member with one node per short code.
std::string list(const std::string& key, const std::vector<std::string>& codes,
                 const std::string& extra = "") {
    std::string edges;
    for (const std::string& code : codes) {
        if (!edges.empty()) edges += ",";
        edges += R"({"node":{"shortcode":")" + code + R"("}})";
    }
    return "\"" + key + "\":{" + extra + "\"edges\":[" + edges + "]}";
}

std::vector<std::string> codes(const std::vector<InstagramElementDescription>& elements) {
    std::vector<std::string> out;
    for (const InstagramElementDescription& e : elements) out.push_back(e.shortcode);
    return out;
}

TEST(MediaPageMap, ClassifiesListKeys) {
    struct Case {
        std::string key;
        int type;  // -1: not a list, walked into
    };
    const Case cases[] = {
        {"edge_owner_to_timeline_media", 1},
        {"edge_hashtag_to_media", 2},
        {"edge_location_to_media", 3},
        {"EDGE_SAVED_MEDIA", 4},
        {"edge_media_collections", 5},
        {"edge_web_feed_timeline", 6},
        {"edge_hashtag_to_top_posts", 7},
        {"edge_location_to_top_posts", 8},
        {"edge_user_to_photos_of_you", 9},
        {"edge_related_media", 0},
        {"EDGE_RELATED_MEDIA", -1},
        {"edge_media_to_caption", -1},
        {"edge_a b_media", 0},
        {"xedge_a_media", -1},
        {"media", -1},
    };
    for (const Case& c : cases) {
        MediaPages pages;
        // A walked-into key exposes the inner list as kind 1.
        EXPECT_TRUE(parseMediaJson("{\"data\":{\"" + c.key + "\":{\"edges\":[]," +
                                       list("edge_owner_to_timeline_media", {"inner"}) + "}}}",
                                   pages));
        if (c.type < 0) {
            ASSERT_EQ(pages.size(), 1u) << c.key;
            EXPECT_EQ(pages.begin()->first, UserPosts) << c.key;
        } else {
            ASSERT_EQ(pages.size(), 1u) << c.key;
            EXPECT_EQ(pages.begin()->first, c.type) << c.key;
            EXPECT_TRUE(pages.begin()->second.first.empty()) << c.key;
        }
    }
}

TEST(MediaPageMap, ReadsListsWithPagingAndCount) {
    const std::string text =
        "{\"data\":{\"hashtag\":{" + list("edge_hashtag_to_top_posts", {"t1"}) + "," +
        list("edge_hashtag_to_media", {"m1", "m2"},
             R"("count":5,"page_info":{"has_next_page":true,"end_cursor":"c"},)") +
        "}}}";
    MediaPages pages;
    pages[TagTopPosts].first.resize(3);  // an entry already there stays
    EXPECT_TRUE(parseMediaJson(text, pages));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[TagTopPosts].first.size(), 3u);
    EXPECT_EQ(codes(pages[TagPosts].first), (std::vector<std::string>{"m1", "m2"}));
    const PageInfoDescription& page = pages[TagPosts].second;
    EXPECT_EQ(page.count, 5);
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_EQ(page.end_cursor, std::string("c"));
    EXPECT_FALSE(page.has_previous_page);
}

TEST(MediaPageMap, FirstListOfAKindInKeyOrderWins) {
    const std::string text =
        "{\"b\":{" + list("edge_x_media", {"b"}) + "},\"a\":{" + list("edge_y_media", {"a"}) + "}}";
    MediaPages pages;
    parseMediaJson(text, pages);
    ASSERT_EQ(pages.count(OtherPosts), 1u);
    EXPECT_EQ(codes(pages[OtherPosts].first), std::vector<std::string>{"a"});
}

TEST(MediaPageMap, CountConversions) {
    struct Case {
        const char* count;
        boost::optional<std::int32_t> expected;
        int error;
    };
    const Case cases[] = {
        {"5", 5, 0},
        {"true", 1, 0},
        {"2.9", 2, 0},
        {"1e300", INT32_MAX, 0},
        {"-1e300", INT32_MIN, 0},
        {"null", boost::none, 302},
        {"\"5\"", boost::none, 302},
    };
    for (const Case& c : cases) {
        MediaPages pages;
        const std::string text =
            std::string(R"({"edge_saved_media":{"count":)") + c.count + R"(,"edges":[]}})";
        EXPECT_EQ(jsonErrorOf([&] { parseMediaJson(text, pages); }).id, c.error) << c.count;
        if (!c.error) {
            EXPECT_EQ(pages[SavedPosts].second.count, c.expected) << c.count;
        }
    }
}

TEST(MediaPageMap, NullListAndUnreadableNodes) {
    std::vector<InstagramElementDescription> elements(2);
    PageInfoDescription page;
    page.count = 8;
    EXPECT_TRUE(parseMediaJsonByType(R"({"edge_saved_media":null})", SavedPosts, elements, page));
    EXPECT_TRUE(elements.empty());
    EXPECT_FALSE(page.count);

    EXPECT_TRUE(parseMediaJsonByType(
        R"({"edge_saved_media":{"edges":[{"node":"x"},{"node":{"shortcode":"k"}},{}]}})",
        SavedPosts, elements, page));
    EXPECT_EQ(codes(elements), std::vector<std::string>{"k"});
}

TEST(MediaPageByType, AbsentKindLeavesOutputs) {
    const std::string text = "{\"data\":{\"user\":{" +
                             list("edge_owner_to_timeline_media", {"a"}, R"("count":1,)") + "}}}";
    std::vector<InstagramElementDescription> elements(1);
    PageInfoDescription page;
    page.end_cursor = std::string("kept");
    EXPECT_FALSE(parseMediaJsonByType(text, TagPosts, elements, page));
    EXPECT_EQ(elements.size(), 1u);
    EXPECT_EQ(page.end_cursor, std::string("kept"));

    EXPECT_TRUE(parseMediaJsonByType(text, UserPosts, elements, page));
    EXPECT_EQ(codes(elements), std::vector<std::string>{"a"});
    EXPECT_EQ(page.count, 1);
    EXPECT_FALSE(page.end_cursor);

    EXPECT_EQ(jsonErrorOf([&] { parseMediaJsonByType("{", UserPosts, elements, page); }).id, 101);
    EXPECT_EQ(jsonErrorOf([&] {
                  parseMediaJsonByType(R"({"edge_owner_to_timeline_media":{"count":{}}})",
                                       UserPosts, elements, page);
              }).id,
              302);
    EXPECT_EQ(codes(elements), std::vector<std::string>{"a"});
    EXPECT_EQ(page.count, 1);
}

TEST(MediaPagePointer, CollectsListsEndingInMediaOnly) {
    const std::string text = "{\"data\":{\"hashtag\":{" +
                             list("edge_hashtag_to_top_posts", {"top"}) + "," +
                             list("edge_hashtag_to_media", {"m1", "m2"},
                                  R"("page_info":{"has_next_page":true,"end_cursor":null},)") +
                             "},\"other\":{" + list("edge_saved_media", {"s1"}) + "}}}";
    std::vector<InstagramElementDescription> elements(1);
    PageInfoDescription page;
    page.count = 4;
    EXPECT_TRUE(parseMediaJson(text, elements, page));
    EXPECT_EQ(codes(elements), (std::vector<std::string>{"", "m1", "m2", "s1"}));
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_FALSE(page.end_cursor);
    EXPECT_FALSE(page.count);

    std::vector<InstagramElementDescription> none;
    EXPECT_FALSE(parseMediaJson("", none, page));
    EXPECT_TRUE(none.empty());
}

TEST(MediaPagePointer, LastPageInfoWins) {
    std::vector<InstagramElementDescription> elements;
    PageInfoDescription page;
    EXPECT_TRUE(parseMediaJson(R"({"a":{"edge_x_media":{"page_info":{"end_cursor":"1"}}},
                                   "b":{"edge_y_media":{"page_info":{"start_cursor":"2"}}}})",
                               elements, page));
    EXPECT_FALSE(page.end_cursor);
    EXPECT_EQ(page.start_cursor, std::string("2"));
}

}  // namespace
