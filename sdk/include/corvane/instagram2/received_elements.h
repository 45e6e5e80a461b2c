// What the content receivers hand to the parse process: ordinary media
// elements appended to its element list, each marked with where it came
// from (a story, a highlight reel, a post the user is tagged in). Story and
// highlight items arrive as story items and are converted first; tagged
// posts are already elements and are copied. The element list only grows:
// elements in it are not touched, duplicates are not looked for.
//
// Pure functions; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

typedef std::vector<instagram::InstagramElementDescription> ElementList;
typedef std::vector<instagram::InstagramStoryElementDescription> StoryElementList;

// An element with the item's id, type name, video mark, time, owner, media,
// picture and video addresses and its title as caption; everything else
// (short code, page address, counts, children, marks) unset.
instagram::InstagramElementDescription elementFromStory(
    const instagram::InstagramStoryElementDescription& story);

// Each item converted and marked as a story, in order.
void appendStoryElements(const StoryElementList& stories, ElementList& elements);
// Each item converted and marked as a highlight, in order, with the web
// address of its highlight as page address.
void appendHighlightElements(const StoryElementList& stories, ElementList& elements);
// The web address of a highlight, and the highlight of such an address
// ("" for any other text).
std::string highlightAddress(const std::string& reelId);
std::string highlightOfAddress(const std::string& address);
// A copy of each post, marked as tagged together with its sidecar children.
void appendTaggedElements(const ElementList& posts, ElementList& elements);

}  // namespace instagram2
}  // namespace corvane
