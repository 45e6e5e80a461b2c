/*
 * Tests the helpers around nlohmann's json type: parsing that reports errors by a null value and a
 * log record, checks for a usable value by name or by pointer, and a recursive visit of children.
 * The visitor is called with a parent before its contents, and its return value decides whether
 * those contents are entered. Lookups that cannot succeed give false instead of throwing, whereas
 * exceptions from a visitor reach the caller.
 */
#include "corvane/json.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace corvane;
using corvane_test::LogCapture;
using nlohmann::json;

TEST(JsonParse, ValidText) {
    LogCapture capture;
    const json v = json_parse(R"({"b":[1,2],"a":"x"})");
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v["a"], "x");
    EXPECT_EQ(v["b"].size(), 2u);
    EXPECT_TRUE(capture.records().empty());
}

TEST(JsonParse, BadTextGivesNullAndOneWarning) {
    // The rows cover empty text, an unclosed object, a trailing comma, text after a complete value
    // and a literal cut short.
    const char* const bad[] = {"", "{", "[1,]", "{\"a\":1} trailing", "nul"};
    for (const char* text : bad) {
        // A new capture for each text makes the count of one record apply to that text alone.
        LogCapture capture;
        const json v = json_parse(text);
        EXPECT_TRUE(v.is_null()) << text;
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << text;
        EXPECT_EQ(records[0].severity, 3);
        // The fixed prefix is 27 characters long, so a longer message proves that the parser's
        // reason was appended.
        EXPECT_EQ(records[0].message.compare(0, 27, "Cannot parse json. Error : "), 0)
            << records[0].message;
        EXPECT_GT(records[0].message.size(), 27u);
    }
}

TEST(JsonHasValue, Table) {
    // Just null counts as having no value; zero, false, an empty string and an empty object are
    // values.
    const json v = json::parse(R"({"a":null,"zero":0,"no":false,"s":"","o":{}})");
    EXPECT_FALSE(json_has_value(v, "a"));
    EXPECT_TRUE(json_has_value(v, "zero"));
    EXPECT_TRUE(json_has_value(v, "no"));
    EXPECT_TRUE(json_has_value(v, "s"));
    EXPECT_TRUE(json_has_value(v, "o"));
    EXPECT_FALSE(json_has_value(v, "missing"));
    // Arrays and scalars have no members by name, so the answer is false, even for a name that
    // looks like an array index.
    EXPECT_FALSE(json_has_value(json::parse("[1,2]"), "0"));
    EXPECT_FALSE(json_has_value(json("text"), "a"));
    EXPECT_FALSE(json_has_value(json(5), "a"));
    EXPECT_FALSE(json_has_value(json(), "a"));
}

TEST(JsonPointerHasValue, Table) {
    const json v = json::parse(R"({"a":{"b":[10,null]},"n":null})");
    struct Case {
        const char* pointer;
        bool expected;
    };
    // The empty pointer means the whole document. A pointer without its leading slash, a bad ~2
    // escape, a word or a dash used as array index and an index past the end give false and do not
    // throw.
    const Case cases[] = {
        {"/a", true},      {"/a/b", true},    {"/a/b/0", true},  {"/a/b/1", false},
        {"/a/b/2", false}, {"/a/c", false},   {"/n", false},     {"", true},
        {"a", false},      {"/a/b/x", false}, {"/a/b/-", false}, {"/a/~2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_pointer_has_value(v, c.pointer), c.expected) << c.pointer;
    EXPECT_TRUE(json_pointer_has_value(v, json::json_pointer("/a/b/0")));
}

TEST(JsonForEach, DepthFirstParentBeforeChildren) {
    const json v = json::parse(R"({"b":[1,2],"a":3})");
    std::vector<std::pair<std::string, json>> seen;
    json_for_each(v, [&](const std::string& name, const json& child) {
        seen.emplace_back(name, child);
        return true;
    });
    // The json type keeps object keys sorted, so a comes before b although the text has them the
    // other way round. Array items are told with an empty name.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, "a");
    EXPECT_EQ(seen[0].second, 3);
    EXPECT_EQ(seen[1].first, "b");
    EXPECT_TRUE(seen[1].second.is_array());
    EXPECT_EQ(seen[2].first, "");
    EXPECT_EQ(seen[2].second, 1);
    EXPECT_EQ(seen[3].first, "");
    EXPECT_EQ(seen[3].second, 2);
}

TEST(JsonForEach, FalseSkipsTheChildsContents) {
    const json v = json::parse(R"({"b":[1,2],"a":{"x":1},"c":[{"d":4}]})");
    std::vector<std::string> names;
    json_for_each(v, [&](const std::string& name, const json&) {
        names.push_back(name);
        // Returning false for b drops its two items but not its sibling c, whose array item
        // appears as the empty name before d.
        return name != "b";
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x", "b", "c", "", "d"}));
}

TEST(JsonForEach, ScalarsAreNotVisited) {
    int calls = 0;
    // The comma expression counts the call and then returns true, so a wrongly visited child would
    // also be entered.
    auto count = [&](const std::string&, const json&) { return ++calls, true; };
    json_for_each(json(5), count);
    json_for_each(json("s"), count);
    json_for_each(json(), count);
    json_for_each(json::object(), count);
    EXPECT_EQ(calls, 0);
}

TEST(JsonForEach, DepthForm) {
    const json v = json::parse(R"({"a":{"b":[1]},"c":2})");
    std::vector<std::pair<std::string, std::uint32_t>> seen;
    // Depth starts at the number passed in: a is 5, its member b is 6, the array item is 7, and c
    // is back at 5.
    json_for_each(v, 5, [&](const std::string& name, std::uint32_t depth, const json&) {
        seen.emplace_back(name, depth);
        return true;
    });
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"a", 5}, {"b", 6}, {"", 7}, {"c", 5}};
    EXPECT_EQ(seen, expected);
}

TEST(JsonForEach, VisitorFailuresPassOut) {
    const json v = json::parse(R"({"a":1,"b":2})");
    // Calling an empty boost::function throws bad_function_call, and that happens at the first
    // child.
    EXPECT_THROW(json_for_each(v, json_visitor()), boost::bad_function_call);
    int calls = 0;
    EXPECT_THROW(json_for_each(v,
                               [&](const std::string&, const json&) -> bool {
                                   ++calls;
                                   throw std::runtime_error("stop");
                               }),
                 std::runtime_error);
    // The exception leaves at the first child, so the second is never visited.
    EXPECT_EQ(calls, 1);
    // Nothing to visit: an empty visitor is never called.
    EXPECT_NO_THROW(json_for_each(json(1), json_visitor()));
}

}  // namespace
