/*
 * Checks the readers that fill descriptions from an already parsed json value: posts, story items,
 * activities and the lists and feed around them, plus parseElementJson, which starts from text.
 * Small helpers read a literal into a blank description, while tests about leftovers reuse one
 * description over several reads. Errors the readers let out are caught by jsonErrorOf and
 * compared by id or message. How far a bad entry reaches differs: an item without a node is
 * skipped, a bad activity node ends the list read, and the feed reader absorbs that error.
 */
#include "corvane/instagram/json_readers.h"

#include "corvane/instagram/element_parser.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;
using nlohmann::json;

InstagramElementDescription readElement(const std::string& text, bool update = false,
                                        bool useDisplayAsThumbnail = false) {
    InstagramElementDescription element;
    from_json(json::parse(text), element, update, useDisplayAsThumbnail);
    return element;
}

// Where both like blocks are present, edge_media_preview_like supplies the 12 and the 99 is
// ignored. A view count of 4.7 loses its fraction, and a height that is text stays unset instead
// of becoming 0. The owner is stored twice, as an object and as the separate owner_id and
// owner_username.
TEST(ElementReader, ReadsTheMembersOfANode) {
    const InstagramElementDescription element = readElement(R"({
        "__typename":"GraphImage","id":"10","display_url":"d","thumbnail_src":"t",
        "is_video":false,"video_view_count":4.7,"comments_disabled":true,
        "taken_at_timestamp":1600000000,"viewer_has_liked":true,
        "location":{"id":"l","name":"Paris","slug":"paris"},
        "edge_media_preview_like":{"count":12},"edge_liked_by":{"count":99},
        "shortcode":"abc","dimensions":{"width":1080,"height":"x"},
        "owner":{"id":"7","username":"jane","full_name":"Jane"}})");
    EXPECT_EQ(element.type_name, "GraphImage");
    EXPECT_EQ(element.id, "10");
    EXPECT_EQ(element.display_url, "d");
    EXPECT_EQ(element.thumbnail_src, "t");
    EXPECT_EQ(element.is_video, false);
    EXPECT_EQ(element.video_view_count, 4);
    EXPECT_EQ(element.comments_disabled, true);
    EXPECT_EQ(element.taken_at, std::int64_t(1600000000));
    EXPECT_EQ(element.viewer_has_liked, true);
    ASSERT_TRUE(element.location);
    EXPECT_EQ(element.location->name, "Paris");
    EXPECT_EQ(element.location->slug, "paris");
    EXPECT_EQ(element.like_count, 12);
    EXPECT_EQ(element.shortcode, "abc");
    EXPECT_EQ(element.post_url, "https://www.instagram.com/p/abc/");
    EXPECT_EQ(element.width, 1080);
    EXPECT_FALSE(element.height);
    EXPECT_EQ(element.owner_id, "7");
    EXPECT_EQ(element.owner_username, "jane");
    ASSERT_TRUE(element.owner);
    EXPECT_EQ(element.owner->full_name, "Jane");
    EXPECT_FALSE(element.in_sidecar);
}

TEST(ElementReader, AlternativesAndFallbacks) {
    EXPECT_EQ(readElement(R"({"shortcode":"s","code":"c"})").shortcode, "c");
    EXPECT_EQ(readElement(R"({"edge_liked_by":{"count":3}})").like_count, 3);

    // With the last flag set, video_url stands in for the missing display_url, and the thumbnail
    // takes the same address. Without the flag the thumbnail stays empty.
    const InstagramElementDescription video = readElement(R"({"video_url":"v"})", false, true);
    EXPECT_EQ(video.display_url, "v");
    EXPECT_EQ(video.thumbnail_src, "v");
    EXPECT_EQ(readElement(R"({"video_url":"v"})").thumbnail_src, "");

    // A numeric owner id is no text; an owner that is not an object is no owner.
    const InstagramElementDescription owner = readElement(R"({"owner":{"id":5}})");
    EXPECT_EQ(owner.owner_id, "");
    ASSERT_TRUE(owner.owner);
    EXPECT_FALSE(readElement(R"({"owner":"jane"})").owner);
}

TEST(ElementReader, UpdateModeKeepsWhatTheNodeLacks) {
    InstagramElementDescription element;
    element.display_url = "old";
    element.caption = "old caption";
    element.like_count = 5;
    // A display_url of the wrong type counts as absent, so update mode keeps the old address
    // instead of storing 7 or an empty text.
    from_json(json::parse(R"({"id":"1","display_url":7})"), element, true);
    EXPECT_EQ(element.id, "1");
    EXPECT_EQ(element.display_url, "old");
    EXPECT_EQ(element.caption, "old caption");
    EXPECT_EQ(element.like_count, 5);

    // Update mode is off by default, and the same element then loses values the node does not
    // mention.
    from_json(json::parse(R"({"id":"1"})"), element);
    EXPECT_EQ(element.display_url, "");
    EXPECT_FALSE(element.like_count);
}

TEST(ElementReader, CaptionJoinsEdgesInOrder) {
    struct Case {
        const char* edges;
        std::string caption;
    };
    // An item without a node adds no text but still takes its place between newlines, hence A, an
    // empty line, then B. A joined text that comes out empty does not replace the old caption.
    const Case cases[] = {
        {R"([{"node":{"text":"A"}},{"x":1},{"node":{"text":"B"}}])", "A\n\nB"},
        {R"([{"node":{"text":"A"}},{"node":{"text":"B"}},{"node":{"text":"C"}}])", "A\nB\nC"},
        {R"([{"node":{"text":""}}])", "old"},
        {R"([])", "old"},
    };
    for (const Case& c : cases) {
        InstagramElementDescription element;
        element.caption = "old";
        from_json(
            json::parse(std::string(R"({"edge_media_to_caption":{"edges":)") + c.edges + "}}"),
            element, true);
        EXPECT_EQ(element.caption, c.caption) << c.edges;
    }
}

// With both full blocks present, the parent-comment block supplies the count and the list, and the
// lists are not merged. The preview's 100 does not displace the 9.
TEST(ElementReader, CommentBlocksLaterBlockWins) {
    const InstagramElementDescription both = readElement(R"({
        "edge_media_to_comment":{"count":2,"edges":[{"node":{"id":"a"}},{"node":{"id":"b"}}]},
        "edge_media_to_parent_comment":{"count":9,"edges":[{"node":{"id":"p"}}]},
        "edge_media_preview_comment":{"count":100}})");
    EXPECT_EQ(both.comment_count, 9);
    ASSERT_TRUE(both.comments);
    ASSERT_EQ(both.comments->size(), 1u);
    EXPECT_EQ((*both.comments)[0].id, "p");

    // A later block without comments keeps the earlier list.
    const InstagramElementDescription preview = readElement(R"({
        "edge_media_to_comment":{"count":2,"edges":[{"node":{"id":"a"}}]},
        "edge_media_preview_comment":{"count":"x","edges":[]}})");
    EXPECT_EQ(preview.comment_count, 2);
    ASSERT_TRUE(preview.comments);
    EXPECT_EQ((*preview.comments)[0].id, "a");

    // A block with no edges leaves the list unset, not empty, so code using comments must test it
    // first even when a count was sent.
    EXPECT_FALSE(readElement(R"({"edge_media_to_comment":{"count":0,"edges":[]}})").comments);
}

// The item without a node yields no child, so the third edge becomes children[1]. A null in place
// of the block gives neither children nor the sidecar mark.
TEST(ElementReader, SidecarChildrenAtEveryDepth) {
    const InstagramElementDescription post = readElement(R"({"shortcode":"p",
        "edge_sidecar_to_children":{"edges":[
            {"node":{"id":"1","edge_sidecar_to_children":{"edges":[{"node":{"id":"1a"}}]}}},
            {"x":0},
            {"node":{"id":"2","shortcode":"c2"}}]}})");
    EXPECT_EQ(post.in_sidecar, true);
    ASSERT_EQ(post.children.size(), 2u);
    EXPECT_EQ(post.children[0].id, "1");
    EXPECT_EQ(post.children[0].in_sidecar, true);
    ASSERT_EQ(post.children[0].children.size(), 1u);
    EXPECT_EQ(post.children[0].children[0].in_sidecar, true);
    EXPECT_EQ(post.children[1].post_url, "https://www.instagram.com/p/c2/");

    EXPECT_TRUE(readElement(R"({"edge_sidecar_to_children":null})").children.empty());
    EXPECT_FALSE(readElement(R"({"edge_sidecar_to_children":null})").in_sidecar);
}

// The vector starts with three blank elements, so a size of two shows that old content is
// replaced, not added to.
TEST(ElementEdges, NodesThatFailAreSkipped) {
    std::vector<InstagramElementDescription> elements(3);
    readElementEdges(json::parse(R"({"edges":[{"node":{"id":"1"}},{},{"node":{"id":"3"}}]})"),
                     elements);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].id, "1");
    EXPECT_EQ(elements[1].id, "3");
}

InstagramStoryElementDescription readStory(const std::string& text) {
    InstagramStoryElementDescription item;
    from_json(json::parse(text), item);
    return item;
}

// The largest picture sits in the middle of the list, so taking the first or last entry would
// fail. The presence of video_resources makes the item a video: its address becomes the display
// address although 480 by 854 is smaller than the picture, which is left as the thumbnail. A
// duration without video resources, as in the first item, is ignored.
TEST(StoryItemReader, TakesTheLargestResources) {
    const std::string pictures = R"("display_resources":[
        {"src":"small","config_width":640,"config_height":800},
        {"src":"large","config_width":1080,"config_height":1350},
        {"src":"mid","config_width":750,"config_height":937}])";
    const InstagramStoryElementDescription picture =
        readStory("{" + pictures +
                  R"(,"id":"s1","__typename":"GraphStoryImage","taken_at_timestamp":5,
            "expiring_at_timestamp":9,"owner":{"id":"7","username":"jane"},"video_duration":3})");
    EXPECT_EQ(picture.id, "s1");
    EXPECT_EQ(picture.type_name, "GraphStoryImage");
    EXPECT_EQ(picture.display_url, "large");
    EXPECT_EQ(picture.thumbnail_url, "large");
    EXPECT_EQ(picture.is_video, false);
    EXPECT_EQ(picture.taken_at_timestamp, std::int64_t(5));
    EXPECT_EQ(picture.expiring_at_timestamp, std::int64_t(9));
    EXPECT_EQ(picture.owner_id, "7");
    EXPECT_EQ(picture.owner_username, "jane");
    EXPECT_FALSE(picture.video_duration);

    const InstagramStoryElementDescription video =
        readStory("{" + pictures +
                  R"(,"video_resources":[{"src":"v","config_width":480,"config_height":854}],
            "video_duration":4.5})");
    EXPECT_EQ(video.is_video, true);
    EXPECT_EQ(video.display_url, "v");
    EXPECT_EQ(video.video_url, "v");
    EXPECT_EQ(video.thumbnail_url, "large");
    EXPECT_EQ(video.video_duration, 4.5);
    EXPECT_EQ(video.reel_id, "");
}

// Without resource lists the item's own display_url goes to the thumbnail and the display address
// stays empty.
TEST(StoryItemReader, NoResources) {
    const InstagramStoryElementDescription item = readStory(R"({"display_url":"d"})");
    EXPECT_EQ(item.thumbnail_url, "d");
    EXPECT_EQ(item.display_url, "");
    EXPECT_FALSE(item.is_video);

    // The 3 in the list is no object, and it fails the whole item instead of being passed over.
    const corvane::test::JsonError error =
        corvane::test::jsonErrorOf([] { readStory(R"({"display_resources":[{"src":"a"},3]})"); });
    EXPECT_EQ(error.id, 114);
    EXPECT_NE(error.what.find("For MediaStoryElement parsing JSON must be an object"),
              std::string::npos);
}

// A comment is made when the text is not empty, and its author comes from the activity's user. Its
// id is the middle of three parts split at underscores: 1_2_3 gives 2, while 1_2 has two parts and
// 1__3 an empty middle, so both give an empty id.
TEST(ActivityReader, CommentFromTextAndId) {
    struct Case {
        const char* id;
        const char* text;
        bool hasComment;
        const char* commentId;
    };
    const Case cases[] = {
        {"1_2_3", "hi", true, "2"},
        {"1_2", "hi", true, ""},
        {"1__3", "hi", true, ""},
        {"1_2_3", "", false, ""},
    };
    for (const Case& c : cases) {
        ActivityElementDescription activity;
        from_json(json{{"id", c.id},
                       {"text", c.text},
                       {"user", {{"username", "jane"}, {"id", "7"}, {"profile_pic_url", "p"}}}},
                  activity);
        ASSERT_EQ(bool(activity.comment), c.hasComment) << c.id;
        if (!c.hasComment) continue;
        EXPECT_EQ(activity.comment->id, c.commentId) << c.id;
        EXPECT_EQ(activity.comment->text, c.text);
        EXPECT_EQ(activity.comment->author_username, "jane");
        EXPECT_EQ(activity.comment->author_id, "7");
        EXPECT_EQ(activity.comment->author_profile_pic_url, "p");
    }
}

TEST(ActivityReader, MembersAndMedia) {
    ActivityElementDescription activity;
    from_json(json::parse(R"({"id":"a","__typename":"GraphLikeAggregatedStory","type":3.9,
                              "timestamp":12.5,"media":{"shortcode":"m"}})"),
              activity);
    EXPECT_EQ(activity.type, 3);
    EXPECT_EQ(activity.timestamp, 12.5);
    EXPECT_EQ(activity.type_name, "GraphLikeAggregatedStory");
    ASSERT_TRUE(activity.media);
    EXPECT_EQ(activity.media->post_url, "https://www.instagram.com/p/m/");
    EXPECT_FALSE(activity.user);

    // The activity is reused, so an unset media shows that the earlier one is cleared when the new
    // value is not an object.
    from_json(json::parse(R"({"media":"x","user":[1]})"), activity);
    EXPECT_FALSE(activity.media);
    EXPECT_FALSE(activity.user);
}

TEST(ActivityEdges, NodelessItemsSkippedBadNodeAborts) {
    std::vector<ActivityElementDescription> list(1);
    readActivityEdges(json::parse(R"({"edges":[{"node":{"id":"1"}},{},{"node":{"id":"3"}}]})"),
                      list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, "3");

    // Node 9 is read before the bad one, yet the list must still hold the two activities of the
    // earlier call: a failed read leaves no partial result.
    EXPECT_EQ(corvane::test::jsonErrorOf([&] {
                  readActivityEdges(json::parse(R"({"edges":[{"node":{"id":"9"}},{"node":"s"}]})"),
                                    list);
              }).id,
              114);
    EXPECT_EQ(list.size(), 2u);

    ActivityFeedDescription feed;
    from_json(json::parse(R"({"timestamp":4,"edge_web_activity_feed":
                                  {"edges":[{"node":{"id":"1"}}]}})"),
              feed);
    EXPECT_EQ(feed.timestamp, 4);
    EXPECT_EQ(feed.items.size(), 1u);
    EXPECT_TRUE(feed.loaded);

    // The feed reader does not let that error out. It ends with no items, so the one from the read
    // before does not linger.
    from_json(json::parse(R"({"edge_web_activity_feed":{"edges":[{"node":"s"}]}})"), feed);
    EXPECT_TRUE(feed.items.empty());
    // A value that is not an object also resets the timestamp to 0, yet loaded is still true, so
    // loaded does not mean that items were found.
    from_json(json::array(), feed);
    EXPECT_TRUE(feed.items.empty());
    EXPECT_EQ(feed.timestamp, 0);
    EXPECT_TRUE(feed.loaded);
}

// Unlike parseElementJsonGraphql, this parser throws on bad text instead of returning false. Error
// 101 is the JSON library's syntax error, while 114 here marks a value that parsed but is not an
// object. Both failures leave the old id in place, even with update mode off.
TEST(ElementDocumentParser, ParsesAndPassesFlags) {
    InstagramElementDescription element;
    element.thumbnail_src = "";
    EXPECT_TRUE(parseElementJson(R"({"display_url":"d"})", element, false, true));
    EXPECT_EQ(element.thumbnail_src, "d");
    element.id = "keep";
    EXPECT_EQ(corvane::test::jsonErrorOf([&] { parseElementJson("{\"id\":", element); }).id, 101);
    EXPECT_EQ(corvane::test::jsonErrorOf([&] { parseElementJson("[]", element); }).id, 114);
    EXPECT_EQ(element.id, "keep");
}

}  // namespace
