// The media element parser: one media node of the photo service's GraphQL
// and page answers into an InstagramElementDescription.
//
// The walker form compares whole dotted paths ignoring letter case and
// receives every value as text; numbers that do not convert become 0, and
// where two members fill one field the later one in the text wins. Sidecar
// children (objects at ...edge_sidecar_to_children.edges.node) are parsed
// by this same parser, the owner object by parseUserJson. After the walk,
// whatever it returned, the caption, post_url, the display and thumbnail
// fallbacks and in_sidecar are derived and the element is assigned: with
// `update` false a text that does not parse thus resets it to a default
// record. Nothing is thrown of its own. No state, no locks; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <boost/optional.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace instagram {

// With `update` the walk starts from a copy of `element`; with
// `useDisplayAsThumbnail` an empty thumbnail_src takes display_url. Returns
// the walker's result.
bool parseElementJsonGraphql(const char* text, int length, InstagramElementDescription& element,
                             bool update = false, bool useDisplayAsThumbnail = false);
bool parseElementJsonGraphql(const std::string& text, InstagramElementDescription& element,
                             bool update = false, bool useDisplayAsThumbnail = false);

// The document-model form: parses the whole text (nlohmann::json errors are
// raised) and reads it with the element reader of json_readers.h, which
// refuses a root that is not an object. Returns true.
bool parseElementJson(const std::string& text, InstagramElementDescription& element,
                      bool update = false, bool useDisplayAsThumbnail = false);

// The ids of the users tagged in a post's node (its own tags and those of
// its sidecar children), in text order; nothing when the node holds no
// list of tagged users, or does not parse.
boost::optional<std::vector<std::string>> parseTaggedUserIds(const std::string& text);

}  // namespace instagram
}  // namespace corvane
