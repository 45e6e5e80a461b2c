// The string map: name/value pairs of the HTTP client, mostly cookies.
//
// Keys match exactly. Every setter here keeps the map free of empty values:
// setting a key to the empty text removes it. The map has no lock; readers
// may share it, writers need exclusive access.
#pragma once

#include <boost/optional.hpp>

#include <string>
#include <unordered_map>
#include <utility>

namespace corvane {
namespace http {

typedef std::unordered_map<std::string, std::string> StringMap;

// A copy of the value, or nothing when the key is absent.
boost::optional<std::string> findMapValue(const StringMap& map, const std::string& key);
// A copy of the value, or the empty text when the key is absent.
std::string mapValue(const StringMap& map, const std::string& key);

// Inserts or replaces the entry; an empty value erases the key instead.
void setMapValue(StringMap& map, std::string key, std::string value);
void setMapValue(StringMap& map, std::pair<std::string, std::string> pair);

// setMapValue for every entry of `other`; returns `map`.
StringMap& insertMapValues(StringMap& map, const StringMap& other);
// A copy of `a` with the entries of `b` set over it.
StringMap mergeMaps(const StringMap& a, const StringMap& b);
// A map of the one pair, or an empty map when its value is empty.
StringMap mapFromPair(std::pair<std::string, std::string> pair);

// "k1=v1; k2=v2" in the map's order; the empty text for an empty map.
std::string cookieString(const StringMap& map);

}  // namespace http
}  // namespace corvane
