// The two JSON readers of the parsers, the document parse and the event
// walker, read the same texts alike: the same values at the same paths, the
// same nesting bound, and the same refusals (the document parse with the
// library's own error texts).
#include "corvane/instagram/json_readers.h"

#include "JsonErrors.h"
#include "corvane/instagram/jsmn_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using nlohmann::json;

Pairs walkerValues(const std::string& text, bool* ok = nullptr) {
    Pairs out;
    corvane::jsmn::ParserSaxCallback walker(
        [&out](const std::string& path, const std::string& value) {
            out.emplace_back(path, value);
        });
    const bool walked = walker.parse(text);
    if (ok) *ok = walked;
    return out;
}

// The walker's paths over a document: objects add their key, arrays
// nothing, and a top-level scalar is ".root".
void documentValues(const json& value, std::vector<std::string>& stack, const std::string& key,
                    Pairs& out) {
    if (value.is_object()) {
        if (!key.empty()) stack.push_back(key);
        for (const auto& member : value.items())
            documentValues(member.value(), stack, member.key(), out);
        if (!key.empty()) stack.pop_back();
    } else if (value.is_array()) {
        for (const json& item : value) documentValues(item, stack, key, out);
    } else {
        std::string path;
        for (std::size_t i = 0; i < stack.size(); ++i) path += (i ? "." : "") + stack[i];
        out.emplace_back(path + "." + key,
                         value.is_string() ? value.get<std::string>() : value.dump());
    }
}

Pairs sorted(Pairs pairs) {
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// A text of nested objects and arrays whose strings hold brackets, quotes,
// backslashes and escapes; numbers are integers (the walker keeps a
// number's text, the document its value).
class SampleWriter {
public:
    explicit SampleWriter(unsigned seed) : random_(seed) {}

    std::string value(int depth) {
        switch (pick(depth < 6 ? 6 : 4)) {
            case 0:
                return std::to_string(static_cast<int>(random_() % 200001) - 100000);
            case 1:
                return pick(3) == 0 ? "null" : pick(2) ? "true" : "false";
            case 2:
            case 3:
                return text();
            case 4: {
                std::string out = "{";
                const int members = pick(5);
                for (int i = 0; i < members; ++i) {
                    // Keys differ in their first character: the document
                    // keeps one value per key.
                    std::string key = text();
                    key.insert(1, std::to_string(i));
                    out += (i ? "," : "") + key + ":" + value(depth + 1);
                }
                return out + "}";
            }
            default: {
                std::string out = "[";
                const int items = pick(5);
                for (int i = 0; i < items; ++i) out += (i ? "," : "") + value(depth + 1);
                return out + "]";
            }
        }
    }

private:
    int pick(int count) { return static_cast<int>(random_() % static_cast<unsigned>(count)); }

    std::string text() {
        static const char* const pieces[] = {
            "a",           "id",    "[",   "]",   "{",   "}",       ",",       ":",
            "\\\"",        "\\\\",  "\\/", "\\n", "\\t", "\\u00e9", "\\u20AC", "\\ud83d\\ude00",
            "caf\xC3\xA9", "\\\\n", " ",   "x1"};
        std::string out = "\"";
        const int count = 1 + pick(4);
        for (int i = 0; i < count; ++i) out += pieces[pick(20)];
        return out + "\"";
    }

    std::mt19937 random_;
};

TEST(JsonReadersAgree, TheWalkerTellsTheDocumentsValues) {
    std::vector<std::string> samples = {
        R"({"a":{"b":[1,{"c":null}],"d":"[{\"}]\\"},"list":[[1,2],[{"id":"x"}]],"e":true})",
        R"([{"id":"1","owner":{"id":"9"}},{"id":"2"}])",
        R"("just a string with ] and }")",
        "-17",
    };
    for (unsigned seed = 1; seed <= 40; ++seed)
        samples.push_back("{\"root\":" + SampleWriter(seed).value(0) + "}");
    for (const std::string& text : samples) {
        bool walked = false;
        const Pairs fromWalker = walkerValues(text, &walked);
        ASSERT_TRUE(walked) << text;
        Pairs fromDocument;
        std::vector<std::string> stack;
        documentValues(corvane::instagram::parseJsonDocument(text), stack, "root", fromDocument);
        EXPECT_EQ(sorted(fromWalker), sorted(fromDocument)) << text;
    }
}

TEST(JsonReadersAgree, NestingBeyond512LevelsIsRefusedByBoth) {
    const auto nested = [](int levels, const std::string& inner, const std::string& tail) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += i % 2 ? "[" : R"({"k":)";
        text += inner;
        for (int i = levels - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
        return text + tail;
    };
    const std::string quoted = "\"" + std::string(700, '[') + R"(\"{\\")";
    const struct {
        std::string text;
        bool read;
    } cases[] = {
        {nested(512, "1", ""), true},   {nested(512, quoted, ""), true},
        {nested(513, "1", ""), false},  {nested(513, "[]", ""), false},
        {nested(600, "{}", ""), false}, {std::string(100000, '['), false},
    };
    for (const auto& c : cases) {
        const corvane::test::JsonError error =
            corvane::test::jsonErrorOf([&c] { corvane::instagram::parseJsonDocument(c.text); });
        bool walked = false;
        walkerValues(c.text, &walked);
        EXPECT_EQ(walked, c.read) << c.text.size();
        if (c.read) {
            EXPECT_EQ(error.id, 0) << error.what;
        } else {
            EXPECT_EQ(error.id, 101) << c.text.size();
            EXPECT_NE(error.what.find("nesting deeper than 512 levels"), std::string::npos)
                << error.what;
        }
    }
    // A fault met before the depth is passed is the one told.
    const corvane::test::JsonError early = corvane::test::jsonErrorOf(
        [] { corvane::instagram::parseJsonDocument("[1 x" + std::string(600, '[')); });
    EXPECT_EQ(early.what, corvane::test::jsonErrorOf([] { [[maybe_unused]] const json doc = json::parse("[1 x"); }).what);
}

// Strings that are not Unicode as written: an escaped surrogate without its
// partner and bytes that are not UTF-8. Both readers put one U+FFFD where
// the fault is and keep every other character.
TEST(JsonReadersAgree, EachFaultInAStringIsOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string smile = "\xF0\x9F\x98\x80";
    const struct {
        const char* what;
        std::string written;  // between the quotes
        std::string text;
    } cases[] = {
        {"high alone", R"(a\ud800bcdef)", "a" + fffd + "bcdef"},
        {"low alone", R"(a\udc00bc)", "a" + fffd + "bc"},
        {"low before high", R"(\ude00\ud83d!)", fffd + fffd + "!"},
        {"high before a letter's escape", R"(\ud800\u0041z)", fffd + "Az"},
        {"high before another escape", R"(\ud800\nz)", fffd + "\nz"},
        {"two highs, then a low", R"(\ud83d\ud83d\ude00)", fffd + smile},
        {"high before the character written whole", "\\ud83d" + smile, fffd + smile},
        {"high at the end", R"(ab\ud83d)", "ab" + fffd},
        {"low at the end", R"(ab\udfff)", "ab" + fffd},
        {"an escaped backslash before u", R"(\\ud800)", "\\ud800"},
        {"a byte that starts nothing", "x\xFFy", "x" + fffd + "y"},
        {"a lone continuation byte", "x\x80\xBFy", "x" + fffd + fffd + "y"},
        {"a start without its continuation", "x\xC3y", "x" + fffd + "y"},
        {"a sequence cut short", "x\xE2\x82y", "x" + fffd + "y"},
        {"a sequence cut by the end", "x\xF0\x9F\x98", "x" + fffd},
        {"an over-long form", "\xC0\xAF\xE0\x80\xAF", fffd + fffd + fffd + fffd + fffd},
        {"a surrogate written in UTF-8", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"bad bytes beside good ones", "caf\xC3\xA9\xFE" + smile, "caf\xC3\xA9" + fffd + smile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As a value and as a key.
        const std::string text = "{\"v\":\"" + c.written + "\",\"" + c.written + "\":1}";
        bool walked = false;
        const Pairs fromWalker = walkerValues(text, &walked);
        ASSERT_TRUE(walked);
        const Pairs expected = {{"root.v", c.text}, {"root." + c.text, "1"}};
        EXPECT_EQ(fromWalker, expected);
        Pairs fromDocument;
        std::vector<std::string> stack;
        documentValues(corvane::instagram::parseJsonDocument(text), stack, "root", fromDocument);
        EXPECT_EQ(sorted(fromWalker), sorted(fromDocument));
    }
}

// Texts neither reader takes: the walker says false, the document parse
// raises the error the library gives for the same text.
TEST(JsonReadersAgree, MalformedTextsAreRefusedByBoth) {
    for (const std::string text : {"", "   ", "{\"a\":1", "[1,2", "{\"a\":[1}", "{\"a\":1]", "[1]]",
                                   "}", "{}}", "{\"a\":\"\\x\"}", "\"abc", "{\"a\":\"b\\",
                                   "{\"a\":\"\\u12G4\"}", "{\"a\":{\"b\":\"]\"}"}) {
        bool walked = true;
        const Pairs values = walkerValues(text, &walked);
        EXPECT_FALSE(walked) << text;
        EXPECT_TRUE(values.empty()) << text;
        const corvane::test::JsonError error =
            corvane::test::jsonErrorOf([&text] { corvane::instagram::parseJsonDocument(text); });
        const corvane::test::JsonError library =
            corvane::test::jsonErrorOf([&text] { [[maybe_unused]] const json doc = json::parse(text); });
        EXPECT_NE(error.id, 0) << text;
        EXPECT_EQ(error.what, library.what) << text;
    }
}

}  // namespace
