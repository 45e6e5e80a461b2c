// Small text operations: splitting, full-width punctuation, and the
// key-value attribute maps stored as JSON with Base64-encoded values.
//
// All texts are UTF-8. Nothing here throws for bad input; malformed UTF-8 is
// dropped by the conversions.
#pragma once

#include "corvane/instagram/key_value_map.h"

#include <boost/algorithm/string/compare.hpp>
#include <boost/algorithm/string/constants.hpp>

#include <string>
#include <vector>

namespace corvane {

using boost::algorithm::token_compress_mode_type;
using boost::algorithm::token_compress_off;
using boost::algorithm::token_compress_on;

// Trims the whole text (global locale's white space), then splits it at
// every `separator`. With token_compress_on adjacent separators count as
// one. An empty text gives one empty piece; pieces are not trimmed.
std::vector<std::string> Split(std::string text, char separator, token_compress_mode_type mode);

// Splits at every occurrence of `separator`; `keep_empty` 1 keeps empty
// pieces, 0 leaves them out. An empty separator does not split: the text is
// the one piece.
std::vector<std::string> split_by(const std::string& text, const std::string& separator,
                                  int keep_empty);

// 0x21-0x2F, 0x3A-0x40, 0x5B-0x60, 0x7B-0x7E.
bool is_ascii_punctuation(wchar_t c);
// ASCII punctuation moved to its full-width form (U+FF01..U+FF5E).
std::string to_fullwidth_punctuation(const std::string& text);

// The value, or the empty text when the key is absent.
std::string key_value_get(const key_value_map& map, const std::string& key);
// An empty value removes the key, so no empty value is ever stored.
void key_value_set(key_value_map& map, const std::string& key, const std::string& value);

// The stored form: a JSON object whose every value is "_BASE64_" followed by
// the Base64 of the value's bytes. The map itself is not changed.
std::string key_value_to_json(const key_value_map& map);
// Replaces `map` with the pairs read from `json` (values with the "_BASE64_"
// marker decoded, others kept as read). An empty text leaves the map as it
// is; so does an exception of the reader.
void key_value_from_json(key_value_map& map, const std::string& json);

}  // namespace corvane
