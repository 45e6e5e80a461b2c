// Event-driven JSON walker over the jsmn tokenizer (non-strict, with parent
// links), read in one pass.
//
// The photo-service parsers do not build a document: they run a walker over
// an answer and receive every scalar value with its dotted path ("root.a.b";
// the top-level value itself is ".root"), strings already unescaped. An
// object callback hands a sub-object on as a byte range of the parsed text,
// which the receiver can parse again on its own (inside it the sub-object is
// "root" again). Events arrive synchronously on the calling thread, in
// document order, before parse() returns; a walker has no locks and belongs
// to one thread. The text must stay unchanged until parse() returns.
#pragma once

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace jsmn {

// A scalar as delivered: the decoded string, or the primitive as written.
struct Value {
    std::string text;
    bool isString = false;
};

// Tokenizes and walks a text, firing one event per step of the walk.
class ParserBase {
public:
    ParserBase();
    virtual ~ParserBase();
    ParserBase(const ParserBase&) = delete;
    ParserBase& operator=(const ParserBase&) = delete;

    // True when the text was tokenized and its first top-level value walked.
    // Empty or malformed text (and nesting deeper than the walker supports)
    // gives false without any event. Exceptions of receivers pass through,
    // except during a string's delivery, which is retried once with the text
    // "UNICODE_CONVERT_ERROR".
    bool parse(const char* text, std::int32_t length);
    bool parse(const std::string& text);

protected:
    virtual void onArrayItemBegin() = 0;
    virtual void onArrayItemEnd() = 0;
    virtual void onPrimitive(const std::string& text) = 0;
    virtual void onString(const std::string& text) = 0;
    // Offsets of the opening brace and one past the closing brace in the
    // parsed text; `remaining` counts the tokens from this object to the end.
    virtual void onObjectBegin(std::int32_t start, std::int32_t end, std::size_t remaining) = 0;
    virtual void onObjectEnd() = 0;
    virtual void onKeyBegin() = 0;
    virtual void onKeyEnd() = 0;
    virtual void onMemberValueBegin() = 0;
    virtual void onMemberValueEnd() = 0;
    virtual void onArrayBegin() = 0;
    virtual void onArrayEnd() = 0;

private:
    struct Tokens;
    std::size_t walk(std::size_t index, std::size_t remaining);
    void deliverString(std::int32_t start, std::int32_t end);

    std::unique_ptr<Tokens> tokens;
    const char* text_ = nullptr;
};

// Tracks the path of keys (and, in index mode, array positions) and turns
// scalars into onValue(path, value).
class ParserSax : public ParserBase {
public:
    explicit ParserSax(bool indexArrays);

protected:
    virtual void onValue(const std::string& path, const Value& value) = 0;

    void onArrayItemBegin() override {}
    void onArrayItemEnd() override;
    void onPrimitive(const std::string& text) override;
    void onString(const std::string& text) override;
    void onObjectBegin(std::int32_t start, std::int32_t end, std::size_t remaining) override;
    void onObjectEnd() override;
    void onKeyBegin() override;
    void onKeyEnd() override;
    void onMemberValueBegin() override {}
    void onMemberValueEnd() override {}
    void onArrayBegin() override;
    void onArrayEnd() override;

    std::string currentPath();

private:
    struct Entry {
        std::string key;
        std::int32_t index;
    };
    void scalar(const std::string& text, bool isString);

    bool indexArrays;
    std::string currentKey;
    std::int32_t currentIndex;
    bool keyMode;
    std::vector<Entry> stack;
    // Whether each open object pushed an entry, so that an object under an
    // empty key pops only what it pushed.
    std::vector<bool> pushed;
    std::string pathBuffer;
};

using ValueCallback = boost::function<void(const std::string& path, const std::string& value)>;
using ObjectCallback =
    boost::function<void(const std::string& path, std::int32_t start, std::int32_t end)>;
using OptionalValueCallback =
    boost::function<void(const std::string& path, const boost::optional<std::string>& value)>;

// Strings and primitives alike reach the callback as text; may be empty.
class ParserSaxCallback : public ParserSax {
public:
    explicit ParserSaxCallback(ValueCallback valueCallback);

protected:
    void onValue(const std::string& path, const Value& value) override;

    ValueCallback valueCallback;
};

// Adds the object callback, called with the object's own path before its
// members are walked.
class ParseJsonResponse : public ParserSaxCallback {
public:
    ParseJsonResponse(ValueCallback valueCallback, ObjectCallback objectCallback);

protected:
    void onObjectBegin(std::int32_t start, std::int32_t end, std::size_t remaining) override;

    ObjectCallback objectCallback;
};

// As ParseJsonResponse, but a null primitive arrives as an empty optional.
class ParseJsonResponseEx : public ParserSax {
public:
    ParseJsonResponseEx(OptionalValueCallback valueCallback, ObjectCallback objectCallback);

protected:
    void onObjectBegin(std::int32_t start, std::int32_t end, std::size_t remaining) override;
    void onValue(const std::string& path, const Value& value) override;

    OptionalValueCallback valueCallback;
    ObjectCallback objectCallback;
};

// Primitives null / true / false, ignoring letter case; a string never is.
bool isNullText(const Value& value);
bool isTrueText(const Value& value);
bool isFalseText(const Value& value);

// "true" (any case) or "1" -> true, "false" (any case) or "0" -> false,
// anything else -> empty.
boost::optional<bool> toOptionalBool(const std::string& text);
boost::optional<bool> toOptionalBool(const boost::optional<std::string>& text);

}  // namespace jsmn

namespace instagram2 {

// The import's own copy of jsmn::ParseJsonResponse, same behaviour.
class ParseJsonResponse : public jsmn::ParserSaxCallback {
public:
    ParseJsonResponse(jsmn::ValueCallback valueCallback, jsmn::ObjectCallback objectCallback);

protected:
    void onObjectBegin(std::int32_t start, std::int32_t end, std::size_t remaining) override;

    jsmn::ObjectCallback objectCallback;
};

}  // namespace instagram2
}  // namespace corvane
