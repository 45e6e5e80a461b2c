#include "corvane/instagram/jsmn_parser.h"

#include "corvane/text_convert.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>
#include <utility>
#include <vector>

namespace corvane {
namespace jsmn {

namespace {

// Nesting beyond this is refused rather than walked: the walk recurses once
// per level, and answers come from the network.
constexpr std::size_t max_depth = 512;

enum class Kind : std::uint8_t { Object, Array, String, Primitive };

// A token as jsmn makes it: a string's range lies between its quotes, a
// container's runs from its opening bracket to one past its closing one;
// an object's size counts its keys, an array's its items.
struct Token {
    Kind kind;
    std::int32_t start;
    std::int32_t end;
    std::int32_t size;
    std::int32_t parent;
};

// The jsmn tokenizer's rules in its non-strict mode with parent links (the
// same tokens, sizes and refusals), in one pass and in time linear in the
// text: jsmn finds the bracket a closing one pairs with by climbing from the
// last token, which costs the depth for every closing bracket of a deep
// text. Here the open brackets are kept on a stack (the innermost open one
// is the one jsmn finds) and nesting beyond max_depth is refused. Returns
// false for an invalid or incomplete text and for one without a token.
class Tokenizer {
public:
    Tokenizer(const char* text, std::size_t size, std::vector<Token>& tokens)
        : text_(text), size_(size), tokens_(tokens) {}

    bool run() {
        tokens_.clear();
        for (pos_ = 0; more(); ++pos_) {
            const char c = text_[pos_];
            switch (c) {
                case '{':
                case '[':
                    if (open_.size() == max_depth) return false;
                    open_.push_back(add(c == '{' ? Kind::Object : Kind::Array, -1));
                    super_ = open_.back();
                    break;
                case '}':
                case ']': {
                    const Kind kind = c == '}' ? Kind::Object : Kind::Array;
                    if (open_.empty() || tokens_[open_.back()].kind != kind) return false;
                    Token& closed = tokens_[open_.back()];
                    closed.end = static_cast<std::int32_t>(pos_ + 1);
                    super_ = closed.parent;
                    open_.pop_back();
                    break;
                }
                case '"':
                    if (!string()) return false;
                    break;
                case '\t':
                case '\r':
                case '\n':
                case ' ':
                    break;
                case ':':
                    super_ = static_cast<std::int32_t>(tokens_.size()) - 1;
                    break;
                case ',':
                    if (super_ != -1 && tokens_[super_].kind != Kind::Array &&
                        tokens_[super_].kind != Kind::Object)
                        super_ = tokens_[super_].parent;
                    break;
                default:
                    if (!primitive()) return false;
                    break;
            }
        }
        return open_.empty() && !tokens_.empty();
    }

private:
    // A zero byte ends the text.
    bool more() const { return pos_ < size_ && text_[pos_] != '\0'; }

    // A token under the current parent, which counts it.
    std::int32_t add(Kind kind, std::int32_t end) {
        if (super_ != -1) ++tokens_[super_].size;
        tokens_.push_back(Token{kind, static_cast<std::int32_t>(pos_), end, 0, super_});
        return static_cast<std::int32_t>(tokens_.size()) - 1;
    }

    // From the opening quote; ends on the closing one. Only JSON's escapes
    // pass, \u with four hexadecimal digits.
    bool string() {
        const std::size_t start = pos_;
        for (++pos_; more(); ++pos_) {
            const char c = text_[pos_];
            if (c == '"') {
                const std::size_t end = pos_;
                pos_ = start + 1;
                add(Kind::String, static_cast<std::int32_t>(end));
                pos_ = end;
                return true;
            }
            if (c != '\\' || pos_ + 1 >= size_) continue;
            ++pos_;
            switch (text_[pos_]) {
                case '"':
                case '/':
                case '\\':
                case 'b':
                case 'f':
                case 'r':
                case 'n':
                case 't':
                    break;
                case 'u':
                    ++pos_;
                    for (int i = 0; i < 4 && more(); ++i, ++pos_) {
                        const char h = text_[pos_];
                        const bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                                         (h >= 'A' && h <= 'F');
                        if (!hex) return false;
                    }
                    --pos_;
                    break;
                default:
                    return false;
            }
        }
        return false;
    }

    // Any run of printable ASCII up to a blank, a comma, a colon or a
    // closing bracket (or the end of the text).
    bool primitive() {
        const std::size_t start = pos_;
        for (; more(); ++pos_) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == ':' || c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' ||
                c == ']' || c == '}')
                break;
            if (c < 32 || c >= 127) return false;
        }
        const std::size_t end = pos_;
        pos_ = start;
        add(Kind::Primitive, static_cast<std::int32_t>(end));
        pos_ = end - 1;
        return true;
    }

    const char* text_;
    std::size_t size_;
    std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
    std::int32_t super_ = -1;
    std::vector<std::int32_t> open_;
};

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Resolves the escapes of a raw string token in one pass. Working on UTF-16
// units lets two \u escapes of a surrogate pair meet as one character when
// converted back.
std::string decode_string(const char* text, std::size_t length) {
    const utf16_string units = utf8_to_utf16(std::string(text, length));
    utf16_string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c != u'\\' || i + 1 == units.size()) {
            out.push_back(c);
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
            case u'u': {
                int value = 0;
                std::size_t k = 0;
                for (; k < 4 && i + 1 + k < units.size(); ++k) {
                    const int d = hex_digit(units[i + 1 + k]);
                    if (d < 0) break;
                    value = value * 16 + d;
                }
                if (k == 4) {
                    out.push_back(static_cast<char16_t>(value));
                    i += 4;
                } else {
                    // The tokenizer refuses this; keep the text if it ever comes.
                    out.push_back(u'\\');
                    out.push_back(e);
                }
                break;
            }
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
    std::vector<Token> tokens;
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

    std::vector<Token> read;
    if (!Tokenizer(text, size, read).run()) return false;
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
    const Token t = tokens->tokens[index];
    switch (t.kind) {
        case Kind::Primitive:
            onPrimitive(std::string(text_ + t.start, static_cast<std::size_t>(t.end - t.start)));
            return 1;
        case Kind::String:
            deliverString(t.start, t.end);
            return 1;
        case Kind::Object: {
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
        case Kind::Array: {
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
