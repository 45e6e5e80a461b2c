/*
 * Reads, changes, joins and prints string maps under one rule for writing: an empty value means no
 * entry. The setMapValue overloads, insertMapValues, mergeMaps and mapFromPair all end in the same
 * erase-or-assign, so a merge can remove entries as well as replace them.
 */
#include "corvane/http/string_map.h"

namespace corvane {
namespace http {

boost::optional<std::string> findMapValue(const StringMap& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end()) return boost::none;
    return found->second;
}

std::string mapValue(const StringMap& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
}

void setMapValue(StringMap& map, std::string key, std::string value) {
    if (value.empty()) {
        map.erase(key);
        return;
    }
    map.insert_or_assign(std::move(key), std::move(value));
}

void setMapValue(StringMap& map, std::pair<std::string, std::string> pair) {
    setMapValue(map, std::move(pair.first), std::move(pair.second));
}

StringMap& insertMapValues(StringMap& map, const StringMap& other) {
    // Merging {b: "", c: "3"} into {a: "1", b: "2"} leaves {a: "1", c: "3"}, because the empty
    // value erases b.
    for (const auto& entry : other) setMapValue(map, entry.first, entry.second);
    return map;
}

StringMap mergeMaps(const StringMap& a, const StringMap& b) {
    StringMap result(a);
    return insertMapValues(result, b);
}

StringMap mapFromPair(std::pair<std::string, std::string> pair) {
    StringMap result(1);
    setMapValue(result, std::move(pair));
    return result;
}

std::string cookieString(const StringMap& map) {
    std::string text;
    for (const auto& entry : map) {
        // Each entry writes at least its '=', so an empty text can only mean the first entry.
        if (!text.empty()) text += "; ";
        text += entry.first;
        text += '=';
        text += entry.second;
    }
    return text;
}

}  // namespace http
}  // namespace corvane
