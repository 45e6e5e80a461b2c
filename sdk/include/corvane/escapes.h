// Text helpers for web content: \uXXXX escapes and JSON objects embedded in
// pages or script text.
//
// The regular expressions run guarded: a failure is logged at warning as
// "Regex '<pattern>', <reason>" and thrown as corvane::CurrentRegexError.
#pragma once

#include <string>

namespace corvane {

// Replaces every \uXXXX escape (either letter case) by its character in
// UTF-8; a high and a low surrogate written as two escapes become one
// character. An escaped backslash ("\\") is kept as written, so "\\u0041"
// stays text. An escape that gives no valid character becomes "X".
std::string unescape_unicode(const std::string& text);

// The first balanced {...} object of [begin, end) as UTF-8, or the empty
// text. Only braces, double quotes and backslashes count; braces inside
// strings do not. Never throws for bad input.
std::string extract_json_object(std::wstring::const_iterator begin,
                                std::wstring::const_iterator end);
std::string extract_json_object(const std::string& text);

// The object that follows the first match of `pattern` (Boost.Regex, Perl
// syntax) in `text`, or the empty text when nothing matches.
std::string extract_json_after_match(const std::string& text, const std::string& pattern);

}  // namespace corvane
