/*
 * Checks the two readers of a user object, the walker parseUserJson and the document reader
 * parseUserDescriptionJson, and the parsers for user pages and user lists. The walker matches keys
 * in any case, keeps fields the text lacks and returns false on malformed text, while the document
 * reader wants exact keys and throws. The helpers walk and document start from an empty record
 * each time; tests about earlier contents call the parsers directly. Several expected values
 * differ between the readers on purpose, so the two are not interchangeable.
 */
#include "corvane/instagram/user_parsers.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;
using corvane::test::jsonErrorOf;

// Uses EXPECT_TRUE because googletest's fatal ASSERT macros only work in functions that return
// void. After a failed parse the record is still returned, so the caller's own checks run as well.
UserDescription walk(const std::string& text) {
    UserDescription user;
    EXPECT_TRUE(parseUserJson(text, user)) << text;
    return user;
}

UserDescription document(const std::string& text) {
    UserDescription user;
    EXPECT_TRUE(parseUserDescriptionJson(text, user)) << text;
    return user;
}

// The same user objects through both readers, as their comparison lists.
TEST(UserParsers, WalkerAndDocumentReadersSideBySide) {
    // Each pair of columns holds what the walker and the document reader make of the same text;
    // where they differ, the row records a difference that callers may notice.
    struct Case {
        const char* text;
        std::string walkerId, documentId;
        boost::optional<std::uint64_t> walkerFollowers, documentFollowers;
        boost::optional<std::uint64_t> walkerFollowing, documentFollowing;
        boost::optional<std::uint64_t> walkerMedia, documentMedia;
        boost::optional<bool> walkerPrivate, documentPrivate;
    };
    using U = std::uint64_t;
    const auto none = boost::none;
    // For the walker the last matching key decides: "id" then "pk" gives 2, the reverse order
    // gives 1, and a null "pk" empties the id. The document reader goes by fixed keys instead: it
    // takes "id" wherever it stands, prefers follower_count (7) to edge_followed_by (5), but takes
    // edge_follow (2) although following_count (4) is present. A privacy flag written as text is
    // read by the walker only, and one inside friendship_status by the document reader only.
    const Case cases[] = {
        {R"({"id":"1","pk":"2"})", "2", "1", none, none, none, none, none, none, none, none},
        {R"({"pk":"2","id":"1"})", "1", "1", none, none, none, none, none, none, none, none},
        {R"({"id":"5","pk":null})", "", "5", none, none, none, none, none, none, none, none},
        {R"({"pk":173})", "173", "", none, none, none, none, none, none, none, none},
        {R"({"follower_count":7,"edge_followed_by":{"count":5}})", "", "", U(5), U(7), none, none,
         none, none, none, none},
        {R"({"edge_followed_by":{"count":5},"followed_by":{"count":6}})", "", "", U(6), U(5), none,
         none, none, none, none, none},
        {R"({"following_count":4,"edge_follow":{"count":2},"follows":{"count":8}})", "", "", none,
         none, U(8), U(2), none, none, none, none},
        {R"({"media_count":9,"edge_owner_to_timeline_media":{"count":3},"media":{"count":1}})", "",
         "", none, none, none, none, U(1), U(3), none, none},
        {R"({"is_private":"TRUE"})", "", "", none, none, none, none, none, none, true, none},
        {R"({"friendship_status":{"is_private":true}})", "", "", none, none, none, none, none, none,
         none, true},
        {R"({"IS_PRIVATE":true})", "", "", none, none, none, none, none, none, true, none},
    };
    for (const Case& c : cases) {
        const UserDescription w = walk(c.text);
        const UserDescription d = document(c.text);
        EXPECT_EQ(w.id, c.walkerId) << c.text;
        EXPECT_EQ(d.id, c.documentId) << c.text;
        EXPECT_EQ(w.follower_count, c.walkerFollowers) << c.text;
        EXPECT_EQ(d.follower_count, c.documentFollowers) << c.text;
        EXPECT_EQ(w.following_count, c.walkerFollowing) << c.text;
        EXPECT_EQ(d.following_count, c.documentFollowing) << c.text;
        EXPECT_EQ(w.media_count, c.walkerMedia) << c.text;
        EXPECT_EQ(d.media_count, c.documentMedia) << c.text;
        EXPECT_EQ(w.is_private, c.walkerPrivate) << c.text;
        EXPECT_EQ(d.is_private, c.documentPrivate) << c.text;
    }
}

TEST(UserParsers, WalkerCountsAndFlags) {
    struct Count {
        const char* value;
        boost::optional<std::uint64_t> expected;
    };
    // Counts may be numbers or numeric texts, even with a plus sign. A negative number wraps, so
    // -1 becomes the largest 64-bit value, while a number one above that value no longer fits and
    // gives none.
    const Count counts[] = {
        {"10", std::uint64_t(10)},
        {"\"+7\"", std::uint64_t(7)},
        {"-1", UINT64_MAX},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", boost::none},
        {"1.5", boost::none},
        {"\"ten\"", boost::none},
        {"\"\"", boost::none},
        {"null", boost::none},
    };
    for (const Count& c : counts) {
        UserDescription user;
        // Set beforehand so that a value that is no count is seen to clear the field and not just
        // to leave it empty.
        user.follower_count = 99;
        parseUserJson(std::string(R"({"follower_count":)") + c.value + "}", user);
        EXPECT_EQ(user.follower_count, c.expected) << c.value;
    }

    struct Flag {
        const char* value;
        boost::optional<bool> expected;
    };
    // The words true and false in any of the spellings tried here and the digits 1 and 0 are
    // understood, quoted or not. Anything else, such as "yes" or null, clears the flag that was
    // set to true above.
    const Flag flags[] = {
        {"true", true},   {"\"TRUE\"", true},       {"1", true},           {"\"0\"", false},
        {"false", false}, {"\"yes\"", boost::none}, {"null", boost::none},
    };
    for (const Flag& f : flags) {
        UserDescription user;
        user.is_private = true;
        parseUserJson(std::string(R"({"is_private":)") + f.value + "}", user);
        EXPECT_EQ(user.is_private, f.expected) << f.value;
    }

    // The given count is 2^32 + 2; only its low 32 bits are kept, which leaves 2.
    EXPECT_EQ(
        walk(R"({"mutual_followers":{"additional_count":4294967298}})").mutual_followers_count, 2);
    EXPECT_EQ(walk(R"({"following":"1","outgoing_request":true})").followed_by_viewer, true);
    EXPECT_EQ(walk(R"({"outgoing_request":true})").requested_by_viewer, true);
    EXPECT_FALSE(walk(R"({"blocked_by_viewer":true})").blocked_by_viewer);
}

// A null value and a missing key are different things: the null Full_Name empties the old name,
// whereas biography, which the text does not mention, keeps its value.
TEST(UserParsers, WalkerKeepsFieldsTheAnswerLacksAndMatchesAnyCase) {
    UserDescription user;
    user.biography = "kept";
    user.full_name = "old";
    EXPECT_TRUE(parseUserJson(R"({"USERNAME":"jane","Full_Name":null,"profile_pic_url":"p",
        "profile_pic_url_hd":"hd","external_url":"e","byline":"b","social_context":"s",
        "search_social_context":"ss","profile_pic_id":"pi","is_verified":"false",
        "follows_viewer":0})",
                              user));
    EXPECT_EQ(user.username, "jane");
    EXPECT_EQ(user.full_name, "");
    EXPECT_EQ(user.biography, "kept");
    EXPECT_EQ(user.profile_pic_url, "p");
    EXPECT_EQ(user.profile_pic_url_hd, "hd");
    EXPECT_EQ(user.external_url, "e");
    EXPECT_EQ(user.byline, "b");
    EXPECT_EQ(user.social_context, "s");
    EXPECT_EQ(user.search_social_context, "ss");
    EXPECT_EQ(user.profile_pic_id, "pi");
    EXPECT_EQ(user.is_verified, false);
    EXPECT_EQ(user.follows_viewer, false);

    // The local variable hides the helper of the same name, hence the "::" in front of the call.
    const UserDescription document = ::document(R"({"username":"jane"})");
    EXPECT_EQ(document.biography, "");
    EXPECT_FALSE(parseUserJson("{\"username\":", user));
}

TEST(UserParsers, WalkerTakesAtMostTwelveMediaNodes) {
    std::string nodes;
    for (int i = 0; i < 13; ++i) {
        if (i) nodes += ",";
        nodes += R"({"node":{"id":")" + std::to_string(i) + R"("}})";
    }
    const std::string text =
        R"({"username":"jane","edge_owner_to_timeline_media":{"count":13,"edges":[)" + nodes +
        "]}}";
    UserDescription user;
    // Starts with one element to show that the walker appends. The thirteenth node, with id "12",
    // is left out, yet media_count is 13 because it comes from the "count" key and not from the
    // nodes taken.
    std::vector<InstagramElementDescription> media(1);
    EXPECT_TRUE(parseUserJson(text, user, media));
    ASSERT_EQ(media.size(), 13u);  // the one held before, then twelve
    EXPECT_EQ(media[1].id, "0");
    EXPECT_EQ(media[12].id, "11");
    EXPECT_EQ(user.media_count, std::uint64_t(13));
}

TEST(UserDocumentParser, RefusalsLeaveTheRecord) {
    UserDescription user;
    user.username = "kept";
    const corvane::test::JsonError notObject =
        jsonErrorOf([&] { parseUserDescriptionJson("[]", user); });
    EXPECT_EQ(notObject.id, 114);
    // The whole message is compared here, including the prefix the JSON library puts in front, so
    // a change in that format would also fail this test.
    EXPECT_EQ(notObject.what,
              "[json.exception.parse_error.114] parse error: For UserDescription parsing JSON "
              "must be an object");
    EXPECT_EQ(jsonErrorOf([&] { parseUserDescriptionJson("{\"username\":", user); }).id, 101);
    EXPECT_EQ(user.username, "kept");
}

// The timeline's elements replace the two held before, in contrast to the walker, which appends.
TEST(UserDocumentParser, UserPageReadsTimelineMedia) {
    UserDescription user;
    std::vector<InstagramElementDescription> media(2);
    EXPECT_TRUE(parseUserPageJson(R"({"username":"jane",
        "edge_owner_to_timeline_media":{"count":1,"edges":[{"node":{"shortcode":"a"}}]}})",
                                  user, media));
    EXPECT_EQ(user.username, "jane");
    EXPECT_EQ(user.media_count, std::uint64_t(1));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].shortcode, "a");

    // Without a timeline in the answer the media list is left alone, so the element of the
    // previous page is still there while the user name has already changed.
    EXPECT_TRUE(parseUserPageJson(R"({"username":"joe"})", user, media));
    EXPECT_EQ(user.username, "joe");
    EXPECT_EQ(media.size(), 1u);
}

// Both connections hold edges, but the later one replaces the list of the earlier, so "x" is
// dropped. The edge without a node is skipped. The preset count 99 and false status must both give
// way, and "OK" is accepted in capitals.
TEST(UserListParser, LastConnectionDecidesListAndPaging) {
    std::vector<UserDescription> users(1);
    PageInfoDescription page;
    page.status_ok = false;
    page.count = 99;
    EXPECT_TRUE(parseUsersJson(R"({"status":"OK","data":{"user":{
        "edge_follow":{"edges":[{"node":{"username":"x"}}]},
        "edge_followed_by":{"count":2,"page_info":{"has_next_page":true,"end_cursor":"c"},
            "edges":[{"node":{"username":"a"}},{"nope":1},{"node":{"username":"b"}}]}}}})",
                               users, page));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].username, "a");
    EXPECT_EQ(users[1].username, "b");
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_EQ(page.end_cursor, std::string("c"));
    EXPECT_EQ(page.count, 2);
    EXPECT_EQ(page.status_ok, true);
}

// A connection that has a count but no edges empties the list. Without page_info the cursor of the
// earlier page stays, so a caller that reuses the record must not take it for part of this answer.
TEST(UserListParser, CountOnlyStatusAndMissingConnection) {
    std::vector<UserDescription> users(1);
    PageInfoDescription page;
    page.end_cursor = std::string("kept");
    EXPECT_TRUE(
        parseUsersJson(R"({"status":"fail","data":{"Edge_Liked_By":{"count":3}}})", users, page));
    EXPECT_TRUE(users.empty());
    EXPECT_EQ(page.count, 3);
    EXPECT_EQ(page.end_cursor, std::string("kept"));
    EXPECT_EQ(page.status_ok, false);

    users.resize(2);
    // With no connection in the answer the list keeps its two users. The status is still false
    // from the call before, and neither a numeric status nor an array at the top turns it true or
    // counts as a failure.
    EXPECT_TRUE(parseUsersJson(R"({"status":5,"data":{}})", users, page));
    EXPECT_EQ(users.size(), 2u);
    EXPECT_EQ(page.status_ok, false);
    EXPECT_TRUE(parseUsersJson(R"([1,2])", users, page));
    EXPECT_EQ(page.status_ok, false);
}

TEST(UserListParser, Errors) {
    std::vector<UserDescription> users(1);
    PageInfoDescription page;
    EXPECT_EQ(jsonErrorOf([&] { parseUsersJson("{", users, page); }).id, 101);
    // Malformed text is refused before the list is touched, unlike the null count below.
    EXPECT_EQ(users.size(), 1u);

    const corvane::test::JsonError count = jsonErrorOf([&] {
        parseUsersJson(R"({"edge_liked_by":{"count":null,"edges":[{"node":{"username":"a"}}]}})",
                       users, page);
    });
    EXPECT_EQ(count.id, 302);
    EXPECT_NE(count.what.find("type must be number, but is null"), std::string::npos);
    // The users are stored before the count is read, although the count comes first in the text.
    // An error in the count therefore leaves the new list in place, and the caller finds "a" and
    // not the old entry.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].username, "a");

    // The expected 0 is none of the JSON library's error ids, which start at 101: an oversized
    // count is not reported as a JSON error.
    EXPECT_EQ(
        jsonErrorOf([&] { parseUsersJson(R"({"edge_follow":{"count":1e300}})", users, page); }).id,
        0);
    // No count of users is that large: no count.
    EXPECT_FALSE(page.count);
}

}  // namespace
