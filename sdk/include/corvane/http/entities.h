// Undoing the escapes of web pages and script answers: HTML character
// references and backslash escapes, to UTF-8.
//
// Each expression-based function copies the text around its matches and
// puts the decoded character in place of each; a text without matches comes
// back unchanged, and so does a text whose decoded form would be empty. A
// failing expression is logged and thrown as corvane::CurrentRegexError.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace http {

// The 55 named entities ("&quot;", "&amp;", ... "&rsquo;") with the UTF-8
// bytes of their characters, in decoding order.
const std::vector<std::pair<std::string, std::string>>& htmlEntityTable();

// Hexadecimal, then decimal references, then the named entities.
std::string decodeHtmlEntities(const std::string& text);
// "&#xHH;": a value beyond U+10FFFF or a surrogate disappears; a number
// beyond 64 bits throws std::out_of_range.
std::string decodeHexReferences(const std::string& text);
// "&#DD;", as decodeHexReferences.
std::string decodeDecimalReferences(const std::string& text);
// The table's entities, in table order, with their letter case as listed.
std::string decodeNamedEntities(const std::string& text);
// Decimal and hexadecimal references and quot, amp, lt, gt and euro (any
// case) in one pass; any other name becomes "X". A reference that gives no
// valid character (a surrogate) disappears.
std::string decodeBasicEntities(const std::string& text);
void decodeBasicEntities(std::string& text);

// "\\", "\/", "\"" and "\n"; other backslash sequences stay.
std::string unescapeBackslashes(const std::string& text);
// "\xHH" to the character U+00HH in UTF-8.
std::string unescapeHexBytes(const std::string& text);
// "\uXXXX" to its character in UTF-8 (corvane::unescape_unicode).
std::string unescapeUnicode(const std::string& text);

}  // namespace http
}  // namespace corvane
