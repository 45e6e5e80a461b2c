// Stories and highlight reels over the document model.
//
// All three parse the whole text (nlohmann::json parse errors are raised)
// and follow a fixed member path with the library's checked member access,
// which raises out_of_range ("key '...' not found") for a missing member
// and type_error ("cannot use at() with ...") for a value that is not an
// object. An output is replaced only once everything was read, so after an
// error it holds what it held before. No state, no locks; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace instagram {

// The items of every reel under data.reels_media, reel by reel, each with
// its reel's "id" as reel_id. No reels (null, [] or {}) leaves `items`
// untouched; a reel without "items" or an item that is not an object
// raises.
void parseReelsMediaJson(const std::string& text,
                         std::vector<InstagramStoryElementDescription>& items);
// As above; `reelIds` takes the "id" of every reel of the answer, those
// without items too (empty when the answer has no reels).
void parseReelsMediaJson(const std::string& text,
                         std::vector<InstagramStoryElementDescription>& items,
                         std::vector<std::string>& reelIds);

// One (id, title) pair per node under data.user.edge_highlight_reels.edges
// whose "id" is not empty.
void parseHighlightReelsJson(const std::string& text,
                             std::vector<std::pair<std::string, std::string>>& reels);

// The "seen" number of the first reel under data.reels_media (a boolean
// gives 0 or 1, a fraction is truncated); `seen` is left as it was when that
// cannot be read. Raises only for a malformed text or a missing or
// non-object root, "data" or "reels_media" path.
void parseReelsSeenJson(const std::string& text, boost::optional<std::int64_t>& seen);

}  // namespace instagram
}  // namespace corvane
