/*
 * Splits text, widens punctuation, and stores or serialises key/value settings. Both JSON
 * functions share one marker: writing puts it before each Base64 value, and reading uses it to
 * tell which values to decode. The punctuation change goes through wide characters and back to
 * UTF-8.
 */
#include "corvane/string_utils.h"

#include "corvane/text_convert.h"
#include "corvane/utils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace corvane {

namespace {
const std::string base64_marker = "_BASE64_";
}

// Surrounding whitespace goes first; mode then decides whether adjacent separators merge, so
// "a,,b" gives two pieces or three.
std::vector<std::string> Split(std::string text, char separator, token_compress_mode_type mode) {
    boost::algorithm::trim(text);
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, text, boost::algorithm::is_from_range(separator, separator),
                            mode);
    return pieces;
}

std::vector<std::string> split_by(const std::string& text, const std::string& separator,
                                  int keep_empty) {
    std::vector<std::string> pieces;
    // Only keep_empty equal to 1 keeps empty pieces: "a,,b," then gives "a", "", "b", "",
    // otherwise "a", "b".
    const auto add = [&](std::string piece) {
        if (keep_empty == 1 || !piece.empty()) pieces.push_back(std::move(piece));
    };
    if (separator.empty()) {
        // The search would never advance.
        add(text);
        return pieces;
    }
    std::size_t offset = 0;
    for (std::size_t p = text.find(separator); p != std::string::npos;
         p = text.find(separator, offset)) {
        add(text.substr(offset, p - offset));
        offset = p + separator.size();
    }
    add(text.substr(offset));
    return pieces;
}

bool is_ascii_punctuation(wchar_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

std::string to_fullwidth_punctuation(const std::string& text) {
    std::wstring wide = utf8_to_wide(text);
    for (wchar_t& c : wide) {
        // The full-width forms lie at a fixed distance: "!" 0x21 becomes 0xFF01.
        if (is_ascii_punctuation(c)) c += 0xFEE0;
    }
    return wide_to_utf8(wide);
}

std::string key_value_get(const key_value_map& map, const std::string& key) {
    return map.get(key);
}

void key_value_set(key_value_map& map, const std::string& key, const std::string& value) {
    // An empty value removes the key instead of storing it.
    if (value.empty()) {
        map.erase(key);
    } else {
        map.set(key, value);
    }
}

std::string key_value_to_json(const key_value_map& map) {
    // Encoding works on a copy, so the caller's map keeps its plain values.
    key_value_map encoded(map);
    for (auto& pair : encoded) pair.second = base64_marker + base64_encode(pair.second);
    return keyValueToJson(encoded);
}

void key_value_from_json(key_value_map& map, const std::string& json) {
    if (json.empty()) return;
    key_value_map read = jsonToKeyValue(json);
    for (auto& pair : read) {
        // Values without the marker are kept as read.
        if (pair.second.compare(0, base64_marker.size(), base64_marker) == 0) {
            pair.second = base64_decode(pair.second.substr(base64_marker.size()));
        }
    }
    // Swapping last replaces the whole map, without merging, and leaves it untouched if parsing or
    // decoding throws.
    map.swap(read);
}

}  // namespace corvane
