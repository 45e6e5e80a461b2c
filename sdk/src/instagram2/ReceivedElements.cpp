// Story items and tagged posts turned into marked media elements.
#include "corvane/instagram2/received_elements.h"

#include "corvane/instagram/service_addresses.h"

#include <boost/algorithm/string/predicate.hpp>

namespace corvane {
namespace instagram2 {

// Copies the story's fields under the element's names, for instance taken_at_timestamp into
// taken_at. The is_story and is_highlight marks and the reel_id are left to the two callers, which
// differ just there.
instagram::InstagramElementDescription elementFromStory(
    const instagram::InstagramStoryElementDescription& story) {
    instagram::InstagramElementDescription element;
    element.id = story.id;
    element.type_name = story.type_name;
    element.is_video = story.is_video;
    element.taken_at = story.taken_at_timestamp;
    element.owner_username = story.owner_username;
    element.owner_id = story.owner_id;
    element.display_url = story.display_url;
    element.thumbnail_src = story.thumbnail_url;
    element.video_url = story.video_url;
    element.caption = story.caption;
    element.expiring_at = story.expiring_at_timestamp;
    return element;
}

// Adds to what the list already holds. The mark is set through back(), so it must directly follow
// the push_back.
void appendStoryElements(const StoryElementList& stories, ElementList& elements) {
    for (const auto& story : stories) {
        elements.push_back(elementFromStory(story));
        elements.back().is_story = true;
    }
}

void appendHighlightElements(const StoryElementList& stories, ElementList& elements) {
    for (const auto& story : stories) {
        elements.push_back(elementFromStory(story));
        elements.back().is_highlight = true;
        // Kept with the item: its highlight is asked for again while the
        // item waits.
        if (!story.reel_id.empty()) elements.back().post_url = highlightAddress(story.reel_id);
    }
}

namespace {

std::string highlightsPrefix() {
    return instagram::serviceAddresses().webOrigin + "/stories/highlights/";
}

}  // namespace

std::string highlightAddress(const std::string& reelId) {
    return highlightsPrefix() + reelId + "/";
}

// The reverse of highlightAddress: the web origin followed by "/stories/highlights/17/" gives
// "17". Any other shape gives "", including a further path part such as "17/x/".
std::string highlightOfAddress(const std::string& address) {
    const std::string prefix = highlightsPrefix();
    // The prefix plus a lone "/" is prefix.size() + 1 long and holds no id, so an address must be
    // longer than that. Being tested first, the length also keeps back() from being called on an
    // empty string.
    if (address.size() <= prefix.size() + 1 || !boost::algorithm::starts_with(address, prefix) ||
        address.back() != '/')
        return std::string();
    const std::string id = address.substr(prefix.size(), address.size() - prefix.size() - 1);
    return id.find('/') == std::string::npos ? id : std::string();
}

// The posts are const, so each is copied and the copy marked. Its children get the mark too, one
// level deep.
void appendTaggedElements(const ElementList& posts, ElementList& elements) {
    for (const auto& post : posts) {
        instagram::InstagramElementDescription copy = post;
        copy.is_tagged = true;
        for (auto& child : copy.children) child.is_tagged = true;
        elements.push_back(std::move(copy));
    }
}

}  // namespace instagram2
}  // namespace corvane
