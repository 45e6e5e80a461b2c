/*
 * Pins down how JSON answers turn into place, status and tag records, above all for odd input:
 * wrong types, repeated keys, other letter case, overflow and cut-off text. Records are often
 * filled with old values first, so a field that was cleared can be told from one that was left
 * alone. The two status parsers get the same texts because they differ in what they accept and in
 * what they reset.
 */
#include "corvane/instagram/place_parser.h"
#include "corvane/instagram/status_parsers.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <string>

namespace {

using namespace corvane::instagram;

// Member names match in any letter case, as "TITLE" shows. The later "id":"9" does not replace the
// "pk", the "pk" of the inner location is too deep to count, and numbers such as 123 and 77 are
// kept as text. An "lng" that is not a number leaves the field empty without failing the parse.
TEST(PlaceParser, ReadsTitleAndLocationMembers) {
    PlaceDescription place;
    EXPECT_TRUE(parsePlaceJson(R"({"TITLE":"T","subtitle":"S","location":{"pk":123,"id":"9",
        "lat":1.5,"lng":"east","city":"c","name":"n","address":"a","facebook_places_id":77,
        "location":{"pk":"deep"}}})",
                               place));
    EXPECT_EQ(place.title, "T");
    EXPECT_EQ(place.subtitle, "S");
    EXPECT_EQ(place.id, "123");
    EXPECT_EQ(place.lat, 1.5);
    EXPECT_FALSE(place.lng);
    EXPECT_EQ(place.city, "c");
    EXPECT_EQ(place.name, "n");
    EXPECT_EQ(place.address, "a");
    EXPECT_EQ(place.facebook_places_id, "77");
}

TEST(PlaceParser, CoordinateTexts) {
    struct Case {
        const char* lat;
        boost::optional<double> expected;
    };
    // A quoted coordinate counts if the whole text is a number. "1e" and "5-" begin like numbers
    // but have something left over, and " 1" starts with a space, so all three give none rather
    // than a partial value.
    const Case cases[] = {
        {"1.5", 1.5},
        {"\"-2.25\"", -2.25},
        {"1e2", 100.0},
        {"\"1e\"", boost::none},
        {"\"5-\"", boost::none},
        {"null", boost::none},
        {"\"\"", boost::none},
        {"\" 1\"", boost::none},
    };
    for (const Case& c : cases) {
        PlaceDescription place;
        parsePlaceJson(std::string(R"({"location":{"lat":)") + c.lat + "}}", place);
        EXPECT_EQ(place.lat, c.expected) << c.lat;
    }
    PlaceDescription place;
    // The last of a repeated key decides even when it is unusable: "x" wipes the 1 read before it.
    parsePlaceJson(R"({"location":{"lat":1,"lat":"x"}})", place);
    EXPECT_FALSE(place.lat);
}

TEST(PlaceParser, NullTitleAndRejectedText) {
    PlaceDescription place;
    parsePlaceJson(R"({"title":null})", place);
    EXPECT_EQ(place.title, "null");

    // Old values are planted to show that rejected text still empties the record.
    place.id = "old";
    place.lat = 3.0;
    EXPECT_FALSE(parsePlaceJson("", place));
    EXPECT_EQ(place.id, "");
    EXPECT_FALSE(place.lat);
}

// The same status answers through both status parsers.
TEST(StatusParsers, WalkerAndDocumentSideBySide) {
    // The walker leaves fields it does not meet as they were, ignores the case of names and
    // values, and takes scalars as text: null is "null", which is not "ok", so status_ok becomes
    // false. The document parser resets the record first, wants exact names and the right JSON
    // type, and otherwise leaves the field empty. Both need the whole message to match, so
    // "unauthorized user" does not ask for a login.
    struct Case {
        const char* text;
        boost::optional<bool> walkerOk, documentOk;
        boost::optional<bool> walkerLogin, documentLogin;
        std::string walkerMessage, documentMessage;
        boost::optional<bool> walkerSpam, documentSpam;
    };
    const auto none = boost::none;
    // The walker starts from a record with message "before" and spam false.
    const Case cases[] = {
        {R"({"status":"ok"})", true, true, none, none, "before", "", false, none},
        {R"({"status":"fail","message":"login_required"})", false, false, true, true,
         "login_required", "login_required", false, none},
        {R"({"status":null})", false, none, none, none, "before", "", false, none},
        {R"({"message":123})", none, none, none, none, "123", "", false, none},
        {R"({"spam":true})", none, none, none, none, "before", "", false, true},
        {R"({"STATUS":"OK","MESSAGE":"Unauthorized"})", true, none, true, none, "Unauthorized", "",
         false, none},
        {R"({"message":"unauthorized user"})", none, none, none, none, "unauthorized user",
         "unauthorized user", false, none},
        // Only the root's own members count, the last of a repeated key.
        {R"({"a":{"status":"ok","message":"login_required"},"status":"fail"})", false, false, none,
         none, "before", "", false, none},
        {R"({"status":"fail","spam":false,"status":"ok","spam":[true]})", true, true, none, none,
         "before", "", false, none},
        // The walker gives an array's items the array's path.
        {R"({"message":{"x":"unauthorized"},"status":["ok"]})", true, none, none, none, "before",
         "", false, none},
    };
    for (const Case& c : cases) {
        StatusDescription walked;
        walked.message = "before";
        walked.spam = false;
        EXPECT_TRUE(parseStatusJson(c.text, walked)) << c.text;
        StatusDescription read;
        read.message = "before";
        read.spam = false;
        EXPECT_TRUE(parseStatusJsonText(c.text, read)) << c.text;
        EXPECT_EQ(walked.status_ok, c.walkerOk) << c.text;
        EXPECT_EQ(read.status_ok, c.documentOk) << c.text;
        EXPECT_EQ(walked.login_required, c.walkerLogin) << c.text;
        EXPECT_EQ(read.login_required, c.documentLogin) << c.text;
        EXPECT_EQ(walked.message, c.walkerMessage) << c.text;
        EXPECT_EQ(read.message, c.documentMessage) << c.text;
        EXPECT_EQ(walked.spam, c.walkerSpam) << c.text;
        EXPECT_EQ(read.spam, c.documentSpam) << c.text;
    }
}

TEST(StatusParsers, OtherMembersAndFailures) {
    StatusDescription status;
    // The message "m" says nothing about a login, and the walker does not take an earlier true
    // back.
    status.login_required = true;
    EXPECT_TRUE(parseStatusJson(
        R"({"result":"r","checkpoint_url":"/challenge/","redirect_url":"/x","message":"m"})",
        status));
    EXPECT_EQ(status.result, "r");
    EXPECT_EQ(status.checkpoint_url, "/challenge/");
    EXPECT_EQ(status.redirect_url, "/x");
    EXPECT_EQ(status.login_required, true);
    EXPECT_FALSE(parseStatusJson("{\"status\"", status));

    // An array is valid JSON without members, so the document parser succeeds and hands back a
    // reset record.
    EXPECT_TRUE(parseStatusJsonText("[]", status));
    EXPECT_EQ(status.result, "");
    EXPECT_FALSE(status.login_required);

    status.result = "kept";
    // Broken text raises the JSON library's parse error 101 before the record is reset, so "kept"
    // survives. The walker reports the same kind of failure by returning false.
    EXPECT_EQ(corvane::test::jsonErrorOf([&] { parseStatusJsonText("{\"a\":", status); }).id, 101);
    EXPECT_EQ(status.result, "kept");
}

TEST(TagParser, MediaCountAndId) {
    struct Case {
        const char* count;
        boost::optional<std::int64_t> expected;
    };
    // Counts are signed 64-bit integers, quoted or not. One above INT64_MAX gives none instead of
    // wrapping round to a negative count, and "1.0" is refused because it is not written as an
    // integer.
    const Case cases[] = {
        {"1200", std::int64_t(1200)},
        {"-5", std::int64_t(-5)},
        {"\"34\"", std::int64_t(34)},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", boost::none},
        {"-9223372036854775808", INT64_MIN},
        {"null", boost::none},
        {"1.0", boost::none},
    };
    for (const Case& c : cases) {
        TagDescription tag;
        EXPECT_TRUE(parseTagJson(std::string(R"({"media_count":)") + c.count + "}", tag));
        EXPECT_EQ(tag.media_count, c.expected) << c.count;
    }

    TagDescription tag;
    tag.search_result_subtitle = "old";
    tag.position = 3;
    EXPECT_TRUE(parseTagJson(R"({"Name":"sun","id":17})", tag));
    EXPECT_EQ(tag.name, "sun");
    EXPECT_EQ(tag.id, "17");
    EXPECT_EQ(tag.search_result_subtitle, "");
    EXPECT_FALSE(tag.position);

    // The name was complete before the text broke off, yet a failed parse leaves it empty, so
    // callers do not see half-read tags.
    EXPECT_FALSE(parseTagJson("{\"name\":\"x\"", tag));
    EXPECT_EQ(tag.name, "");
}

}  // namespace
