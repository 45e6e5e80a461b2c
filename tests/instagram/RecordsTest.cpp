/*
 * Checks two properties of the record types: that copying and assigning carry over the whole
 * value, nested children and empty optionals included, and that an element's kind follows from its
 * four optional flags. The kind is worked out from the flags when asked for, so the tests just set
 * flags and query it.
 */
#include "corvane/instagram/records.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane::instagram;

TEST(Records, CopiesAreDeepAndAssignmentTakesAbsentFields) {
    InstagramElementDescription post;
    post.children.resize(1);
    post.children[0].children.resize(1);
    post.children[0].children[0].id = "grandchild";

    InstagramElementDescription copy = post;
    copy.children[0].children[0].id = "changed";
    EXPECT_EQ(post.children[0].children[0].id, "grandchild");

    InstagramElementDescription target;
    // The optionals are filled first, because assigning a default record has to empty them; an
    // assignment that skipped absent fields would leave the old owner, location and comments
    // behind.
    target.owner = UserDescription();
    target.location = SimpleLocation();
    target.comments = std::vector<CommentDescription>(1);
    target = InstagramElementDescription();
    EXPECT_FALSE(target.owner);
    EXPECT_FALSE(target.location);
    EXPECT_FALSE(target.comments);
    EXPECT_FALSE(target.in_sidecar);
    EXPECT_TRUE(target.children.empty());
    EXPECT_TRUE(target.shortcode.empty());
}

TEST(Records, KindsFromOriginFlags) {
    struct Case {
        boost::optional<bool> video, story, highlight, tagged;
        bool isPhoto, isVideo, isStory, isHighlight, isTagged;
    };
    const auto none = boost::none;
    // An unset flag counts as false. A single origin flag outranks the video flag, so a video in a
    // story is a story and not a video. Two origin flags at once, such as story with highlight,
    // match no kind at all, so code that branches on the kind needs a case for none.
    const Case cases[] = {
        {none, none, none, none, true, false, false, false, false},
        {false, false, false, false, true, false, false, false, false},
        {true, none, none, none, false, true, false, false, false},
        {true, true, none, none, false, false, true, false, false},
        {none, none, true, none, false, false, false, true, false},
        {none, none, none, true, false, false, false, false, true},
        {none, true, true, none, false, false, false, false, false},
        {none, true, none, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        InstagramElementDescription element;
        element.is_video = c.video;
        element.is_story = c.story;
        element.is_highlight = c.highlight;
        element.is_tagged = c.tagged;
        EXPECT_EQ(element.isPhoto(), c.isPhoto);
        EXPECT_EQ(element.isVideo(), c.isVideo);
        EXPECT_EQ(element.isStory(), c.isStory);
        EXPECT_EQ(element.isHighlight(), c.isHighlight);
        EXPECT_EQ(element.isTagged(), c.isTagged);
    }
}

}  // namespace
