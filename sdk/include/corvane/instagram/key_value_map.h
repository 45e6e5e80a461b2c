// A small text-to-text map and its JSON form.
//
// The photo import keeps named attributes in a key_value_map and stores the
// map as one JSON object of string members (keyValueToJson); jsonToKeyValue
// reads any JSON back into a map, flattening nested members into dotted
// keys. A map is not guarded: one thread at a time.
#pragma once

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <string>

namespace corvane {

// Keys unique and ordered bytewise. The handle owns its map on the heap:
// copies copy the pairs, swap exchanges the maps.
class key_value_map {
public:
    using map_type = std::map<std::string, std::string>;
    using iterator = map_type::iterator;
    using const_iterator = map_type::const_iterator;

    key_value_map();
    key_value_map(const key_value_map& other);
    key_value_map& operator=(const key_value_map& other);
    ~key_value_map();

    void swap(key_value_map& other) noexcept;

    bool empty() const;
    bool contains(const std::string& key) const;
    // The value, or the empty text (or `fallback`) when the key is absent.
    std::string get(const std::string& key) const;
    std::string get(const std::string& key, const std::string& fallback) const;
    boost::optional<std::string> find(const std::string& key) const;
    // Inserts the pair or replaces the value.
    void set(const std::string& key, const std::string& value);
    void erase(const std::string& key);
    // set() for every pair of `other`.
    void merge(const key_value_map& other);
    // False when absent; "true" in any case is true; otherwise the value read
    // as a 32-bit decimal integer is tested for non-zero (false when it does
    // not convert). Never throws.
    bool get_bool(const std::string& key) const;

    // Pairs in ascending key order; values may be changed through iterator.
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

private:
    std::unique_ptr<map_type> map_;
};

// One pair per scalar of the JSON, keyed by its dotted path without the
// leading "root." (the last of several values under one key wins). Text the
// walker rejects gives an empty map.
key_value_map jsonToKeyValue(const std::string& json);

// A compact JSON object with one string member per pair, in key order,
// written by instagram2::JsonWriter. Keys and values are escaped alike
// (JsonWriter::escape), so every map whose values are valid UTF-8 reads back
// unchanged.
std::string keyValueToJson(const key_value_map& map);

}  // namespace corvane
