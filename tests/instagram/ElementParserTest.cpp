/*
 * Checks parseElementJsonGraphql, which fills an element description from JSON text and returns
 * whether the text parsed. Tests that need no earlier state mostly go through parse(), while those
 * about leftovers or flags call the parser directly. Of the two optional flags, the first is
 * update mode, which keeps old values the text lacks, and the second lets the display address
 * stand in for the thumbnail. Captions, post addresses and children are assembled from what was
 * read, so they are checked beside the plain members.
 */
#include "corvane/instagram/element_parser.h"

#include "corvane/instagram/service_addresses.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <string>

namespace {

using namespace corvane::instagram;

// EXPECT_TRUE is used because the ASSERT macros need a function returning void. A failed parse is
// recorded and the test goes on with whatever the element holds.
InstagramElementDescription parse(const std::string& text) {
    InstagramElementDescription element;
    EXPECT_TRUE(parseElementJsonGraphql(text, element)) << text;
    return element;
}

// Position in the text decides, not a ranking of the names: swapping code and shortcode swaps the
// result. The last date in the table is 2^63, one more than an int64 can hold, and is expected to
// be a present 0 instead of an absent time.
TEST(ElementParser, LaterMemberWinsWhereTwoFillOneField) {
    struct Case {
        const char* text;
        std::string shortcode;
        boost::optional<std::int64_t> takenAt;
    };
    const Case cases[] = {
        {R"({"code":"c","shortcode":"s"})", "s", boost::none},
        {R"({"shortcode":"s","code":"c"})", "c", boost::none},
        {R"({"date":1,"created_time":2,"taken_at_timestamp":3})", "", std::int64_t(3)},
        {R"({"taken_at_timestamp":3,"date":1})", "", std::int64_t(1)},
        {R"({"created_time":"9"})", "", std::int64_t(9)},
        {R"({"date":"9223372036854775808"})", "", std::int64_t(0)},
    };
    for (const Case& c : cases) {
        const InstagramElementDescription element = parse(c.text);
        EXPECT_EQ(element.shortcode, c.shortcode) << c.text;
        EXPECT_EQ(element.taken_at, c.takenAt) << c.text;
    }
    EXPECT_EQ(parse(R"({"display_src":"a","display_url":"b"})").display_url, "b");
    EXPECT_EQ(
        parse(R"({"edge_liked_by":{"count":1},"edge_media_preview_like":{"count":2}})").like_count,
        2);
    EXPECT_EQ(parse(R"({"video_view_count":1,"video_views":4})").video_view_count, 4);
}

// A member that is there but unreadable gives 0, while one the text lacks stays unset, as height
// does. 2147483648 is one past the int32 maximum and gives 0, while -2147483648 just fits. A plus
// sign is accepted, a leading space is not.
TEST(ElementParser, NumbersThatDoNotConvertArePresentZeros) {
    struct Case {
        const char* width;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"1080", 1080}, {"\"720\"", 720},
        {"\"abc\"", 0}, {"null", 0},
        {"1.5", 0},     {"\"+7\"", 7},
        {"-3", -3},     {"2147483648", 0},
        {"\"\"", 0},    {"-2147483648", INT32_MIN},
        {"\" 1\"", 0},
    };
    for (const Case& c : cases) {
        const InstagramElementDescription element =
            parse(std::string(R"({"dimensions":{"width":)") + c.width + "}}");
        EXPECT_EQ(element.width, c.expected) << c.width;
        EXPECT_FALSE(element.height);
    }
}

// Two rules are at work. is_video and viewer_has_liked become true for the word true, in capitals
// or not, and false for the other values here, even the number 1. comments_disabled also takes 1
// and 0, and stays unset for "yes" and null.
TEST(ElementParser, FlagTexts) {
    struct Case {
        const char* value;
        boost::optional<bool> isVideo;
        boost::optional<bool> commentsDisabled;
    };
    const Case cases[] = {
        {"\"TRUE\"", true, true},
        {"true", true, true},
        {"1", false, true},
        {"0", false, false},
        {"\"yes\"", false, boost::none},
        {"null", false, boost::none},
    };
    for (const Case& c : cases) {
        const std::string v = c.value;
        const InstagramElementDescription element =
            parse("{\"is_video\":" + v + ",\"comments_disabled\":" + v +
                  ",\"viewer_has_liked\":" + v + "}");
        EXPECT_EQ(element.is_video, c.isVideo) << v;
        EXPECT_EQ(element.viewer_has_liked, c.isVideo) << v;
        EXPECT_EQ(element.comments_disabled, c.commentsDisabled) << v;
    }
}

TEST(ElementParser, PathsIgnoreLetterCase) {
    const InstagramElementDescription element =
        parse(R"({"ID":"5","Owner":{"UserName":"jane","id":"7"},"__TypeName":"GraphVideo"})");
    EXPECT_EQ(element.id, "5");
    EXPECT_EQ(element.owner_username, "jane");
    EXPECT_EQ(element.owner_id, "7");
    EXPECT_EQ(element.type_name, "GraphVideo");
}

TEST(ElementParser, CaptionLocationAndOwner) {
    const InstagramElementDescription element = parse(R"({
        "edge_media_to_caption":{"edges":[{"node":{"text":"a"}},{"node":{"text":"b"}},
                                          {"node":{"text":"c"}}]},
        "location":{"id":"1","name":"Paris"},
        "owner":{"id":"7","username":"jane","is_private":true,"edge_followed_by":{"count":3}},
        "edge_media_to_comment":{"count":"4"}})");
    EXPECT_EQ(element.caption, "a\nb\nc");
    ASSERT_TRUE(element.location);
    EXPECT_EQ(element.location->id, "1");
    EXPECT_EQ(element.location->name, "Paris");
    EXPECT_EQ(element.location->slug, "");
    ASSERT_TRUE(element.owner);
    EXPECT_EQ(element.owner->username, "jane");
    EXPECT_EQ(element.owner->is_private, true);
    EXPECT_EQ(element.owner->follower_count, std::uint64_t(3));
    EXPECT_EQ(element.comment_count, 4);

    // A null location leaves the field unset instead of holding a location with empty members.
    EXPECT_FALSE(parse(R"({"location":null})").location);
}

TEST(ElementParser, UpdateModeKeepsTheOldCaption) {
    InstagramElementDescription element;
    element.caption = "old";
    element.display_url = "keep";
    element.video_url = "";
    EXPECT_TRUE(parseElementJsonGraphql(R"({"id":"1"})", element, true));
    EXPECT_EQ(element.caption, "old");
    EXPECT_EQ(element.display_url, "keep");
    // A caption that is present replaces the old one and is not appended to it as a second line.
    EXPECT_TRUE(parseElementJsonGraphql(
        R"({"edge_media_to_caption":{"edges":[{"node":{"text":"new"}}]}})", element, true));
    EXPECT_EQ(element.caption, "new");
}

TEST(ElementParser, VideoAddressFillsDisplayAndThumbnail) {
    InstagramElementDescription element;
    EXPECT_TRUE(parseElementJsonGraphql(R"({"video_url":"v"})", element, false, true));
    EXPECT_EQ(element.display_url, "v");
    EXPECT_EQ(element.thumbnail_src, "v");

    // With a display_url in the text the video address is not used as a fallback, and the
    // thumbnail follows the display address. The element still holds v from the parse above, which
    // must not linger.
    EXPECT_TRUE(
        parseElementJsonGraphql(R"({"video_url":"v","display_url":"d"})", element, false, true));
    EXPECT_EQ(element.display_url, "d");
    EXPECT_EQ(element.thumbnail_src, "d");
    EXPECT_EQ(parse(R"({"video_url":"v"})").thumbnail_src, "");
}

TEST(ElementParser, SidecarKeepsOrderAndMarksEveryDepth) {
    const InstagramElementDescription post =
        parse(R"({"shortcode":"post","__typename":"GraphSidecar",
        "edge_sidecar_to_children":{"edges":[
            {"node":{"shortcode":"a","id":"1"}},
            {"node":{"shortcode":"b","id":"2",
                     "edge_sidecar_to_children":{"edges":[{"node":{"id":"2a"}}]}}},
            {"node":{"shortcode":"c","id":"3"}}]}})");
    // The post carries no id, so an empty one shows that its children's ids do not leak into it.
    EXPECT_EQ(post.id, "");
    EXPECT_EQ(post.type_name, "GraphSidecar");
    EXPECT_EQ(post.in_sidecar, true);
    EXPECT_EQ(post.post_url, "https://www.instagram.com/p/post/");
    ASSERT_EQ(post.children.size(), 3u);
    const char* const codes[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(post.children[i].shortcode, codes[i]);
        EXPECT_EQ(post.children[i].post_url, serviceAddresses().webOrigin + "/p/" + codes[i] + "/");
        EXPECT_EQ(post.children[i].in_sidecar, true);
    }
    // The grandchild belongs to its own parent only.
    ASSERT_EQ(post.children[1].children.size(), 1u);
    EXPECT_EQ(post.children[1].children[0].id, "2a");
    EXPECT_EQ(post.children[1].children[0].in_sidecar, true);

    EXPECT_FALSE(parse(R"({"id":"1"})").in_sidecar);
}

TEST(ElementParser, DeeplyNestedSidecarsAndOwnersFinish) {
    // An object handed to a nested parse is read there only; taking it again
    // at every enclosing level would make these chains cost 2^levels.
    const int levels = 40;
    std::string sidecars = R"({"id":"leaf"})";
    std::string owners = R"({"id":"leaf"})";
    for (int i = 0; i < levels; ++i) {
        sidecars = R"({"edge_sidecar_to_children":{"edges":[{"node":)" + sidecars + "}]}}";
        owners = R"({"owner":{"username":"u","edge_owner_to_timeline_media":{"edges":[{"node":)" +
                 owners + "}]}}}";
    }
    const InstagramElementDescription post = parse(sidecars);
    int depth = 0;
    // Follows the single child downwards and stops at the leaf, which has no children, so 40
    // wrappings must give 40 steps.
    for (const InstagramElementDescription* e = &post; !e->children.empty(); e = &e->children[0]) {
        ASSERT_EQ(e->children.size(), 1u) << "at depth " << depth;
        EXPECT_EQ(e->in_sidecar, true);
        ++depth;
    }
    EXPECT_EQ(depth, levels);

    const InstagramElementDescription owned = parse(owners);
    ASSERT_TRUE(owned.owner);
    EXPECT_EQ(owned.owner->username, "u");
}

// What a failed parse leaves behind depends on the mode. Without update mode the element is
// cleared, so there is no shortcode to build an address from. With it the old id stays, although a
// new one stood before the break, and post_url is still built from the old shortcode.
TEST(ElementParser, TextThatDoesNotParse) {
    InstagramElementDescription element;
    element.id = "old";
    element.shortcode = "s";
    EXPECT_FALSE(parseElementJsonGraphql("", element));
    EXPECT_EQ(element.id, "");
    EXPECT_EQ(element.post_url, "");

    element.id = "old";
    element.shortcode = "s";
    EXPECT_FALSE(parseElementJsonGraphql(R"({"id":"1")", element, true));
    EXPECT_EQ(element.id, "old");
    EXPECT_EQ(element.post_url, "https://www.instagram.com/p/s/");

    // 600 nested arrays with matching brackets are valid JSON, so the refusal here does not come
    // from a syntax error.
    EXPECT_FALSE(parseElementJsonGraphql(std::string(600, '[') + std::string(600, ']'), element));
}

}  // namespace
