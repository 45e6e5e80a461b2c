/*
 * Sorts an element into photo, video, story, highlight or tagged by optional flags, where unset
 * counts as false. At most one test holds: no flags means photo, a story with is_video is only a
 * story, and story plus highlight matches none.
 */
#include "corvane/instagram/records.h"

namespace corvane {
namespace instagram {

namespace {

bool set(const boost::optional<bool>& flag) {
    return flag.value_or(false);
}

}  // namespace

bool InstagramElementDescription::isPhoto() const {
    return !set(is_video) && !set(is_story) && !set(is_highlight) && !set(is_tagged);
}

bool InstagramElementDescription::isVideo() const {
    return set(is_video) && !set(is_story) && !set(is_highlight) && !set(is_tagged);
}

bool InstagramElementDescription::isStory() const {
    return set(is_story) && !set(is_highlight) && !set(is_tagged);
}

bool InstagramElementDescription::isHighlight() const {
    return set(is_highlight) && !set(is_story) && !set(is_tagged);
}

bool InstagramElementDescription::isTagged() const {
    return set(is_tagged) && !set(is_story) && !set(is_highlight);
}

}  // namespace instagram
}  // namespace corvane
