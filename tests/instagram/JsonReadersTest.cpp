/*
 * Pins down how JSON values become typed fields and records. The member readers convert one member
 * and leave the field alone, or give a fallback, when it does not fit; the record readers choose
 * between alternative member names; the edge readers turn a list of nodes into a vector. Two
 * policies for a value that is no object exist side by side: some record readers raise a parse
 * error before touching the record, others reset it to defaults. Several tests reuse a record to
 * show that old content does not stay.
 */
#include "corvane/instagram/json_readers.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;
using corvane::test::jsonErrorOf;
using nlohmann::json;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();

// The member "v" of {"v": <member>} read into an optional that held 77 (or
// "kept") before; what the optional holds afterwards, as text.
template <class T>
std::string readInto(const std::string& member, T before) {
    const json value = json::parse("{\"v\":" + member + "}");
    boost::optional<T> field = before;
    getOptional(value, "v", field);
    std::ostringstream out;
    // Boost prints a filled optional as a space and the value, and an empty one as --, which is
    // why the expected texts in the table below start with a space.
    out << field;
    return out.str();
}

TEST(MemberReaders, GetOptionalConvertsAsTheLibraryAndClampsFloats) {
    struct Case {
        std::string member;
        std::function<std::string(const std::string&)> read;
        std::string expected;
    };
    // Each helper fixes the target type and a starting value that reveals an untouched field: 77,
    // or kept for text. The bool starts as false, so the number 1 giving 0 means it was refused,
    // not converted.
    const auto i32 = [](const std::string& m) { return readInto<std::int32_t>(m, 77); };
    const auto i64 = [](const std::string& m) { return readInto<std::int64_t>(m, 77); };
    const auto u64 = [](const std::string& m) { return readInto<std::uint64_t>(m, 77); };
    const auto dbl = [](const std::string& m) { return readInto<double>(m, 77); };
    const auto boo = [](const std::string& m) { return readInto<bool>(m, false); };
    const auto txt = [](const std::string& m) { return readInto<std::string>(m, "kept"); };
    // Floats are cut toward zero and clamped to the target's range: 2147483647.5 gives the 32-bit
    // maximum, and -1e30 gives 0 for an unsigned target. Integers wrap instead, so -1 read as
    // unsigned 64-bit becomes 2^64 - 1. A JSON boolean is taken by the 32-bit reader, while the
    // 64-bit and double readers leave 77 in place.
    const Case cases[] = {
        {"4294967301", i32, " 5"},  // 2^32 + 5 cut to 32 bits
        {"1.9", i32, " 1"},
        {"-1.9", i32, " -1"},
        {"true", i32, " 1"},
        {"false", i32, " 0"},
        {"\"5\"", i32, " 77"},
        {"null", i32, " 77"},
        {"1e300", i32, " " + std::to_string(int32_max)},
        {"-1e30", i32, " " + std::to_string(int32_min)},
        {"2147483647.5", i32, " " + std::to_string(int32_max)},
        {"2.5", i64, " 2"},
        {"true", i64, " 77"},
        {"1e300", i64, " " + std::to_string(int64_max)},
        {"-1e300", i64, " " + std::to_string(int64_min)},
        {"-1", u64, " " + std::to_string(uint64_max)},
        {"1.9", u64, " 1"},
        {"-0.5", u64, " 0"},
        {"-1e30", u64, " 0"},
        {"1e300", u64, " " + std::to_string(uint64_max)},
        {"true", u64, " 77"},
        {"3", dbl, " 3"},
        {"true", dbl, " 77"},
        {"true", boo, " 1"},
        {"1", boo, " 0"},
        {"5", txt, " kept"},
        {"\"x\"", txt, " x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(c.member), c.expected) << c.member;
}

TEST(MemberReaders, GetOptionalLeavesFieldWithoutObjectOrMember) {
    boost::optional<std::int32_t> field = 3;
    getOptional(json::array({1}), "v", field);
    getOptional(json::parse(R"({"w":1})"), "v", field);
    EXPECT_EQ(field, 3);
    // A nested record that refuses leaves the field as it was.
    boost::optional<UserDescription> owner;
    // The user reader raises on an array, as a later test shows; getOptional must hold that
    // exception back.
    getOptional(json::parse(R"({"owner":[1]})"), "owner", owner);
    EXPECT_FALSE(owner);
}

TEST(MemberReaders, ValueOrFallsBackOnEveryFailure) {
    // The type of the fallback selects the conversion, so the same member can succeed or fail: b
    // is 1 for a 32-bit fallback but leaves 0.5 for a double, and n is cut to 2 for an integer but
    // stays 2.9 for a double. A null member counts as a failure.
    const json value = json::parse(R"({"s":"x","n":2.9,"b":true,"big":1e300,"z":null})");
    EXPECT_EQ(corvane::json_value_or(value, "s", std::string("d")), "x");
    EXPECT_EQ(corvane::json_value_or(value, "n", std::string("d")), "d");
    EXPECT_EQ(corvane::json_value_or(value, "z", std::string("d")), "d");
    EXPECT_EQ(corvane::json_value_or(value, "n", std::int32_t(-1)), 2);
    EXPECT_EQ(corvane::json_value_or(value, "b", std::int32_t(-1)), 1);
    EXPECT_EQ(corvane::json_value_or(value, "s", std::int32_t(-1)), -1);
    EXPECT_EQ(corvane::json_value_or(value, "big", std::int32_t(-1)), int32_max);
    EXPECT_EQ(corvane::json_value_or(value, "b", 0.5), 0.5);
    EXPECT_EQ(corvane::json_value_or(value, "n", 0.5), 2.9);
    EXPECT_EQ(corvane::json_value_or(value, "missing", 0.5), 0.5);
    EXPECT_EQ(corvane::json_value_or(json::array(), "s", std::string("d")), "d");
}

UserDescription readUser(const std::string& text) {
    UserDescription user;
    from_json(json::parse(text), user);
    return user;
}

TEST(UserReader, FirstPresentAlternativeIsTheOnlyOneRead) {
    // A numeric pk is not turned into text, unlike a tag's id further down.
    EXPECT_EQ(readUser(R"({"pk":42})").id, "");
    EXPECT_EQ(readUser(R"({"pk":"42"})").id, "42");
    // id comes before pk, but a null id counts as absent and lets pk through.
    EXPECT_EQ(readUser(R"({"pk":"2","id":"1"})").id, "1");
    EXPECT_EQ(readUser(R"({"id":null,"pk":"2"})").id, "2");

    // The order of the alternatives differs by count: follower_count wins over its edge, whereas
    // for media and following the edge wins over the plain count.
    EXPECT_EQ(readUser(R"({"follower_count":7,"edge_followed_by":{"count":5}})").follower_count,
              std::uint64_t(7));
    EXPECT_EQ(
        readUser(R"({"media_count":9,"edge_owner_to_timeline_media":{"count":3}})").media_count,
        std::uint64_t(3));
    EXPECT_EQ(readUser(R"({"following_count":4,"edge_follow":{"count":2}})").following_count,
              std::uint64_t(2));
    // Present but not an object: the later alternative is not tried.
    EXPECT_FALSE(readUser(R"({"edge_follow":1,"following_count":4})").following_count);
    // follower_count is present, so it is the chosen alternative; being a string it does not
    // convert, and the 5 in the edge is not used as a second try.
    EXPECT_FALSE(
        readUser(R"({"follower_count":"7","edge_followed_by":{"count":5}})").follower_count);

    EXPECT_EQ(readUser(R"({"mutual_followers_count":true})").mutual_followers_count, 1);
    EXPECT_EQ(readUser(R"({"mutual_followers":{"additional_count":6}})").mutual_followers_count, 6);
    EXPECT_FALSE(readUser(R"({"media_count":true})").media_count);

    const UserDescription friendship = readUser(
        R"({"friendship_status":{"following":true,"is_private":false,"outgoing_request":true}})");
    EXPECT_EQ(friendship.followed_by_viewer, true);
    EXPECT_EQ(friendship.is_private, false);
    EXPECT_EQ(friendship.requested_by_viewer, true);
    // A false at the top level is a present value and therefore beats the nested true.
    EXPECT_EQ(readUser(R"({"followed_by_viewer":false,"friendship_status":{"following":true}})")
                  .followed_by_viewer,
              false);
    EXPECT_EQ(readUser(R"({"outgoing_request":true})").requested_by_viewer, true);
}

TEST(UserReader, TextsFlagsAndDefaults) {
    const UserDescription user = readUser(R"({
        "username":"jane","full_name":"Jane D","biography":"b","external_url":"e",
        "profile_pic_id":"p1","profile_pic_url":"u","profile_pic_url_hd":"hd","byline":"by",
        "social_context":"sc","search_social_context":"ssc","follows_viewer":true,
        "is_verified":"true","blocked_by_viewer":false,"position":3})");
    EXPECT_EQ(user.username, "jane");
    EXPECT_EQ(user.full_name, "Jane D");
    EXPECT_EQ(user.biography, "b");
    EXPECT_EQ(user.external_url, "e");
    EXPECT_EQ(user.profile_pic_id, "p1");
    EXPECT_EQ(user.profile_pic_url, "u");
    EXPECT_EQ(user.profile_pic_url_hd, "hd");
    EXPECT_EQ(user.byline, "by");
    EXPECT_EQ(user.social_context, "sc");
    EXPECT_EQ(user.search_social_context, "ssc");
    EXPECT_EQ(user.follows_viewer, true);
    EXPECT_FALSE(user.is_verified);  // only JSON booleans
    EXPECT_EQ(user.blocked_by_viewer, false);
    EXPECT_FALSE(user.position);  // the search parser sets it
}

// These readers must check for an object before they change anything. Each record is marked with
// old beforehand, and the mark must still be there after the exception.
TEST(RecordReaders, RefusingReadersRaiseAndKeepTheRecord) {
    const json array = json::array({1});
    struct Case {
        std::string record;
        std::function<void()> read;
        std::function<bool()> unchanged;
    };
    // The lambdas in the table capture these records by reference, so the records have to live
    // until the loop is done.
    SimpleLocation location;
    location.id = "old";
    MediaStoryElement resource;
    resource.url = "old";
    UserDescription user;
    user.id = "old";
    TagDescription tag;
    tag.id = "old";
    PlaceDescription place;
    place.id = "old";
    CommentDescription comment;
    comment.id = "old";
    InstagramElementDescription element;
    element.id = "old";
    InstagramStoryElementDescription story;
    story.id = "old";
    ActivityElementDescription activity;
    activity.id = "old";
    const Case cases[] = {
        {"SimpleLocation", [&] { from_json(array, location); },
         [&] { return location.id == "old"; }},
        {"MediaStoryElement", [&] { from_json(array, resource); },
         [&] { return resource.url == "old"; }},
        {"UserDescription", [&] { from_json(array, user); }, [&] { return user.id == "old"; }},
        {"TagDescription", [&] { from_json(array, tag); }, [&] { return tag.id == "old"; }},
        {"PlaceDescription", [&] { from_json(array, place); }, [&] { return place.id == "old"; }},
        {"CommentDescription", [&] { from_json(array, comment); },
         [&] { return comment.id == "old"; }},
        {"InstagramElementDescription", [&] { from_json(array, element, true); },
         [&] { return element.id == "old"; }},
        {"InstagramStoryElementDescription", [&] { from_json(array, story); },
         [&] { return story.id == "old"; }},
        {"ActivityElementDescription", [&] { from_json(array, activity); },
         [&] { return activity.id == "old"; }},
    };
    for (const Case& c : cases) {
        const corvane::test::JsonError error = jsonErrorOf(c.read);
        EXPECT_EQ(error.id, 114) << c.record;
        EXPECT_EQ(error.what, "[json.exception.parse_error.114] parse error: For " + c.record +
                                  " parsing JSON must be an object");
        EXPECT_TRUE(c.unchanged()) << c.record;
    }
}

// The counterpart to the refusing readers: an array raises nothing, and the values from before the
// read are wiped instead of kept.
TEST(RecordReaders, TolerantReadersGiveDefaultsForNonObjects) {
    PageInfoDescription page;
    page.count = 3;
    from_json(json::array(), page);
    EXPECT_FALSE(page.count);
    EXPECT_FALSE(page.has_next_page);

    StatusDescription status;
    status.message = "old";
    from_json(json::array(), status);
    EXPECT_EQ(status.message, "");

    AccountFormDescription form;
    form.email = "old";
    from_json(json::array(), form);
    EXPECT_EQ(form.email, "");

    from_json(json::parse(R"({"email":"e","gender":2,"is_email_confirmed":true,"trust_days":1.5})"),
              form);
    EXPECT_EQ(form.email, "e");
    EXPECT_EQ(form.gender, 2);
    EXPECT_EQ(form.is_email_confirmed, true);
    EXPECT_EQ(form.trust_days, 1);
}

TEST(RecordReaders, PageInfoReadsTheFourPagingMembers) {
    PageInfoDescription page;
    // Set before the read to show that the record is rebuilt as a whole: the text says nothing
    // about status_ok, and it ends up unset.
    page.status_ok = true;
    from_json(json::parse(R"({"has_previous_page":false,"has_next_page":true,
                              "start_cursor":"s","end_cursor":null})"),
              page);
    EXPECT_EQ(page.has_previous_page, false);
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_EQ(page.start_cursor, std::string("s"));
    EXPECT_FALSE(page.end_cursor);
    EXPECT_FALSE(page.status_ok);
}

TEST(RecordReaders, StatusTable) {
    struct Case {
        const char* text;
        boost::optional<bool> statusOk;
        boost::optional<bool> loginRequired;
    };
    // Case does not matter in either member, but the message must match completely: unauthorized
    // user leaves login_required unset. The status fail gives false, while a number or a missing
    // member leaves status_ok unset, so an unknown status can be told from a bad one.
    const Case cases[] = {
        {R"({"status":"OK"})", true, boost::none},
        {R"({"status":"fail"})", false, boost::none},
        {R"({"status":5})", boost::none, boost::none},
        {R"({})", boost::none, boost::none},
        {R"({"message":"LoGiN_ReQuIrEd"})", boost::none, true},
        {R"({"message":"Unauthorized"})", boost::none, true},
        {R"({"message":"unauthorized user"})", boost::none, boost::none},
    };
    for (const Case& c : cases) {
        StatusDescription status;
        from_json(json::parse(c.text), status);
        EXPECT_EQ(status.status_ok, c.statusOk) << c.text;
        EXPECT_EQ(status.login_required, c.loginRequired) << c.text;
    }
    StatusDescription status;
    from_json(json::parse(R"({"message":"m","checkpoint_url":"c","redirect_url":"r",
                              "result":"x","spam":true})"),
              status);
    EXPECT_EQ(status.message, "m");
    EXPECT_EQ(status.checkpoint_url, "c");
    EXPECT_EQ(status.redirect_url, "r");
    EXPECT_EQ(status.result, "x");
    EXPECT_EQ(status.spam, true);
}

// Tag ids are expected as numbers and written out as text, so the number 17 becomes the text 17,
// and a string id gives an empty one. Places mix both forms: facebook_places_id is read from a
// number and pk from a string.
TEST(RecordReaders, TagAndPlaceIds) {
    TagDescription tag;
    from_json(json::parse(R"({"id":17,"name":"sun","media_count":5,
                              "search_result_subtitle":"sub"})"),
              tag);
    EXPECT_EQ(tag.id, "17");
    EXPECT_EQ(tag.name, "sun");
    EXPECT_EQ(tag.media_count, std::int64_t(5));
    EXPECT_EQ(tag.search_result_subtitle, "sub");
    from_json(json::parse(R"({"id":"17"})"), tag);
    EXPECT_EQ(tag.id, "");

    PlaceDescription place;
    from_json(json::parse(R"({"title":"T","location":{"facebook_places_id":-5,"pk":"1",
        "lat":1.5,"lng":"2","city":"c","name":"n","address":"a"}})"),
              place);
    EXPECT_EQ(place.facebook_places_id, "-5");
    EXPECT_EQ(place.id, "1");
    EXPECT_EQ(place.lat, 1.5);
    EXPECT_FALSE(place.lng);
    EXPECT_EQ(place.city, "c");
    EXPECT_EQ(place.name, "n");
    EXPECT_EQ(place.address, "a");

    // pk is present but numeric, so the id is empty and the 7 beside it is not tried; without pk,
    // the next read takes it.
    from_json(json::parse(R"({"location":{"pk":5,"id":"7"}})"), place);
    EXPECT_EQ(place.id, "");
    from_json(json::parse(R"({"location":{"id":"7"}})"), place);
    EXPECT_EQ(place.id, "7");

    // Without a location object, lat at the top level is ignored and the id 7 of the previous read
    // is gone, though title and subtitle are still read.
    from_json(json::parse(R"({"title":"T","subtitle":"S","lat":1})"), place);
    EXPECT_EQ(place.title, "T");
    EXPECT_EQ(place.subtitle, "S");
    EXPECT_FALSE(place.lat);
    EXPECT_EQ(place.id, "");
}

TEST(RecordReaders, StoryResourceFallsBackToSrcAndConfigSizes) {
    MediaStoryElement resource;
    // A width of 0 is treated like a missing one and gives way to config_width, while the height
    // of 5 stands.
    from_json(json::parse(R"({"src":"s","config_width":720,"width":0,"height":5})"), resource);
    EXPECT_EQ(resource.url, "s");
    EXPECT_EQ(resource.width, 720);
    EXPECT_EQ(resource.height, 5);
    // With both present, url wins over src, and the 720 and 5 of the previous read do not carry
    // over.
    from_json(json::parse(R"({"url":"u","src":"s"})"), resource);
    EXPECT_EQ(resource.url, "u");
    EXPECT_EQ(resource.width, 0);
    EXPECT_EQ(resource.height, 0);
}

TEST(RecordReaders, CommentAuthorAndTimes) {
    CommentDescription comment;
    // user is preferred to owner here, and profile_picture serves because profile_pic_url is
    // missing. The threaded comments are kept as raw JSON, not parsed into records.
    from_json(json::parse(R"({"id":"c1","text":"hi","created_at":5,
        "user":{"id":"u1","username":"jane","profile_picture":"pp"},
        "owner":{"id":"o1"},"edge_threaded_comments":{"count":2}})"),
              comment);
    EXPECT_EQ(comment.id, "c1");
    EXPECT_EQ(comment.text, "hi");
    EXPECT_EQ(comment.created_at, std::int64_t(5));
    EXPECT_EQ(comment.author_id, "u1");
    EXPECT_EQ(comment.author_username, "jane");
    EXPECT_EQ(comment.author_profile_pic_url, "pp");
    EXPECT_EQ(comment.threaded_comments, json::parse(R"({"count":2})"));

    // created_time beats created_at, and profile_pic_url beats profile_picture when both are
    // given. The threaded comments of the first read must be null again afterwards.
    from_json(json::parse(R"({"created_time":7,"created_at":5,
        "from":{"id":"f","profile_pic_url":"a","profile_picture":"b"}})"),
              comment);
    EXPECT_EQ(comment.created_at, std::int64_t(7));
    EXPECT_EQ(comment.author_id, "f");
    EXPECT_EQ(comment.author_profile_pic_url, "a");
    EXPECT_TRUE(comment.threaded_comments.is_null());
}

TEST(EdgeLists, FailingItemsAreSkippedAndMissingEdgesEmpty) {
    // The vector starts with one blank user, so a result of two shows that the reader replaces the
    // content instead of appending.
    std::vector<UserDescription> users(1);
    // Of four items two remain: the second has no node, and the fourth has an array as its node,
    // which the user reader refuses.
    readUserEdges(json::parse(R"({"edges":[{"node":{"username":"a"}},{"x":1},
                                           {"node":{"username":"c"}},{"node":[1]}]})"),
                  users);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].username, "a");
    EXPECT_EQ(users[1].username, "c");

    // Object items in key order.
    readUserEdges(json::parse(R"({"edges":{"b":{"node":{"username":"b"}},
                                           "a":{"node":{"username":"a"}}}})"),
                  users);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].username, "a");

    // Without edges the vector is emptied, not left with the two users of the last read.
    readUserEdges(json::parse(R"({"count":1})"), users);
    EXPECT_TRUE(users.empty());

    std::vector<CommentDescription> comments;
    readCommentEdges(json::parse(R"({"edges":[{"node":{"id":"1"}},5,{"node":{"id":"2"}}]})"),
                     comments);
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[1].id, "2");
}

}  // namespace
