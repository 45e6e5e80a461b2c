#include "corvane/escapes.h"

#include "corvane/regex.h"
#include "corvane/text_convert.h"

#include <boost/regex.hpp>

namespace corvane {

namespace {

// An escaped backslash, or \uXXXX with an optional second \uXXXX that may
// complete a surrogate pair. Matching "\\" as a whole keeps the backslash
// that follows it from starting an escape.
const std::string escape_pattern =
    "\\\\(?:(\\\\)|u([0-9a-fA-F]{4})(?:\\\\u([dD][c-fC-F][0-9a-fA-F]{2}))?)";

bool is_high_surrogate(unsigned long v) {
    return v >= 0xD800 && v <= 0xDBFF;
}
bool is_surrogate(unsigned long v) {
    return v >= 0xD800 && v <= 0xDFFF;
}

// One code point as UTF-8; "X" when it is no character of its own.
std::string character(unsigned long code_point) {
    // Half of a surrogate pair has no UTF-8 form of its own.
    if (is_surrogate(code_point)) return "X";
    try {
        const std::string utf8 = to_utf8(std::wstring(1, static_cast<wchar_t>(code_point)));
        // A NUL character converts to one byte; anything else empty failed.
        return utf8.empty() && code_point != 0 ? std::string("X") : utf8;
    } catch (...) {
        return "X";
    }
}

std::string replacement(const boost::smatch& match) {
    if (match[1].matched) return match.str(0);  // "\\" stays as written
    const unsigned long first = std::stoul(match.str(2), nullptr, 16);
    if (!match[3].matched) return character(first);
    const unsigned long second = std::stoul(match.str(3), nullptr, 16);
    if (is_high_surrogate(first)) {
        return character(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    }
    return character(first) + character(second);
}

}  // namespace

std::string unescape_unicode(const std::string& text) {
    return regex_guard(escape_pattern, [&] {
        const boost::regex expression(escape_pattern);
        return boost::regex_replace(text, expression,
                                    [](const boost::smatch& m) { return replacement(m); });
    });
}

// Example: x = {"a":"}"}; gives {"a":"}"}, because the brace inside the quotes is not counted.
std::string extract_json_object(std::wstring::const_iterator begin,
                                std::wstring::const_iterator end) {
    if (!(begin < end)) return std::string();
    int depth = 0;
    bool in_string = false;
    bool has_start = false;
    std::wstring::const_iterator start;
    for (auto it = begin; it != end; ++it) {
        const wchar_t c = *it;
        if (c == L'\\') {
            // Skips the escaped character, so that \" does not end a string. The test stops the
            // loop from stepping past the end after a trailing backslash.
            if (++it == end) break;
            continue;
        }
        if (c == L'"') {
            in_string = !in_string;
        } else if (!in_string && c == L'{') {
            if (depth == 0) {
                start = it;
                has_start = true;
            }
            ++depth;
        } else if (!in_string && c == L'}') {
            --depth;
            if (depth == 0) {
                if (!has_start) return std::string();
                return wide_to_utf8(std::wstring(start, it + 1));
            }
        }
    }
    // The range ended before an object was closed.
    return std::string();
}

std::string extract_json_object(const std::string& text) {
    const std::wstring wide = utf8_to_wide(text);
    return extract_json_object(wide.begin(), wide.end());
}

// The scan starts right behind the first match, so the pattern must not consume the object's
// opening brace.
std::string extract_json_after_match(const std::string& text, const std::string& pattern) {
    const std::wstring wide_text = utf8_to_wide(text);
    const std::wstring wide_pattern = utf8_to_wide(pattern);
    return regex_guard(pattern, [&] {
        const boost::wregex expression(wide_pattern);
        boost::wsmatch match;
        if (!boost::regex_search(wide_text, match, expression)) return std::string();
        if (match[0].second == wide_text.end()) return std::string();
        return extract_json_object(match[0].second, wide_text.cend());
    });
}

}  // namespace corvane
