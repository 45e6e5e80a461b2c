#include "corvane/instagram/jsmn_parser.h"

#include "corvane/text_convert.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <locale>
#include <utility>
#include <vector>

// The tokenizer is header-only; keep its functions private to this unit.
// Parent links let it pair a closing bracket without scanning back over
// every earlier token.
#define JSMN_STATIC
#define JSMN_PARENT_LINKS
#include <jsmn.h>
#undef JSMN_PARENT_LINKS
#undef JSMN_STATIC

namespace corvane {
namespace jsmn {

namespace {

// Nesting beyond this is refused rather than walked: the walk recurses once
// per level, and answers come from the network.
constexpr std::size_t max_depth = 512;

// Bracket nesting as jsmn's non-strict lexer sees it, measured on the raw
// text before jsmn runs: a string starts only at a quote between tokens, and
// an unquoted word (which may hold quotes and opening brackets) runs to a
// blank, a comma, a colon or a closing bracket. jsmn pairs a closing bracket
// by climbing the parent links from the last token, so its time and the
// walk's recursion grow with the depth: the depth is bounded first.
bool too_deep(const char* text, std::size_t size) {
    enum class Lex { Between, String, Word } lex = Lex::Between;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (lex == Lex::String) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                lex = Lex::Between;
            }
            continue;
        }
        if (lex == Lex::Word) {
            if (c != ':' && c != '\t' && c != '\r' && c != '\n' && c != ' ' && c != ',' &&
                c != ']' && c != '}')
                continue;
            lex = Lex::Between;
        }
        switch (c) {
            case '{':
            case '[':
                if (++depth > max_depth) return true;
                break;
            case '}':
            case ']':
                if (depth > 0) --depth;
                break;
            case '"':
                lex = Lex::String;
                break;
            case ':':
            case '\t':
            case '\r':
            case '\n':
            case ' ':
            case ',':
                break;
            default:
                lex = Lex::Word;
                break;
        }
    }
    return false;
}

// jsmn in one pass: a full token array is grown and the same parse resumed,
// which jsmn supports (it leaves its position at the token it could not
// store). The first guess fits ordinary answers, about a token per 8 bytes.
int tokenize(const char* text, std::size_t size, std::vector<jsmntok_t>& tokens) {
    jsmn_parser tokenizer;
    jsmn_init(&tokenizer);
    tokens.assign(std::min<std::size_t>(size / 8 + 16, std::size_t(1) << 20), jsmntok_t{});
    for (;;) {
        const int used =
            jsmn_parse(&tokenizer, text, size, tokens.data(), static_cast<unsigned>(tokens.size()));
        if (used != JSMN_ERROR_NOMEM) return used;
        // At most one token per byte of text, so this ends.
        if (tokens.size() >= size + 1) return JSMN_ERROR_NOMEM;
        tokens.resize(std::min(tokens.size() * 2, size + 1), jsmntok_t{});
    }
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

constexpr char16_t replacement = 0xFFFD;

bool high_surrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool low_surrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-8 as UTF-16 units, one U+FFFD for each ill-formed part.
utf16_string to_units(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    utf16_string units;
    units.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        std::size_t bad = 0;
        const std::size_t length = utf8_sequence(bytes + i, size - i, bad);
        if (length == 0) {
            units.push_back(replacement);
            i += bad;
            continue;
        }
        // The lead's bits, then six of each continuation byte.
        static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        char32_t code = bytes[i] & lead_bits[length];
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
        i += length;
        if (code >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// The unit a \u escape starting at `i` (the backslash) writes, or -1.
int escaped_unit(const utf16_string& units, std::size_t i) {
    if (i + 6 > units.size() || units[i] != u'\\' || units[i + 1] != u'u') return -1;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int d = hex_digit(units[k]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// Resolves the escapes of a raw string token in one pass. Working on UTF-16
// units lets two \u escapes of a surrogate pair meet as one character when
// converted back; an escaped surrogate without its partner, like bytes that
// are not UTF-8, becomes U+FFFD, as in the document parse.
std::string decode_string(const char* text, std::size_t length) {
    const utf16_string units = to_units(text, length);
    utf16_string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c != u'\\' || i + 1 == units.size()) {
            out.push_back(c);
            continue;
        }
        if (units[i + 1] == u'u') {
            const int unit = escaped_unit(units, i);
            if (unit < 0) {
                // The tokenizer refuses this; keep the text if it ever comes.
                out.push_back(u'\\');
                out.push_back(u'u');
                ++i;
            } else if (high_surrogate(unit)) {
                const int low = escaped_unit(units, i + 6);
                const bool paired = low_surrogate(low);
                out.push_back(paired ? static_cast<char16_t>(unit) : replacement);
                if (paired) out.push_back(static_cast<char16_t>(low));
                i += paired ? 11 : 5;
            } else {
                out.push_back(low_surrogate(unit) ? replacement : static_cast<char16_t>(unit));
                i += 5;
            }
            continue;
        }
        const char16_t e = units[++i];
        switch (e) {
            case u'"':
                out.push_back(u'"');
                break;
            case u'\\':
                out.push_back(u'\\');
                break;
            case u'/':
                out.push_back(u'/');
                break;
            case u'b':
                out.push_back(u'\b');
                break;
            case u'f':
                out.push_back(u'\f');
                break;
            case u'n':
                out.push_back(u'\n');
                break;
            case u'r':
                out.push_back(u'\r');
                break;
            case u't':
                out.push_back(u'\t');
                break;
            default:
                out.push_back(u'\\');
                out.push_back(e);
                break;
        }
    }
    return utf16_to_utf8(out);
}

bool iequals_text(const std::string& a, const char* b) {
    return boost::algorithm::iequals(a, b, std::locale());
}

}  // namespace

struct ParserBase::Tokens {
    std::vector<jsmntok_t> tokens;
};

ParserBase::ParserBase() : tokens(new Tokens) {}

ParserBase::~ParserBase() = default;

bool ParserBase::parse(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    return parse(text.data(), static_cast<std::int32_t>(text.size()));
}

bool ParserBase::parse(const char* text, std::int32_t length) {
    if (!text || length <= 0) return false;
    const std::size_t size = static_cast<std::size_t>(length);

    if (too_deep(text, size)) return false;
    std::vector<jsmntok_t> read;
    const int used = tokenize(text, size, read);
    if (used <= 0) return false;
    read.resize(static_cast<std::size_t>(used));
    tokens->tokens.swap(read);
    const std::size_t n = tokens->tokens.size();

    text_ = text;
    walk(0, n);
    text_ = nullptr;
    return true;
}

void ParserBase::deliverString(std::int32_t start, std::int32_t end) {
    try {
        onString(decode_string(text_ + start, static_cast<std::size_t>(end - start)));
    } catch (...) {
        onString("UNICODE_CONVERT_ERROR");
    }
}

std::size_t ParserBase::walk(std::size_t index, std::size_t remaining) {
    if (remaining == 0) return 0;
    const jsmntok_t t = tokens->tokens[index];
    switch (t.type) {
        case JSMN_PRIMITIVE:
            onPrimitive(std::string(text_ + t.start, static_cast<std::size_t>(t.end - t.start)));
            return 1;
        case JSMN_STRING:
            deliverString(t.start, t.end);
            return 1;
        case JSMN_OBJECT: {
            onObjectBegin(t.start, t.end, remaining);
            std::size_t used = 1;
            for (int k = 0; k < t.size; ++k) {
                onKeyBegin();
                used += walk(index + used, remaining - used);
                onKeyEnd();
                onMemberValueBegin();
                used += walk(index + used, remaining - used);
                onMemberValueEnd();
            }
            onObjectEnd();
            return used;
        }
        case JSMN_ARRAY: {
            onArrayBegin();
            std::size_t used = 1;
            for (int k = 0; k < t.size; ++k) {
                onArrayItemBegin();
                used += walk(index + used, remaining - used);
                onArrayItemEnd();
            }
            onArrayEnd();
            return used;
        }
        default:
            return 0;
    }
}

ParserSax::ParserSax(bool indexArrays)
    : indexArrays(indexArrays), currentKey("root"), currentIndex(-1), keyMode(false) {
    stack.reserve(5);
    pathBuffer.reserve(20);
}

void ParserSax::onArrayItemEnd() {
    ++currentIndex;
}

void ParserSax::onArrayBegin() {
    currentIndex = 0;
}

void ParserSax::onArrayEnd() {
    currentIndex = -1;
}

void ParserSax::onKeyBegin() {
    keyMode = true;
    currentKey.clear();
    currentIndex = -1;
}

void ParserSax::onKeyEnd() {
    keyMode = false;
}

void ParserSax::onPrimitive(const std::string& text) {
    scalar(text, false);
}

void ParserSax::onString(const std::string& text) {
    scalar(text, true);
}

void ParserSax::scalar(const std::string& text, bool isString) {
    if (keyMode) {
        currentKey += text;
        return;
    }
    Value value;
    value.text = text;
    value.isString = isString;
    onValue(currentPath(), value);
}

void ParserSax::onObjectBegin(std::int32_t, std::int32_t, std::size_t) {
    const bool push = !currentKey.empty();
    if (push) stack.push_back(Entry{currentKey, currentIndex});
    pushed.push_back(push);
}

void ParserSax::onObjectEnd() {
    const bool pop = pushed.empty() ? !stack.empty() : pushed.back();
    if (!pushed.empty()) pushed.pop_back();
    if (pop && !stack.empty()) {
        currentKey = std::move(stack.back().key);
        currentIndex = stack.back().index;
        stack.pop_back();
    }
}

std::string ParserSax::currentPath() {
    pathBuffer.clear();
    const auto level = [this](const std::string& key, std::int32_t index) {
        pathBuffer += key;
        if (indexArrays && index >= 0) {
            pathBuffer += '[';
            pathBuffer += std::to_string(index);
            pathBuffer += ']';
        }
    };
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0) pathBuffer += '.';
        level(stack[i].key, stack[i].index);
    }
    pathBuffer += '.';
    level(currentKey, currentIndex);
    return pathBuffer;
}

ParserSaxCallback::ParserSaxCallback(ValueCallback valueCallback)
    : ParserSax(false), valueCallback(std::move(valueCallback)) {}

void ParserSaxCallback::onValue(const std::string& path, const Value& value) {
    if (valueCallback) valueCallback(path, value.text);
}

ParseJsonResponse::ParseJsonResponse(ValueCallback valueCallback, ObjectCallback objectCallback)
    : ParserSaxCallback(std::move(valueCallback)), objectCallback(std::move(objectCallback)) {}

void ParseJsonResponse::onObjectBegin(std::int32_t start, std::int32_t end, std::size_t remaining) {
    if (objectCallback) objectCallback(currentPath(), start, end);
    ParserSaxCallback::onObjectBegin(start, end, remaining);
}

ParseJsonResponseEx::ParseJsonResponseEx(OptionalValueCallback valueCallback,
                                         ObjectCallback objectCallback)
    : ParserSax(false),
      valueCallback(std::move(valueCallback)),
      objectCallback(std::move(objectCallback)) {}

void ParseJsonResponseEx::onObjectBegin(std::int32_t start, std::int32_t end,
                                        std::size_t remaining) {
    if (objectCallback) objectCallback(currentPath(), start, end);
    ParserSax::onObjectBegin(start, end, remaining);
}

void ParseJsonResponseEx::onValue(const std::string& path, const Value& value) {
    if (!valueCallback) return;
    if (isNullText(value)) {
        valueCallback(path, boost::none);
    } else {
        valueCallback(path, value.text);
    }
}

bool isNullText(const Value& value) {
    return !value.isString && iequals_text(value.text, "null");
}

bool isTrueText(const Value& value) {
    return !value.isString && iequals_text(value.text, "true");
}

bool isFalseText(const Value& value) {
    return !value.isString && iequals_text(value.text, "false");
}

boost::optional<bool> toOptionalBool(const std::string& text) {
    if (text == "1" || iequals_text(text, "true")) return true;
    if (text == "0" || iequals_text(text, "false")) return false;
    return boost::none;
}

boost::optional<bool> toOptionalBool(const boost::optional<std::string>& text) {
    if (!text) return boost::none;
    return toOptionalBool(*text);
}

}  // namespace jsmn

namespace instagram2 {

ParseJsonResponse::ParseJsonResponse(jsmn::ValueCallback valueCallback,
                                     jsmn::ObjectCallback objectCallback)
    : jsmn::ParserSaxCallback(std::move(valueCallback)),
      objectCallback(std::move(objectCallback)) {}

void ParseJsonResponse::onObjectBegin(std::int32_t start, std::int32_t end, std::size_t remaining) {
    if (objectCallback) objectCallback(currentPath(), start, end);
    jsmn::ParserSaxCallback::onObjectBegin(start, end, remaining);
}

}  // namespace instagram2
}  // namespace corvane
