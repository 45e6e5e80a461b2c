/*
 * Keeps string pairs in a map held through a pointer, and converts them from and to JSON text.
 * Reading flattens nested values into one level, with the walker's path as the key; writing puts
 * out a single flat object of strings, so nesting and value types are not restored. The members
 * use the pointer unchecked, so it must never be null.
 */
#include "corvane/instagram/key_value_map.h"

#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_writer.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <locale>
#include <sstream>
#include <utility>

namespace corvane {

key_value_map::key_value_map() : map_(std::make_unique<map_type>()) {}

key_value_map::key_value_map(const key_value_map& other)
    : map_(std::make_unique<map_type>(*other.map_)) {}

key_value_map& key_value_map::operator=(const key_value_map& other) {
    // The copy is complete before the old map is released, so a failed allocation leaves this
    // object as it was.
    if (this != &other) map_ = std::make_unique<map_type>(*other.map_);
    return *this;
}

key_value_map::~key_value_map() = default;

void key_value_map::swap(key_value_map& other) noexcept {
    map_.swap(other.map_);
}

bool key_value_map::empty() const {
    return map_->empty();
}

bool key_value_map::contains(const std::string& key) const {
    return map_->count(key) != 0;
}

std::string key_value_map::get(const std::string& key) const {
    return get(key, std::string());
}

std::string key_value_map::get(const std::string& key, const std::string& fallback) const {
    const auto it = map_->find(key);
    return it == map_->end() ? fallback : it->second;
}

boost::optional<std::string> key_value_map::find(const std::string& key) const {
    const auto it = map_->find(key);
    // Tells a missing key from one stored with an empty value, which the one-argument get cannot.
    if (it == map_->end()) return boost::none;
    return it->second;
}

void key_value_map::set(const std::string& key, const std::string& value) {
    (*map_)[key] = value;
}

void key_value_map::erase(const std::string& key) {
    map_->erase(key);
}

void key_value_map::merge(const key_value_map& other) {
    // On a key both maps hold, the value from other wins.
    for (const auto& pair : *other.map_) set(pair.first, pair.second);
}

bool key_value_map::get_bool(const std::string& key) const {
    const auto it = map_->find(key);
    if (it == map_->end()) return false;
    // Case is ignored, so "True" counts. Other text must convert whole to a 32-bit integer: "2"
    // gives true, while "0", "yes" and the out-of-range "2147483648" give false.
    if (boost::algorithm::iequals(it->second, "true", std::locale())) return true;
    std::int32_t number = 0;
    if (!boost::conversion::try_lexical_convert(it->second, number)) return false;
    return number != 0;
}

key_value_map::iterator key_value_map::begin() {
    return map_->begin();
}
key_value_map::iterator key_value_map::end() {
    return map_->end();
}
key_value_map::const_iterator key_value_map::begin() const {
    return map_->begin();
}
key_value_map::const_iterator key_value_map::end() const {
    return map_->end();
}

key_value_map jsonToKeyValue(const std::string& json) {
    key_value_map map;
    static const std::string prefix = "root.";
    jsmn::ParseJsonResponse walker(
        [&map](const std::string& path, const std::string& value) {
            // The key drops the leading "root.", so "root.user.id" is stored as "user.id"; other
            // paths stay whole. When a path is reported twice, the later value replaces the
            // earlier.
            if (path.compare(0, prefix.size(), prefix) == 0) {
                map.set(path.substr(prefix.size()), value);
            } else {
                map.set(path, value);
            }
        },
        jsmn::ObjectCallback());
    walker.parse(json);
    return map;
}

std::string keyValueToJson(const key_value_map& map) {
    std::ostringstream text;
    {
        // The inner block matters: the writer's destructor adds the closing brace, which must
        // happen before the text is taken. An empty map gives "{}".
        instagram2::JsonWriter writer(text, true);
        // Keys get the same escapes as values so that any key reads back.
        for (const auto& pair : map)
            writer.writeNamedString(instagram2::JsonWriter::escape(pair.first), pair.second);
    }
    return text.str();
}

}  // namespace corvane
