/*
 * Decodes HTML entities, numeric character references and backslash escapes into UTF-8 text. Most
 * decoders hand a pattern and a small replacement function to replaceMatches, which walks the text
 * once and copies what lies between the matches. Named entities instead go through a fixed table
 * with plain searches. decodeHtmlEntities chains three decoders, while decodeBasicEntities does
 * numbers and a handful of names in a single pass.
 */
#include "corvane/http/entities.h"

#include "corvane/escapes.h"
#include "corvane/regex.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <sstream>

namespace corvane {
namespace http {

namespace {

// Group 1 holds decimal digits, group 2 hex digits and group 3 a name; basicReplacement relies on
// this numbering. The optional zero accepts "&#0x41;" as well as "&#x41;".
const char* const basic_pattern = "&(?:#([0-9]+)|(?:#0{0,1}x([0-9abcdefABCDEF]+))|([a-zA-Z]+));";
const char* const decimal_pattern = "&#([\\d]+);";
const char* const hex_pattern = "&#x([0-9a-fA-F]+);";
const char* const backslash_pattern = "\\\\(?:(\\\\)|(\\/)|(\")|(n))";
const char* const hex_byte_pattern = "\\\\x([0-9a-fA-F]{2})";

// Copies `text` with every match of `pattern` replaced by `replace(match)`.
// An empty result gives back the input.
template <class Replace>
std::string replaceMatches(const std::string& text, const char* pattern, Replace replace) {
    // The matches refer to positions in the input, so the result is built apart from it. With the
    // decimal pattern "a&#65;b" appends "a", then "A", then the rest "b".
    const std::string expression_text(pattern);
    return regex_guard(expression_text, [&] {
        const boost::regex expression(expression_text);
        std::string result;
        auto copied = text.begin();
        const boost::sregex_iterator end;
        for (boost::sregex_iterator it(text.begin(), text.end(), expression); it != end; ++it) {
            const boost::smatch& match = *it;
            result.append(copied, match[0].first);
            result += replace(match);
            copied = match[0].second;
        }
        result.append(copied, text.end());
        // The fallback shows when all of the text is replaced by nothing: "&#xD800;" alone comes
        // back unchanged, but "a&#xD800;" becomes "a".
        return result.empty() ? text : result;
    });
}

// The code point in UTF-8, nothing for a surrogate or a value beyond
// U+10FFFF.
std::string codePoint(const std::string& digits, int base) {
    const auto value = static_cast<std::uint32_t>(std::stoul(digits, nullptr, base));
    return utf32_to_utf8(utf32_string(1, static_cast<char32_t>(value)));
}

// Strict UTF-8 of one character: a surrogate or a value beyond U+10FFFF
// gives the empty text rather than bytes that are no UTF-8.
std::string character(std::uint32_t value) {
    return to_utf8(std::wstring(1, static_cast<wchar_t>(value)));
}

// Reads an unsigned 32-bit number; a number too large reads as the largest.
std::uint32_t readNumber(const std::string& text, std::ios_base& (*base)(std::ios_base&)) {
    // The base must be set before the value is read. With std::hex the stream accepts the "0x"
    // that callers put in front.
    std::istringstream stream(text);
    std::uint32_t value = 0;
    stream >> base >> value;
    return value;
}

// Turns one match of basic_pattern into text. Names are compared in lower case, so "&LT;" works
// too. A name outside the five below becomes "X", as does a conversion that throws: "a&nbsp;b"
// gives "aXb".
std::string basicReplacement(const boost::smatch& match) {
    try {
        if (match[1].matched) return character(readNumber(match.str(1), std::dec));
        if (match[2].matched) return character(readNumber("0x" + match.str(2), std::hex));
        const std::string name = boost::algorithm::to_lower_copy(match.str(3));
        if (name == "quot") return "\"";
        if (name == "amp") return "&";
        if (name == "lt") return "<";
        if (name == "gt") return ">";
        if (name == "euro") return character(0x20AC);
        return "X";
    } catch (...) {
        return "X";
    }
}

}  // namespace

// Built once on first use and shared by later calls. The order of entries is also the order in
// which decodeNamedEntities replaces them, and names differ by case, as in "&ETH;" and "&eth;".
const std::vector<std::pair<std::string, std::string>>& htmlEntityTable() {
    static const std::vector<std::pair<std::string, std::string>> table = [] {
        const std::pair<const char*, char32_t> entries[] = {
            {"&quot;", 0x22},   {"&amp;", 0x26},     {"&lt;", 0x3C},      {"&gt;", 0x3E},
            {"&nbsp;", 0xA0},   {"&iexcl;", 0xA1},   {"&cent;", 0xA2},    {"&pound;", 0xA3},
            {"&curren;", 0xA4}, {"&yen;", 0xA5},     {"&brvbar;", 0xA6},  {"&sect;", 0xA7},
            {"&uml;", 0xA8},    {"&copy;", 0xA9},    {"&ordf;", 0xAA},    {"&laquo;", 0xAB},
            {"&not;", 0xAC},    {"&shy;", 0xAD},     {"&reg;", 0xAE},     {"&macr;", 0xAF},
            {"&deg;", 0xB0},    {"&plusmn;", 0xB1},  {"&sup2;", 0xB2},    {"&sup3;", 0xB3},
            {"&acute;", 0xB4},  {"&micro;", 0xB5},   {"&para;", 0xB6},    {"&middot;", 0xB7},
            {"&cedil;", 0xB8},  {"&sup1;", 0xB9},    {"&ordm;", 0xBA},    {"&raquo;", 0xBB},
            {"&frac14;", 0xBC}, {"&frac12;", 0xBD},  {"&frac34;", 0xBE},  {"&iquest;", 0xBF},
            {"&times;", 0xD7},  {"&divide;", 0xF7},  {"&ETH;", 0xD0},     {"&eth;", 0xF0},
            {"&THORN;", 0xDE},  {"&thorn;", 0xFE},   {"&AElig;", 0xC6},   {"&aelig;", 0xE6},
            {"&OElig;", 0x152}, {"&oelig;", 0x153},  {"&Aring;", 0xC5},   {"&Oslash;", 0xD8},
            {"&Ccedil;", 0xC7}, {"&ccedil;", 0xE7},  {"&szlig;", 0xDF},   {"&Ntilde;", 0xD1},
            {"&ntilde;", 0xF1}, {"&lsquo;", 0x2018}, {"&rsquo;", 0x2019},
        };
        std::vector<std::pair<std::string, std::string>> built;
        built.reserve(sizeof entries / sizeof entries[0]);
        for (const auto& entry : entries)
            built.emplace_back(entry.first, utf32_to_utf8(utf32_string(1, entry.second)));
        return built;
    }();
    return table;
}

// Hex references go first, then decimal ones, then names, and each pass reads the output of the
// one before. So "&#x26;lt;" becomes "&lt;" and finally "<"; another order would change such
// results.
std::string decodeHtmlEntities(const std::string& text) {
    return decodeNamedEntities(decodeDecimalReferences(decodeHexReferences(text)));
}

std::string decodeHexReferences(const std::string& text) {
    return replaceMatches(text, hex_pattern,
                          [](const boost::smatch& m) { return codePoint(m.str(1), 16); });
}

std::string decodeDecimalReferences(const std::string& text) {
    return replaceMatches(text, decimal_pattern,
                          [](const boost::smatch& m) { return codePoint(m.str(1), 10); });
}

std::string decodeNamedEntities(const std::string& text) {
    std::string result(text);
    for (const auto& entry : htmlEntityTable()) {
        const std::string& entity = entry.first;
        // The search goes on behind the inserted text, so a replacement is not matched again for
        // the same entry: "&amp;amp;" becomes "&amp;" and not "&".
        for (auto at = result.find(entity); at != std::string::npos;
             at = result.find(entity, at + entry.second.size())) {
            result.replace(at, entity.size(), entry.second);
        }
    }
    return result;
}

std::string decodeBasicEntities(const std::string& text) {
    return replaceMatches(text, basic_pattern, basicReplacement);
}

void decodeBasicEntities(std::string& text) {
    // The cast picks the overload that returns a string; without it the call would choose this
    // one, which returns nothing.
    text = decodeBasicEntities(static_cast<const std::string&>(text));
}

// A single pass handles all four escapes, so an escaped backslash cannot join the letter after it:
// two backslashes and an n give one backslash and an n, not a line break. Other escapes, such as a
// backslash before t, stay as they are.
std::string unescapeBackslashes(const std::string& text) {
    return replaceMatches(text, backslash_pattern, [](const boost::smatch& m) -> std::string {
        if (m[1].matched) return "\\";
        if (m[2].matched) return "/";
        if (m[3].matched) return "\"";
        return "\n";
    });
}

// The two digits name a code point and not a raw byte: \x41 gives "A", and \xE9 gives U+00E9,
// which is two bytes in UTF-8. A third digit is plain text, so \x414 becomes "A4". An escape whose
// conversion throws is dropped.
std::string unescapeHexBytes(const std::string& text) {
    return replaceMatches(text, hex_byte_pattern, [](const boost::smatch& m) {
        try {
            return character(readNumber("0x" + m.str(1), std::hex));
        } catch (...) {
            return std::string();
        }
    });
}

std::string unescapeUnicode(const std::string& text) {
    return unescape_unicode(text);
}

}  // namespace http
}  // namespace corvane
