/*
 * Pins the rules of the string map helpers, which treat an empty value as a request to remove the
 * key. Setting a value, inserting another map and building from a pair share that rule, while
 * cookie formatting keeps empty values. The tests compare whole maps, so a stray or lost entry
 * fails as well.
 */
#include "corvane/http/string_map.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

using corvane::http::StringMap;
namespace http = corvane::http;

TEST(StringMap, SetMapValueInsertsReplacesAndErases) {
    struct Case {
        const char* name;
        StringMap before;
        std::string key, value;
        StringMap after;
    };
    const Case cases[] = {
        {"insert", {}, "a", "1", {{"a", "1"}}},
        {"replace", {{"a", "1"}}, "a", "2", {{"a", "2"}}},
        {"empty value erases", {{"a", "1"}, {"b", "2"}}, "a", "", {{"b", "2"}}},
        {"empty value on absent key", {{"b", "2"}}, "a", "", {{"b", "2"}}},
        {"keys are exact", {{"A", "1"}}, "a", "2", {{"A", "1"}, {"a", "2"}}},
    };
    for (const auto& c : cases) {
        StringMap map = c.before;
        http::setMapValue(map, c.key, c.value);
        EXPECT_EQ(map, c.after) << c.name;
        // The pair overload starts from the same map and must give the same result.
        StringMap by_pair = c.before;
        http::setMapValue(by_pair, std::make_pair(c.key, c.value));
        EXPECT_EQ(by_pair, c.after) << c.name;
    }
}

TEST(StringMap, ReadersGiveCopiesOrNothing) {
    const StringMap map{{"a", "1"}};
    EXPECT_EQ(http::findMapValue(map, "a"), boost::optional<std::string>("1"));
    // Only the optional result tells an absent key from an empty value; mapValue gives an empty
    // string for an absent key.
    EXPECT_FALSE(http::findMapValue(map, "b"));
    EXPECT_EQ(http::mapValue(map, "a"), "1");
    EXPECT_EQ(http::mapValue(map, "b"), "");
}

TEST(StringMap, MergesLetTheSecondMapWinAndRemove) {
    const StringMap a{{"a", "1"}, {"b", "2"}};
    const StringMap b{{"b", "3"}, {"c", "4"}};
    EXPECT_EQ(http::mergeMaps(a, b), (StringMap{{"a", "1"}, {"b", "3"}, {"c", "4"}}));
    EXPECT_EQ(a, (StringMap{{"a", "1"}, {"b", "2"}}));

    StringMap target{{"a", "1"}, {"b", "2"}};
    // An empty value in the other map removes the key.
    StringMap& returned = http::insertMapValues(target, StringMap{{"a", ""}, {"d", "5"}});
    // The same object comes back, so calls can be chained.
    EXPECT_EQ(&returned, &target);
    EXPECT_EQ(target, (StringMap{{"b", "2"}, {"d", "5"}}));
}

TEST(StringMap, MapFromPair) {
    EXPECT_EQ(http::mapFromPair({"a", "1"}), (StringMap{{"a", "1"}}));
    EXPECT_TRUE(http::mapFromPair({"a", ""}).empty());
}

TEST(StringMap, CookieString) {
    EXPECT_EQ(http::cookieString(StringMap{}), "");
    EXPECT_EQ(http::cookieString(StringMap{{"a", "1"}}), "a=1");
    // A map built directly can hold an empty value, and the formatter writes it out instead of
    // skipping it.
    EXPECT_EQ(http::cookieString(StringMap{{"a", ""}}), "a=");

    // Two entries in whatever order the map holds them.
    const std::string two = http::cookieString(StringMap{{"a", "1"}, {"b", "2"}});
    EXPECT_TRUE(two == "a=1; b=2" || two == "b=2; a=1") << two;
}
