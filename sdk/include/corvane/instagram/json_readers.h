// Record readers over the JSON document model.
//
// The second engine of the photo-service parsers: a parser that has turned
// an answer into a nlohmann::json document picks the value that describes
// one record and hands it to that record's from_json overload. The readers
// are tolerant: a member that is missing, null or of another JSON type
// leaves its field at the default. Readers marked "refuses" raise
// nlohmann::json::parse_error 114 at byte 0 ("For <Record> parsing JSON must
// be an object") for a value that is not an object; the caller's record is
// then unchanged. No state, no locks; any thread.
//
// Numbers are converted as the JSON library converts them, except that a
// floating value outside an integer field's range is clamped to that range
// (in range it is truncated toward zero).
#pragma once

#include "corvane/instagram/records.h"

#include <boost/optional.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The member `name` of `value` converted to the type of `fallback`: a text
// only from a JSON string; a 32-bit integer from any number or a boolean; a
// double from any number. The fallback when `value` is not an object, has no
// such member or the member does not convert. Never throws.
std::string json_value_or(const nlohmann::json& value, const std::string& name,
                          const std::string& fallback);
std::int32_t json_value_or(const nlohmann::json& value, const std::string& name,
                           std::int32_t fallback);
double json_value_or(const nlohmann::json& value, const std::string& name, double fallback);

namespace instagram {

// Mends, inside the strings of a JSON text, what would make the document
// model refuse the whole text for the fault of one value: a byte sequence
// that is not UTF-8 and a \u escape of an unpaired surrogate become U+FFFD,
// a control character written raw becomes its \u escape. Everything outside
// strings stays. Returns the number of mends; the text is rewritten only
// when there is one.
std::size_t repairJsonText(std::string& text);

// The whole text as one document, as every document parser here reads it,
// with the strings mended as repairJsonText does: a syntax error, a number
// too large for the library, or nesting deeper than 512 levels (which the
// recursive readers could not follow safely), or a text over 16 MiB (the
// largest page the service sends; it is refused unread) raises
// nlohmann::json::parse_error.
nlohmann::json parseJsonDocument(const std::string& text);

// When `value` is an object with member `key` that converts to the field's
// type, the field takes it; otherwise the field is left exactly as it was.
// Only the JSON library's errors are absorbed (a nested record reader's
// refusal among them).
void getOptional(const nlohmann::json& value, const std::string& key, boost::optional<bool>& field);
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::int32_t>& field);
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::int64_t>& field);
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::uint64_t>& field);
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<double>& field);
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::string>& field);
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<UserDescription>& field);
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<SimpleLocation>& field);

// Refuses. "id", "name", "slug".
void from_json(const nlohmann::json& value, SimpleLocation& location);
// Refuses. Assigns url ("url", else "src"), width and height ("width", else
// "config_width"; 0 when neither) directly in `resource`.
void from_json(const nlohmann::json& value, MediaStoryElement& resource);
// Never refuses: a value that is not an object gives every field absent.
void from_json(const nlohmann::json& value, PageInfoDescription& pageInfo);
// Never refuses. `status_ok` only from a string "status"; `login_required`
// only ever true ("unauthorized" or "login_required", any case).
void from_json(const nlohmann::json& value, StatusDescription& status);
// Refuses. Where several members can fill a field the first one present is
// the only one read; "id" and "pk" count only as JSON strings.
void from_json(const nlohmann::json& value, UserDescription& user);
// Refuses. A numeric "id" gives its decimal text; a string "id" gives none.
void from_json(const nlohmann::json& value, TagDescription& tag);
// Refuses. Location fields come from "location" ("pk", else "id").
void from_json(const nlohmann::json& value, PlaceDescription& place);
// Refuses. Author from "from", else "user", else "owner".
void from_json(const nlohmann::json& value, CommentDescription& comment);
// Never refuses.
void from_json(const nlohmann::json& value, AccountFormDescription& form);

// Refuses. With `update` the element's current values are the defaults of
// the members read; `useDisplayAsThumbnail` fills an empty thumbnail from
// the display address. Sidecar children, comment blocks, the owner and the
// caption are read, then `post_url`, the display fallback and `in_sidecar`
// are derived.
void from_json(const nlohmann::json& value, InstagramElementDescription& element,
               bool update = false, bool useDisplayAsThumbnail = false);
// Refuses. Takes the largest display and video resources; a resource that
// is not an object raises the resource reader's refusal.
void from_json(const nlohmann::json& value, InstagramStoryElementDescription& item);
// Refuses. A non-empty "text" becomes a comment whose id is the middle part
// of an entry id of the form a_b_c.
void from_json(const nlohmann::json& value, ActivityElementDescription& activity);
// Never refuses; `items` from "edge_web_activity_feed", empty when that
// cannot be read; `loaded` set.
void from_json(const nlohmann::json& value, ActivityFeedDescription& feed);

// Edge lists: the "node" of each item of the value's "edges" (array items in
// order, object members in key order, any other value as one item) read into
// a new list that replaces `list`; no "edges" gives an empty list. The first
// three skip an item that fails; readActivityEdges skips an item without a
// node but raises for a node that fails, leaving `list` unchanged.
void readUserEdges(const nlohmann::json& value, std::vector<UserDescription>& list);
void readCommentEdges(const nlohmann::json& value, std::vector<CommentDescription>& list);
void readElementEdges(const nlohmann::json& value, std::vector<InstagramElementDescription>& list);
void readActivityEdges(const nlohmann::json& value, std::vector<ActivityElementDescription>& list);

}  // namespace instagram
}  // namespace corvane
