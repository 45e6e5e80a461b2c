/*
 * Runs the two readers of a search answer, which fill the same three lists of places, users and
 * tags but keep different rules. The walker ignores letter case, adds to the lists it is given and
 * returns false on broken text. The document reader wants exact names, replaces the lists, also
 * reads positions and raises an error on broken text. Two helpers give each reader fresh lists,
 * and tests about old contents call the parsers directly.
 */
#include "corvane/instagram/search_parsers.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;

struct Lists {
    std::vector<PlaceDescription> places;
    std::vector<UserDescription> users;
    std::vector<TagDescription> tags;
};

// A failed expectation in here is recorded but does not stop the test, so callers check list sizes
// before they index.
Lists walkSearch(const std::string& text) {
    Lists lists;
    EXPECT_TRUE(parseSearhResponseJson(text, lists.places, lists.users, lists.tags)) << text;
    return lists;
}

Lists readDocument(const std::string& text) {
    Lists lists;
    EXPECT_TRUE(parseTopSearchJson(text, lists.places, lists.users, lists.tags)) << text;
    return lists;
}

// The user at position 4 and the tag at position 6 have empty names and are dropped by both
// readers. Lyon has an "id" but no "pk", which is where the readers part ways.
const char* const searchAnswer = R"({
    "users":[{"position":1,"user":{"username":"jane","pk":"1"}},
             {"position":4,"user":{"username":"","pk":"2"}},
             {"position":2,"user":{"username":"joe","pk":"3","full_name":"Joe"}}],
    "places":[{"position":0,"place":{"title":"Paris","location":{"pk":"10","lat":48.8}}},
              {"position":5,"place":{"title":"Lyon","location":{"id":"11"}}}],
    "hashtags":[{"position":3,"hashtag":{"name":"sun","id":7,"media_count":9}},
                {"position":6,"hashtag":{"name":"","id":8}}]})";

TEST(SearchParsers, BothEnginesReadTheThreeLists) {
    const Lists walked = walkSearch(searchAnswer);
    const Lists read = readDocument(searchAnswer);
    for (const Lists* lists : {&walked, &read}) {
        ASSERT_EQ(lists->users.size(), 2u);
        EXPECT_EQ(lists->users[0].username, "jane");
        EXPECT_EQ(lists->users[1].full_name, "Joe");
        // At least one, because the walker finds one place and the document reader two; the exact
        // counts follow after the loop.
        ASSERT_GE(lists->places.size(), 1u);
        EXPECT_EQ(lists->places[0].id, "10");
        EXPECT_EQ(lists->places[0].lat, 48.8);
        ASSERT_EQ(lists->tags.size(), 1u);
        EXPECT_EQ(lists->tags[0].id, "7");
        EXPECT_EQ(lists->tags[0].media_count, std::int64_t(9));
    }
    // Only the document reader falls back to the location's "id", and only
    // it reads positions.
    EXPECT_EQ(walked.places.size(), 1u);
    ASSERT_EQ(read.places.size(), 2u);
    EXPECT_EQ(read.places[1].id, "11");
    EXPECT_FALSE(walked.users[0].position);
    EXPECT_EQ(read.users[0].position, std::uint64_t(1));
    EXPECT_EQ(read.users[1].position, std::uint64_t(2));
    // Position 0 is a real value here and differs from an absent position, so test the optional
    // itself and not the number.
    EXPECT_EQ(read.places[0].position, std::uint64_t(0));
    EXPECT_EQ(read.tags[0].position, std::uint64_t(3));
}

TEST(SearchParsers, PositionConversions) {
    struct Case {
        const char* position;
        boost::optional<std::uint64_t> expected;
    };
    // Fractions are cut off, so 1.9 gives 1, and floating-point values out of range stop at the
    // nearest limit: 1e300 at UINT64_MAX, -1e30 at 0. The integer -1 is converted as an integer
    // instead and wraps round to UINT64_MAX. Strings, booleans and null give no position but do
    // not cost the entry.
    const Case cases[] = {
        {"2", std::uint64_t(2)},     {"1.9", std::uint64_t(1)}, {"\"3\"", boost::none},
        {"true", boost::none},       {"null", boost::none},     {"1e300", UINT64_MAX},
        {"-1e30", std::uint64_t(0)}, {"-1", UINT64_MAX},
    };
    for (const Case& c : cases) {
        const Lists lists = readDocument(
            std::string(R"({"users":[{"user":{"username":"u"},"position":)") + c.position + "}]}");
        ASSERT_EQ(lists.users.size(), 1u) << c.position;
        EXPECT_EQ(lists.users[0].position, c.expected) << c.position;
    }
    EXPECT_FALSE(readDocument(R"({"users":[{"user":{"username":"u"}}]})").users[0].position);
}

TEST(SearchParsers, DocumentReaderDropsBadEntriesOneAtATime) {
    // Of six entries, two have a usable user; the others are passed over without ending the list.
    // A list of the wrong type, such as 5 or null, counts as empty. The "Users" member is another
    // name to this reader, so its empty array does not replace the real list.
    const Lists lists = readDocument(R"({"users":[{"user":["x"]},{"position":1},"text",
                                          {"user":{"username":"kept"}},{"user":null},
                                          {"user":{"username":"last"}}],
                                 "places":5,"hashtags":null,"Users":[]})");
    ASSERT_EQ(lists.users.size(), 2u);
    EXPECT_EQ(lists.users[0].username, "kept");
    EXPECT_EQ(lists.users[1].username, "last");
    EXPECT_TRUE(lists.places.empty());
    EXPECT_TRUE(lists.tags.empty());

    // Object lists in key order.
    const Lists keyed = readDocument(R"({"hashtags":{"b":{"hashtag":{"name":"b"}},
                                             "a":{"hashtag":{"name":"a"}}}})");
    // "b" is written first, but the JSON library keeps object members sorted by key, so "a" leads.
    ASSERT_EQ(keyed.tags.size(), 2u);
    EXPECT_EQ(keyed.tags[0].name, "a");
}

TEST(SearchParsers, DocumentReaderClearsOrRaises) {
    Lists lists;
    lists.users.resize(2);
    lists.tags.resize(1);
    // Valid JSON that is not an object still succeeds and empties the old lists. Text that ends
    // too early raises an error before anything is cleared, so the two users set below survive it.
    EXPECT_TRUE(parseTopSearchJson("[1]", lists.places, lists.users, lists.tags));
    EXPECT_TRUE(lists.users.empty());
    EXPECT_TRUE(lists.tags.empty());

    lists.users.resize(2);
    EXPECT_EQ(corvane::test::jsonErrorOf([&] {
                  parseTopSearchJson("{\"users\":", lists.places, lists.users, lists.tags);
              }).id,
              101);
    EXPECT_EQ(lists.users.size(), 2u);
}

TEST(SearchParsers, WalkerIgnoresCaseAndAppends) {
    const std::string text = R"({"Users":[{"User":{"USERNAME":"jane","is_private":1}}],
                                 "HASHTAGS":[{"hashtag":{"name":"sun"}}]})";
    Lists lists;
    EXPECT_TRUE(parseSearhResponseJson(text, lists.places, lists.users, lists.tags));
    // The second pass over the same text adds to the first: 1 + 1 = 2 users. Callers who want just
    // the new results have to clear the lists themselves.
    EXPECT_TRUE(parseSearhResponseJson(text, lists.places, lists.users, lists.tags));
    ASSERT_EQ(lists.users.size(), 2u);
    EXPECT_EQ(lists.users[1].username, "jane");
    EXPECT_EQ(lists.users[1].is_private, true);
    EXPECT_EQ(lists.tags.size(), 2u);
    EXPECT_TRUE(readDocument(text).users.empty());

    // A failed walk keeps what earlier walks put into the lists.
    EXPECT_FALSE(parseSearhResponseJson("{\"users\":[", lists.places, lists.users, lists.tags));
    EXPECT_EQ(lists.users.size(), 2u);
}

}  // namespace
