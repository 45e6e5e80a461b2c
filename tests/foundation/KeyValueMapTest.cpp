/*
 * Exercises the string map and its conversions to and from JSON. The checks on whole contents go
 * through pairs(), which copies a map into a vector in iteration order, so key order counts as
 * well as content. Writing is compared with literal text, reading with a table of inputs, and a
 * round trip ties the two together.
 */
#include "corvane/instagram/key_value_map.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

using corvane::jsonToKeyValue;
using corvane::key_value_map;
using corvane::keyValueToJson;

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs(const key_value_map& map) {
    return Pairs(map.begin(), map.end());
}

TEST(KeyValueMap, BasicOperations) {
    key_value_map map;
    EXPECT_TRUE(map.empty());
    map.set("k", "v");
    map.set("k", "w");
    EXPECT_TRUE(map.contains("k"));
    EXPECT_EQ(map.get("k"), "w");
    EXPECT_EQ(map.get("absent"), "");
    EXPECT_EQ(map.get("absent", "fallback"), "fallback");
    EXPECT_EQ(map.find("k"), std::string("w"));
    EXPECT_FALSE(map.find("absent"));
    // Erasing a missing key has no effect; the map is empty only after the second erase.
    map.erase("absent");
    map.erase("k");
    EXPECT_TRUE(map.empty());
}

TEST(KeyValueMap, CopiesAreIndependentAndSwapExchanges) {
    key_value_map a;
    a.set("x", "1");
    key_value_map b(a);
    b.set("x", "2");
    EXPECT_EQ(a.get("x"), "1");
    key_value_map c;
    c = b;
    c.set("y", "3");
    EXPECT_FALSE(b.contains("y"));
    a.swap(c);
    EXPECT_EQ(a.get("y"), "3");
    EXPECT_FALSE(c.contains("y"));
    // Before the merge a holds x=2, y=3 and c holds x=1. The expected x=1 shows that the
    // argument's value wins on a shared key, while y survives.
    a.merge(c);
    EXPECT_EQ(pairs(a), (Pairs{{"x", "1"}, {"y", "3"}}));
}

TEST(KeyValueMap, GetBool) {
    key_value_map map;
    for (const char* v : {"TRUE", "1", "-7", "0", "false", "yes", "99999999999"}) map.set(v, v);
    EXPECT_TRUE(map.get_bool("TRUE"));
    EXPECT_TRUE(map.get_bool("1"));
    EXPECT_TRUE(map.get_bool("-7"));
    EXPECT_FALSE(map.get_bool("0"));
    EXPECT_FALSE(map.get_bool("false"));
    EXPECT_FALSE(map.get_bool("yes"));
    EXPECT_FALSE(map.get_bool("99999999999"));  // out of 32-bit range
    EXPECT_FALSE(map.get_bool("absent"));
}

TEST(KeyValueMap, WritesCompactJsonInKeyOrder) {
    key_value_map map;
    EXPECT_EQ(keyValueToJson(map), "{}");
    map.set("b", "1");
    map.set("a", "x/y");
    // The keys went in as b, a and come out sorted; the slash is written as \/.
    EXPECT_EQ(keyValueToJson(map), R"({"a":"x\/y","b":"1"})");
}

TEST(KeyValueMap, EscapedValuesRoundTrip) {
    key_value_map map;
    map.set("line", "a\nb \"quoted\" back\\slash/ tab\t cr\r bs\b ff\f");
    map.set("dotted.key", "caf\xC3\xA9");
    map.set("number", "12");
    map.set("", "empty key");
    map.set("odd\"key", "v");
    const std::string json = keyValueToJson(map);
    EXPECT_NE(json.find(R"(a\nb \"quoted\" back\\slash\/)"), std::string::npos) << json;
    EXPECT_EQ(pairs(jsonToKeyValue(json)), pairs(map));
}

TEST(KeyValueMap, ReadsAnyJsonFlattened) {
    struct Case {
        const char* json;
        Pairs expected;
    };
    // Nested keys are joined with dots. Array elements share the array's key, so the last one
    // wins: [1,2,3] leaves 3. A top-level array has no key and lands under ".root". Empty or
    // truncated text gives an empty map, and null becomes the text "null".
    const std::vector<Case> cases = {
        {"", {}},
        {"{\"a\":", {}},
        {R"({"x":{"y":{"z":"v"}}})", {{"x.y.z", "v"}}},
        {R"({"list":[1,2,3]})", {{"list", "3"}}},
        {"[1,2]", {{".root", "2"}}},
        {R"({"a":"x","b":{"c":1,"d":[true,"y"]},"n":null})",
         {{"a", "x"}, {"b.c", "1"}, {"b.d", "y"}, {"n", "null"}}},
        {R"({"Root.a":1})", {{"Root.a", "1"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(pairs(jsonToKeyValue(c.json)), c.expected) << c.json;
}

}  // namespace
