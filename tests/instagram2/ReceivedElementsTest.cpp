// Story items and tagged posts become marked media elements.
#include "corvane/instagram2/received_elements.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

namespace i2 = corvane::instagram2;
using corvane::instagram::InstagramElementDescription;
using corvane::instagram::InstagramStoryElementDescription;

namespace {

// Converts received story items and tagged posts into media elements in memory, with no fixture or
// service. Two builders supply a full video item and a sparser photo item, which are first
// converted singly and checked field by field, then appended together to check order and marks.
// Tagged posts are built by hand, because there the marks must also reach the children. Many flags
// are optional values, so a flag that was never set differs from one set to false.
InstagramStoryElementDescription videoStory() {
    InstagramStoryElementDescription story;
    story.reel_id = "reel-9";
    story.id = "111_9";
    story.type_name = "GraphStoryVideo";
    story.is_video = true;
    story.taken_at_timestamp = 1600000000;
    // 86400 seconds after taken_at_timestamp, which is one day. The two times differ, so taking
    // the wrong one for taken_at would fail.
    story.expiring_at_timestamp = 1600086400;
    story.video_duration = 4.5;
    story.owner_username = "alice";
    story.owner_id = "9";
    // For this item the display address is the video itself and the still picture is only in
    // thumbnail_url, so swapping the two would be noticed.
    story.display_url = "https://cdn.photos.test/v.mp4";
    story.video_url = "https://cdn.photos.test/v.mp4";
    story.thumbnail_url = "https://cdn.photos.test/v.jpg";
    return story;
}

// Time, owner and video address are left out on purpose for the checks: a missing time must come
// through as none, not as zero.
InstagramStoryElementDescription photoStory() {
    InstagramStoryElementDescription story;
    story.id = "222_9";
    story.type_name = "GraphStoryImage";
    story.is_video = false;
    story.display_url = "https://cdn.photos.test/p.jpg";
    story.thumbnail_url = "https://cdn.photos.test/p.jpg";
    story.caption = "Summer";
    return story;
}

}  // namespace

TEST(ReceivedElements, AStoryItemKeepsItsMediaOwnerTimeAndTitleAndNothingElse) {
    const InstagramElementDescription video = i2::elementFromStory(videoStory());
    EXPECT_EQ(video.id, "111_9");
    EXPECT_EQ(video.type_name, "GraphStoryVideo");
    EXPECT_EQ(video.is_video, boost::optional<bool>(true));
    EXPECT_EQ(video.taken_at, boost::optional<std::int64_t>(1600000000));
    EXPECT_EQ(video.owner_username, "alice");
    EXPECT_EQ(video.owner_id, "9");
    EXPECT_EQ(video.display_url, "https://cdn.photos.test/v.mp4");
    EXPECT_EQ(video.video_url, "https://cdn.photos.test/v.mp4");
    EXPECT_EQ(video.thumbnail_src, "https://cdn.photos.test/v.jpg");
    EXPECT_EQ(video.caption, "");
    EXPECT_EQ(video.shortcode, "");
    EXPECT_EQ(video.post_url, "");
    EXPECT_TRUE(video.children.empty());
    // On an optional flag this asks whether it holds a value, not whether that value is true. A
    // flag explicitly set to false would fail here as well.
    EXPECT_FALSE(video.is_story || video.is_highlight || video.is_tagged || video.in_sidecar);

    const InstagramElementDescription photo = i2::elementFromStory(photoStory());
    EXPECT_EQ(photo.is_video, boost::optional<bool>(false));
    EXPECT_EQ(photo.taken_at, boost::none);
    EXPECT_EQ(photo.video_url, "");
    EXPECT_EQ(photo.display_url, "https://cdn.photos.test/p.jpg");
    EXPECT_EQ(photo.thumbnail_src, "https://cdn.photos.test/p.jpg");
    EXPECT_EQ(photo.caption, "Summer");

    InstagramStoryElementDescription unmarked;
    unmarked.id = "333_9";
    // With no is_video in the story the element must stay undecided; turning the absence into
    // false would claim that it is a photo.
    EXPECT_EQ(i2::elementFromStory(unmarked).is_video, boost::none);
}

TEST(ReceivedElements, AppendingMarksOnlyTheNewElementsInOrder) {
    // Stands for an element already in the list before the append, to show that earlier entries
    // are neither marked nor moved.
    const InstagramElementDescription held = [] {
        InstagramElementDescription e;
        e.id = "held";
        return e;
    }();
    struct Case {
        const char* what;
        // Both append functions share this signature, so one loop can put them through the same
        // checks.
        void (*append)(const i2::StoryElementList&, i2::ElementList&);
        bool story;
        bool highlight;
    };
    const Case cases[] = {
        {"stories", &i2::appendStoryElements, true, false},
        {"highlights", &i2::appendHighlightElements, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i2::ElementList elements{held};
        // Appending nothing must leave the list at its single held element.
        c.append({}, elements);
        ASSERT_EQ(elements.size(), 1u);
        c.append({videoStory(), photoStory()}, elements);
        ASSERT_EQ(elements.size(), 3u);
        EXPECT_EQ(elements[0].id, "held");
        EXPECT_FALSE(elements[0].is_story || elements[0].is_highlight);
        EXPECT_EQ(elements[1].id, "111_9");
        EXPECT_EQ(elements[2].id, "222_9");
        // Starts at 1 because index 0 is the held element, which must carry no mark.
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(elements[i].isStory(), c.story);
            EXPECT_EQ(elements[i].isHighlight(), c.highlight);
            EXPECT_FALSE(elements[i].is_tagged);
        }
    }
}

TEST(ReceivedElements, ATaggedPostIsCopiedWithItsChildrenMarked) {
    InstagramElementDescription post;
    post.id = "p1";
    post.shortcode = "P1";
    // Set to false rather than left empty, so that the copy must preserve an explicit false and
    // not merely lack a value.
    post.is_highlight = false;
    for (const char* id : {"c1", "c2", "c3"}) {
        InstagramElementDescription child;
        child.id = id;
        post.children.push_back(child);
    }
    InstagramElementDescription single;
    single.id = "p2";
    // The list takes copies of both posts, so the checks on the input at the end look at `posts`,
    // not at the locals.
    const i2::ElementList posts{post, single};

    i2::ElementList elements;
    i2::appendTaggedElements({}, elements);
    EXPECT_TRUE(elements.empty());
    i2::appendTaggedElements(posts, elements);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].id, "p1");
    EXPECT_EQ(elements[0].shortcode, "P1");
    EXPECT_EQ(elements[0].is_tagged, boost::optional<bool>(true));
    EXPECT_EQ(elements[0].is_highlight, boost::optional<bool>(false));
    ASSERT_EQ(elements[0].children.size(), 3u);
    // The mark has to be on every child as well as on the post that holds them.
    for (const auto& child : elements[0].children)
        EXPECT_EQ(child.is_tagged, boost::optional<bool>(true)) << child.id;
    EXPECT_EQ(elements[1].is_tagged, boost::optional<bool>(true));
    // The input stays as it was.
    EXPECT_FALSE(posts[0].is_tagged);
    // The children are checked too, since marking them through shared storage would change the
    // input even if the post itself had been copied.
    EXPECT_FALSE(posts[0].children[0].is_tagged);
}
