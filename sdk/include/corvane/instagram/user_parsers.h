// Parsers of users: one user object over the event walker (parseUserJson),
// and over the document model one user object, a profile with its posts
// and a user connection (followers, followings, likers) with its paging.
//
// The two engines differ on purpose: parseUserJson takes the last of
// several members that fill one field (a null one included), reads "id" or
// "pk" from numbers too, takes flags from the texts true/false/1/0 in any
// case, ignores the letter case of keys and keeps fields the answer lacks;
// the document readers take the first member present in a fixed order,
// count only JSON strings for "id"/"pk" and JSON booleans for flags, match
// keys exactly and give empty fields for what the answer lacks. No state, no
// locks; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <string>
#include <vector>

namespace corvane {
namespace instagram {

// Fills `user` from the paths it knows, leaving other fields as they were,
// and appends up to 12 media nodes (objects at ...media.edges.node, the
// first in document order) read with parseElementJsonGraphql. Counts that do
// not read as decimal integers and flags other than true/false/1/0 become
// empty. Returns the walker's result; throws nothing of its own.
bool parseUserJson(const char* text, int length, UserDescription& user,
                   std::vector<InstagramElementDescription>& media);
bool parseUserJson(const char* text, int length, UserDescription& user);
bool parseUserJson(const std::string& text, UserDescription& user,
                   std::vector<InstagramElementDescription>& media);
bool parseUserJson(const std::string& text, UserDescription& user);

// Replaces `user` with the user object at the root. Raises the parse error
// of a malformed text and the reader's refusal of a root that is not an
// object ("For UserDescription parsing JSON must be an object"); `user` is
// then unchanged. Returns true.
bool parseUserDescriptionJson(const std::string& text, UserDescription& user);

// parseUserDescriptionJson, then the "edge_owner_to_timeline_media" list of
// the same text replaces `media` when the text holds one. Returns true.
bool parseUserPageJson(const std::string& text, UserDescription& user,
                       std::vector<InstagramElementDescription>& media);

// The last "edge_follow", "edge_followed_by" or "edge_liked_by" member (any
// letter case) met in a depth-first walk replaces `users` and updates the
// paging from its "page_info" and "count"; a string root "status" sets
// status_ok. Raises the parse error of a malformed text (nothing changed)
// and the type error of a "count" that is neither a number nor a boolean.
// Returns true.
bool parseUsersJson(const std::string& text, std::vector<UserDescription>& users,
                    PageInfoDescription& pageInfo);

}  // namespace instagram
}  // namespace corvane
