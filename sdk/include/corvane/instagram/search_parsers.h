// The blended top search answer: lists "users", "places" and "hashtags",
// whose entries wrap one result under "user", "place" or "hashtag" with its
// rank in "position". A result enters its list only when its username, its
// location id or its tag name is not empty. No state, no locks; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <string>
#include <vector>

namespace corvane {
namespace instagram {

// Event walker (list keys in any letter case): appends to the three lists,
// reading each result with parsePlaceJson, parseTagJson or parseUserJson;
// position stays empty. Returns the walker's result; throws nothing of its
// own.
bool parseSearhResponseJson(const char* text, int length, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users, std::vector<TagDescription>& tags);
bool parseSearhResponseJson(const std::string& text, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users, std::vector<TagDescription>& tags);

// Document model (member names exact): clears the three lists, then reads
// every entry with the from_json readers and its "position" as an unsigned
// integer (a fraction truncated; strings, booleans and null leave it empty).
// An entry that fails is dropped alone. Raises the parse error of a
// malformed text, leaving the lists unchanged. Returns true.
bool parseTopSearchJson(const std::string& text, std::vector<PlaceDescription>& places,
                        std::vector<UserDescription>& users, std::vector<TagDescription>& tags);

}  // namespace instagram
}  // namespace corvane
