/*
 * Reads search answers into lists of places, users and hashtags, in two ways.
 * parseSearhResponseJson walks the text and hands each matching object's slice to that record's
 * own parser, adding to whatever the lists already hold. parseTopSearchJson parses the whole
 * document, empties the lists first and also reads each entry's position. Both drop records that
 * lack their identifying field.
 */
#include "corvane/instagram/search_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/place_parser.h"
#include "corvane/instagram/status_parsers.h"
#include "corvane/instagram/user_parsers.h"

#include <utility>

namespace corvane {
namespace instagram {

namespace {

using detail::iequals;

// The overloads name the field that identifies each record type, which lets the template below
// test any of the three.
bool has_key(const UserDescription& user) {
    return !user.username.empty();
}
bool has_key(const PlaceDescription& place) {
    return !place.id.empty();
}
bool has_key(const TagDescription& tag) {
    return !tag.name.empty();
}

// Reads the entries of one list member of the root into `list`.
template <class Record>
void read_search_list(const nlohmann::json& root, const char* listName, const char* entryName,
                      std::vector<Record>& list) {
    const auto found = root.find(listName);
    if (found == root.end()) return;
    detail::forEachItem(*found, [&](const nlohmann::json& entry) {
        if (!entry.is_object() || !entry.contains(entryName)) return;
        // A malformed entry throws while being read; catching it here loses that entry alone and
        // keeps the rest of the list.
        try {
            Record record;
            from_json(entry[entryName], record);
            // The position sits on the entry, beside the named object and not inside it.
            getOptional(entry, "position", record.position);
            if (has_key(record)) list.push_back(std::move(record));
        } catch (...) {
        }
    });
}

}  // namespace

bool parseSearhResponseJson(const char* text, int length, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users,
                            std::vector<TagDescription>& tags) {
    jsmn::ParseJsonResponse walker(
        jsmn::ValueCallback(), [&](const std::string& path, std::int32_t start, std::int32_t end) {
            if (end < start) return;
            const char* const object = text + start;
            // The end offset is exclusive: start 20 and end 50 make a slice of 30 characters.
            const int size = end - start;
            if (iequals(path, "root.places.place")) {
                PlaceDescription place;
                // The slice is parsed as a document of its own, so its paths begin at "root"
                // again. The result is not checked; a place counts if its id was read.
                parsePlaceJson(object, size, place);
                if (has_key(place)) places.push_back(std::move(place));
            } else if (iequals(path, "root.hashtags.hashtag")) {
                TagDescription tag;
                parseTagJson(object, size, tag);
                if (has_key(tag)) tags.push_back(std::move(tag));
            } else if (iequals(path, "root.users.user")) {
                UserDescription user;
                parseUserJson(object, size, user);
                if (has_key(user)) users.push_back(std::move(user));
            }
        });
    return walker.parse(text, length);
}

bool parseSearhResponseJson(const std::string& text, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users,
                            std::vector<TagDescription>& tags) {
    return parseSearhResponseJson(text.data(), detail::textLength(text), places, users, tags);
}

bool parseTopSearchJson(const std::string& text, std::vector<PlaceDescription>& places,
                        std::vector<UserDescription>& users, std::vector<TagDescription>& tags) {
    // Parsing comes before the clearing, so an exception from it leaves the caller's lists as they
    // were.
    const nlohmann::json document = parseJsonDocument(text);
    places.clear();
    users.clear();
    tags.clear();
    // A root that is no object still counts as success, with all three lists empty.
    if (!document.is_object()) return true;
    read_search_list(document, "users", "user", users);
    read_search_list(document, "places", "place", places);
    read_search_list(document, "hashtags", "hashtag", tags);
    return true;
}

}  // namespace instagram
}  // namespace corvane
