/*
 * Drives the event-based JSON walker through recording subclasses and callbacks, then compares
 * what they were told. EventRecorder logs the raw begin and end events, PathRecorder logs dotted
 * paths together with a value's text and string flag, and walk() gathers path and text pairs
 * through the callback form. Refused text must give false and no event at all, so a receiver never
 * sees half of a broken document. Further tests cover unescaping, null against the text "null",
 * throwing receivers, reuse of one walker, and limits on nesting and size.
 */
#include "corvane/instagram/jsmn_parser.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace corvane::jsmn;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Records every event of the walk by name.
class EventRecorder : public ParserBase {
public:
    // The order of entries is what the tests compare, so a handler here does nothing but append.
    std::vector<std::string> events;

protected:
    void onArrayItemBegin() override { events.push_back("itemBegin"); }
    void onArrayItemEnd() override { events.push_back("itemEnd"); }
    void onPrimitive(const std::string& t) override { events.push_back("primitive:" + t); }
    void onString(const std::string& t) override { events.push_back("string:" + t); }
    void onObjectBegin(std::int32_t, std::int32_t, std::size_t) override {
        events.push_back("objectBegin");
    }
    void onObjectEnd() override { events.push_back("objectEnd"); }
    void onKeyBegin() override { events.push_back("keyBegin"); }
    void onKeyEnd() override { events.push_back("keyEnd"); }
    void onMemberValueBegin() override { events.push_back("valueBegin"); }
    void onMemberValueEnd() override { events.push_back("valueEnd"); }
    void onArrayBegin() override { events.push_back("arrayBegin"); }
    void onArrayEnd() override { events.push_back("arrayEnd"); }
};

// Values with their string flag, and object paths, in either index mode.
class PathRecorder : public ParserSax {
public:
    // With index on, array items get a suffix such as [0] in their path; with it off, the items
    // share the array's own path.
    explicit PathRecorder(bool index) : ParserSax(index) {}
    std::vector<std::pair<std::string, Value>> values;
    std::vector<std::string> objects;

protected:
    void onValue(const std::string& path, const Value& value) override {
        values.emplace_back(path, value);
    }
    void onObjectBegin(std::int32_t s, std::int32_t e, std::size_t r) override {
        // The path is read before the base handler runs, so it is the place where the object was
        // found: .root for the top object, root.a for a member. The event must still be passed on,
        // because this override replaces the handler of ParserSax.
        objects.push_back(currentPath());
        ParserSax::onObjectBegin(s, e, r);
    }
};

// Returns path and text pairs in walking order. Without the ok pointer a refused text looks the
// same as one that holds no values, so callers that care must pass it.
Pairs walk(const std::string& text, bool* ok = nullptr) {
    Pairs out;
    ParserSaxCallback walker(
        [&](const std::string& p, const std::string& v) { out.emplace_back(p, v); });
    const bool result = walker.parse(text);
    if (ok) *ok = result;
    return out;
}

TEST(JsonWalker, RejectedTextsGiveFalseAndNoEvent) {
    // In order: empty text, blanks alone, an unclosed object, a bracket closed by the wrong kind,
    // an escape JSON does not know, and a closing bracket with nothing open.
    for (const char* text : {"", "   ", "{\"a\":1", "{\"a\":[1}", "{\"a\":\"\\x\"}", "]"}) {
        EventRecorder r;
        EXPECT_FALSE(r.parse(std::string(text))) << text;
        EXPECT_TRUE(r.events.empty()) << text;
    }
    EventRecorder r;
    // A null pointer with length 0 and a negative length must be turned down before any byte is
    // read.
    EXPECT_FALSE(r.parse(nullptr, 0));
    EXPECT_FALSE(r.parse("{}", -1));
}

TEST(JsonWalker, EventOrderOfAKeyWithoutValue) {
    EventRecorder r;
    EXPECT_TRUE(r.parse(std::string("{\"a\"}")));
    // A key without a value still gets its valueBegin and valueEnd pair with nothing in between,
    // so a receiver that pushes and pops state on them stays balanced.
    const std::vector<std::string> expected = {"objectBegin", "keyBegin", "string:a", "keyEnd",
                                               "valueBegin",  "valueEnd", "objectEnd"};
    EXPECT_EQ(r.events, expected);
}

TEST(JsonWalker, DottedPathsOfNestedValues) {
    struct Case {
        const char* text;
        bool index;
        std::vector<std::string> paths;
        std::vector<std::string> objects;
    };
    // A top-level scalar, and items of a top-level array, are reported under .root with a leading
    // dot, while members below an object start at root without it. With index off the two items of
    // b both use root.a.b, so a path alone does not identify an item.
    const std::vector<Case> cases = {
        {"{}", false, {}, {".root"}},
        {"5", false, {".root"}, {}},
        {"[1,2]", false, {".root", ".root"}, {}},
        {"[1,2]", true, {".root[0]", ".root[1]"}, {}},
        {R"({"a":{"b":[1,{"c":null}]}})",
         false,
         {"root.a.b", "root.a.b.c"},
         {".root", "root.a", "root.a.b"}},
        {R"({"a":{"b":[1,{"c":null}]}})",
         true,
         {"root.a.b[0]", "root.a.b[1].c"},
         {".root", "root.a", "root.a.b[1]"}},
        {R"({"Media":{"Count":3},"next":1})",
         false,
         {"root.Media.Count", "root.next"},
         {".root", "root.Media"}},
        {R"([{"id":1},{"id":2}])", true, {"root[0].id", "root[1].id"}, {".root[0]", ".root[1]"}},
        // Only the first top-level value is walked.
        {R"({"a":1} {"b":2})", false, {"root.a"}, {".root"}},
    };
    for (const Case& c : cases) {
        PathRecorder r(c.index);
        // ASSERT stops here on a refused text, because the recorded lists would say nothing about
        // paths then.
        ASSERT_TRUE(r.parse(std::string(c.text))) << c.text;
        std::vector<std::string> paths;
        for (const auto& v : r.values) paths.push_back(v.first);
        EXPECT_EQ(paths, c.paths) << c.text;
        EXPECT_EQ(r.objects, c.objects) << c.text;
    }
}

TEST(JsonWalker, PrimitivesAndStringsAreTold) {
    PathRecorder r(false);
    // Numbers are handed on as the text they were written in: 1.50e3 keeps its zero, -0 keeps its
    // sign, and the 30-digit number loses nothing to a numeric type.
    ASSERT_TRUE(r.parse(std::string(R"({"n":1.50e3,"z":-0,"big":123456789012345678901234567890,)"
                                    R"("c":null,"s":"null","w":tRUe})")));
    ASSERT_EQ(r.values.size(), 6u);
    EXPECT_EQ(r.values[0].second.text, "1.50e3");
    EXPECT_EQ(r.values[1].second.text, "-0");
    EXPECT_EQ(r.values[2].second.text, "123456789012345678901234567890");
    EXPECT_TRUE(isNullText(r.values[3].second));
    EXPECT_FALSE(isNullText(r.values[4].second));  // a quoted "null" is text
    EXPECT_TRUE(r.values[4].second.isString);
    // The word tests ignore case, so tRUe counts as true.
    EXPECT_TRUE(isTrueText(r.values[5].second));
    EXPECT_FALSE(isFalseText(r.values[5].second));
}

TEST(JsonWalker, UnquotedWordsAreAcceptedAsPrimitives) {
    PathRecorder r(false);
    // Both key and value are bare words here; the key is used in the path like a quoted one, and
    // the value is told as a primitive, not as a string.
    ASSERT_TRUE(r.parse(std::string("{a:b}")));
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.values[0].first, "root.a");
    EXPECT_EQ(r.values[0].second.text, "b");
    EXPECT_FALSE(r.values[0].second.isString);
}

TEST(JsonWalker, StringsAreUnescaped) {
    // The raw literal passes the escapes to the walker undecoded. Two backslashes and an n must
    // become one backslash and an n, not a line break, and the escape inside the last key must be
    // decoded before the path is built, giving root.kay.
    const Pairs got = walk(
        R"({"e":"caf\u00e9","E":"\u00C9","smile":"\ud83d\ude00","bs":"\\n","esc":"a\"b\/c\b\f\n\r\t","k\u0061y":1})");
    const Pairs expected = {{"root.e", "caf\xC3\xA9"},          {"root.E", "\xC3\x89"},
                            {"root.smile", "\xF0\x9F\x98\x80"}, {"root.bs", "\\n"},
                            {"root.esc", "a\"b/c\b\f\n\r\t"},   {"root.kay", "1"}};
    EXPECT_EQ(got, expected);
}

TEST(JsonWalker, ObjectCallbackHandsOnSubObjects) {
    const std::string text = R"({"media":{"id":"7","owner":{"id":"9"}},"nodes":[{"x":1},{"x":2}]})";
    std::vector<std::string> objects;
    Pairs inner;
    // The value callback is left empty on purpose: this walk is interested in objects alone, and
    // the values in the text must not make it fail.
    ParseJsonResponse walker(
        ValueCallback(), [&](const std::string& path, std::int32_t start, std::int32_t end) {
            objects.push_back(path);
            if (path == "root.media") {
                ParseJsonResponse sub(
                    [&](const std::string& p, const std::string& v) { inner.emplace_back(p, v); },
                    ObjectCallback());
                // start and end are offsets into the walked text with end just past the closing
                // brace, so end - start is the length. The inner walker starts its own paths at
                // root, which turns root.media.id into root.id. The text must outlive the walk,
                // since the offsets point into it.
                EXPECT_TRUE(sub.parse(text.data() + start, end - start));
            }
        });
    ASSERT_TRUE(walker.parse(text));
    // Both objects in nodes are reported under the same path because this walker adds no index.
    const std::vector<std::string> expected_objects = {".root", "root.media", "root.media.owner",
                                                       "root.nodes", "root.nodes"};
    EXPECT_EQ(objects, expected_objects);
    const Pairs expected_inner = {{"root.id", "7"}, {"root.owner.id", "9"}};
    EXPECT_EQ(inner, expected_inner);
}

TEST(JsonWalker, ResponseExTellsNullApart) {
    std::vector<std::pair<std::string, boost::optional<std::string>>> got;
    ParseJsonResponseEx walker(
        [&](const std::string& p, const boost::optional<std::string>& v) {
            got.emplace_back(p, v);
        },
        ObjectCallback());
    ASSERT_TRUE(walker.parse(std::string(R"({"a":{"c":null},"b":"null","d":NULL})")));
    ASSERT_EQ(got.size(), 3u);
    // An unquoted null in either case arrives as an empty optional, while the quoted "null" stays
    // text, so a receiver can tell a missing value from a word.
    EXPECT_FALSE(got[0].second);
    EXPECT_EQ(got[1].second, std::string("null"));
    EXPECT_FALSE(got[2].second);
}

TEST(JsonWalker, AThrowingReceiverGetsTheConversionErrorText) {
    std::vector<std::string> got;
    ParserSaxCallback walker([&](const std::string& p, const std::string& v) {
        // The receiver throws on the first value and is then called again for the same path with
        // the replacement text, which it accepts. The parse still returns true and goes on to b,
        // so a receiver's exception does not reach the caller.
        if (v == "bad") throw std::runtime_error("receiver broke");
        got.push_back(p + "=" + v);
    });
    ASSERT_TRUE(walker.parse(std::string(R"({"a":"bad","b":2})")));
    const std::vector<std::string> expected = {"root.a=UNICODE_CONVERT_ERROR", "root.b=2"};
    EXPECT_EQ(got, expected);
}

TEST(JsonWalker, StateIsTheSameForASecondParse) {
    Pairs got;
    ParserSaxCallback walker(
        [&](const std::string& p, const std::string& v) { got.emplace_back(p, v); });
    // An empty key must not unbalance the path stack.
    ASSERT_TRUE(walker.parse(std::string(R"({"x":{"":{"y":1}},"z":2})")));
    ASSERT_TRUE(walker.parse(std::string(R"({"z":3})")));
    ASSERT_FALSE(got.empty());
    // The last entry of the first parse and the entry of the second both read root.z. A path
    // element left over from x or from the empty key would show up as a longer path.
    EXPECT_EQ(got[got.size() - 2], (std::pair<std::string, std::string>("root.z", "2")));
    EXPECT_EQ(got.back(), (std::pair<std::string, std::string>("root.z", "3")));
}

TEST(JsonWalker, DeepNestingIsRefusedInsteadOfOverflowingTheStack) {
    // Recursing once per level on such input could exhaust the stack, so the text has to be
    // refused before the walk starts, although its brackets pair correctly.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EventRecorder r;
    EXPECT_FALSE(r.parse(deep));
    EXPECT_TRUE(r.events.empty());
    const std::string fine = std::string(100, '[') + "1" + std::string(100, ']');
    EXPECT_TRUE(r.parse(fine));
}

// The bound is on brackets outside strings: 512 levels are walked, 513
// refused, and brackets or escaped quotes inside strings count for nothing.
TEST(JsonWalker, DepthIsCountedOutsideStrings) {
    // Alternates objects and arrays, with the closers written in reverse order so that they pair.
    // Three levels around 1 give {"k":[{"k":1}]}.
    const auto nested = [](int levels, const std::string& inner) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += i % 2 ? "[" : R"({"k":)";
        text += inner;
        for (int i = levels - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
        return text;
    };
    // A string of 600 opening brackets, an escaped quote, two braces and an escaped backslash
    // before the closing quote. Reading the escaped quote as the end, or the last quote as
    // escaped, would bring the brackets into the count.
    const std::string brackets = "\"" + std::string(600, '[') + R"(\"{{\\")";
    // 512 is the last accepted depth. Adding the bracket-filled string at that depth changes
    // nothing, while the word a" opens no string, so the 600 brackets after it count and the text
    // is refused.
    const struct {
        std::string text;
        bool walked;
    } cases[] = {
        {nested(512, "1"), true},
        {nested(513, "1"), false},
        {nested(511, brackets), true},
        {nested(512, brackets), true},
        {R"({"a":")" + std::string(5000, '{') + R"(","b":")" + std::string(5000, ']') + "\"}",
         true},
        // A quote inside an unquoted word starts no string.
        {"[a\" " + std::string(600, '[') + std::string(600, ']') + "]", false},
    };
    for (const auto& c : cases) {
        Pairs got;
        ParserSaxCallback walker(
            [&](const std::string& p, const std::string& v) { got.emplace_back(p, v); });
        EXPECT_EQ(walker.parse(c.text), c.walked) << c.text.size();
        // The accepted texts each hold at least one value, so an empty result must coincide with a
        // refusal.
        EXPECT_EQ(got.empty(), !c.walked) << c.text.size();
    }
    // Checks that string contents arrive whole: the brackets stay, the escaped quote and backslash
    // are decoded, and the next member is still found.
    const Pairs strings = walk(R"({"a":")" + std::string(3, '[') + R"(\"]\\","b":"}"})");
    const Pairs expected = {{"root.a", "[[[\"]\\"}, {"root.b", "}"}};
    EXPECT_EQ(strings, expected);
}

// The token array grows while the text is read: texts needing from a few
// to many tokens per byte are walked whole and in order.
TEST(JsonWalker, TextsOfManyTokensAreWalkedWhole) {
    // Joins count copies of an item with commas, so three copies of 1 give [1,1,1].
    const auto list = [](int count, const std::string& item) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + item;
        return text + "]";
    };
    // values is the number of scalars expected: empty arrays hold none, and each item of the 30000
    // list holds three (1, 2 and 3), which makes 90000.
    const struct {
        std::string text;
        std::size_t values;
    } cases[] = {
        {list(100000, "1"), 100000},          {list(50000, "[]"), 0},
        {list(40000, R"({"a":"x"})"), 40000}, {list(30000, R"([1,{"b":[2,3]}])"), 90000},
        {list(20000, R"("a\"[{")"), 20000},
    };
    for (const auto& c : cases) {
        EventRecorder events;
        // Just the first 40 characters go into a failure message, as the texts can be hundreds of
        // kilobytes long.
        ASSERT_TRUE(events.parse(c.text)) << c.text.substr(0, 40);
        // Ending on arrayEnd shows that the walk reached the closing bracket of the outer list and
        // did not stop early.
        EXPECT_EQ(events.events.back(), "arrayEnd");
        bool ok = false;
        const Pairs got = walk(c.text, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(got.size(), c.values) << c.text.substr(0, 40);
    }
    std::string text = list(70000, R"({"a":"x"})");
    // Position 1 is just after the opening bracket, so the marked object becomes the first item.
    // Finding it in front and x at the back shows that the early tokens survive the growth of the
    // array.
    text.insert(1, R"({"a":"first"},)");
    const Pairs last = walk(text);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.front().second, "first");
    EXPECT_EQ(last.back().second, "x");
}

// Brackets that do not pair are refused whichever way they fail to pair.
TEST(JsonWalker, UnpairedBracketsAreRefused) {
    // The rows mix wrong closers, missing closers, closers left over after a complete value and a
    // closer ahead of its opener. In the last one the bracket inside the string does not count, so
    // the object is closed by the wrong kind.
    for (const char* text : {"{\"a\":1]", "[1,2]]", "{}}", "[{]}", "{\"a\":[}]", "[[1]",
                             "{\"a\":{\"b\":1}", "[1,{\"a\":2]}", "}{", "{\"a\":\"]\"]"}) {
        EventRecorder r;
        EXPECT_FALSE(r.parse(std::string(text))) << text;
        EXPECT_TRUE(r.events.empty()) << text;
    }
    // A second top-level value is read but not walked.
    EXPECT_EQ(walk(R"({"a":1} {"b":2})"), (Pairs{{"root.a", "1"}}));
}

TEST(JsonWalker, OptionalBool) {
    struct Case {
        const char* text;
        boost::optional<bool> expected;
    };
    // The words are matched without regard to case, and 1 and 0 stand for true and false. The
    // whole text has to match, so 10 gives none although it starts with 1.
    for (const Case& c : std::vector<Case>{{"true", true},
                                           {"TRUE", true},
                                           {"1", true},
                                           {"false", false},
                                           {"False", false},
                                           {"0", false},
                                           {"yes", boost::none},
                                           {"", boost::none},
                                           {"10", boost::none}}) {
        EXPECT_EQ(toOptionalBool(std::string(c.text)), c.expected) << c.text;
    }
    // An absent text stays absent and does not turn into false, so the result keeps three states.
    EXPECT_EQ(toOptionalBool(boost::optional<std::string>()), boost::none);
    EXPECT_EQ(toOptionalBool(boost::optional<std::string>("1")), boost::optional<bool>(true));
}

}  // namespace
