#include "corvane/escapes.h"

#include "../support/LogCapture.h"
#include "corvane/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace corvane;

TEST(Escapes, UnescapeUnicode) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Expected texts are UTF-8 bytes. An escape with fewer than four hex digits stays as written.
    // In the row with three backslashes the first two form a kept pair and the third starts the
    // escape, which leaves two backslashes and an A.
    const std::vector<Case> cases = {
        {"caf\\u00e9!", "caf\xC3\xA9!"},
        {"\\u00E9\\u00e9", "\xC3\xA9\xC3\xA9"},
        {"\\u00e", "\\u00e"},
        {"x\\u12", "x\\u12"},
        {"no escapes", "no escapes"},
        {"", ""},
        // A surrogate pair becomes one character.
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\uD83D\\uDE00!", "\xF0\x9F\x98\x80!"},
        // An escaped backslash is kept, and what follows it stays text.
        {"\\\\u0041", "\\\\u0041"},
        {"\\\\\\u0041", "\\\\A"},
        // Lone surrogates are no characters.
        {"\\ud83d", "X"},
        {"\\ude00a", "Xa"},
        {"\\ud83d\\u0041", "XA"},
        {"\\u0041\\ude00", "AX"},
    };
    for (const Case& c : cases) EXPECT_EQ(unescape_unicode(c.text), c.expected) << c.text;
}

TEST(Escapes, ExtractJsonObject) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Braces inside quoted strings do not count, even after an escaped quote. An object that never
    // closes, or a closing brace ahead of the first opening one, gives an empty result.
    const std::vector<Case> cases = {
        {"x {a:{b:1}} y", "{a:{b:1}}"},
        {R"(pre {"v":"}"} post)", R"({"v":"}"})"},
        {R"({"v":"\"}"})", R"({"v":"\"}"})"},
        {"{a:1", ""},
        {"}{a:1}", ""},
        {"", ""},
        {"no braces", ""},
        {"{\"k\":\"caf\xC3\xA9\"} {b}", "{\"k\":\"caf\xC3\xA9\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_json_object(c.text), c.expected) << c.text;

    const std::wstring wide = L"ab {x} cd";
    // Offset 4 is the x just past the opening brace, so the range holds a closing brace alone.
    EXPECT_EQ(extract_json_object(wide.begin() + 4, wide.end()), "");
    EXPECT_EQ(extract_json_object(wide.begin(), wide.begin()), "");
}

TEST(Escapes, ExtractJsonAfterMatch) {
    const std::string text = "var k = {v: 2}; var j = {w: 3};";
    EXPECT_EQ(extract_json_after_match(text, "k\\s*="), "{v: 2}");
    EXPECT_EQ(extract_json_after_match(text, "j\\s*="), "{w: 3}");
    EXPECT_EQ(extract_json_after_match(text, "nothing"), "");
    // The pattern matches the final semicolon, and no object follows it.
    EXPECT_EQ(extract_json_after_match(text, ";$"), "");
}

TEST(Escapes, BadPatternIsLoggedAndRaised) {
    corvane_test::LogCapture capture;
    try {
        extract_json_after_match("text", "(");
        FAIL() << "no exception";
    } catch (const CurrentRegexError& e) {
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(std::string(e.what()).rfind("Regex '(', ", 0), 0u) << e.what();
    }
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message.rfind("Regex '(', ", 0), 0u);
}

}  // namespace
