/*
 * Checks the helpers that pull data out of a service page or answer: JSON objects found by a
 * marker, single string members, the challenge type, the login-required test, hashtags in a
 * caption and the tests on HTTP error codes. The object readers hand back raw JSON text, which a
 * reader such as readChallengeType then parses, so an empty string has to pass through that chain
 * without an error. Most tests are tables of inputs and expected results, and input that does not
 * fit gives an empty result or false, not an exception.
 */
#include "corvane/instagram/page_data.h"

#include "corvane/http/error_categories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;

TEST(ObjectReaders, TakeTheObjectAfterTheirMarker) {
    // The string member "s" holds unbalanced braces. A reader that counted braces inside strings
    // would end the object in the wrong place.
    const std::string shared = R"({"config":{"viewer":{"username":"jane"}},"s":"} {"})";
    const std::string page = "<script>window._sharedData = " + shared +
                             ";</script><script>window.__additionalDataLoaded('/p/abc/'," +
                             R"({"graphql":{"shortcode_media":{"id":"1"}}});</script>)";
    struct Case {
        std::string (*reader)(const std::string&);
        const char* name;
        std::string text;
        std::string expected;
    };
    // A reader returns the first whole object after its marker, even when that object belongs to a
    // later key or sits inside an array: "user":"x" followed by "next":{"a":1} gives {"a":1}.
    // Spaces before the colon are accepted, and an escaped quote does not end a string. The marker
    // for location does not match location_info. An object that never closes gives an empty string
    // instead of a partial one.
    const Case cases[] = {
        {extractSharedDataJson, "shared", page, shared},
        {extractAdditionalDataJson, "additional", page,
         R"({"graphql":{"shortcode_media":{"id":"1"}}})"},
        {extractViewerJson, "viewer", page, R"({"username":"jane"})"},
        {extractGraphqlJson, "graphql", page, R"({"shortcode_media":{"id":"1"}})"},
        {extractMediaJson, "media", page, R"({"id":"1"})"},
        {extractUserJson, "user plain string", R"({"user":"x","next":{"a":1}})", R"({"a":1})"},
        {extractUserJson, "user array", R"({"user" : [1, {"b":[2]}]})", R"({"b":[2]})"},
        {extractHashtagJson, "hashtag", R"("hashtag":{"name":"a\"}"})", R"({"name":"a\"}"})"},
        {extractLocationJson, "location", R"({"location_info":{"x":1},"location":{"y":2}})",
         R"({"y":2})"},
        {extractLocationInfoJson, "location_info", R"({"location_info":{"x":1}})", R"({"x":1})"},
        {extractDataJson, "data", R"({"data" :{"user":null}})", R"({"user":null})"},
        {extractSharedDataJson, "no script", "<html></html>", ""},
        {extractSharedDataJson, "cut off", R"(window._sharedData = {"a":{"b":1};)", ""},
        {extractUserJson, "no object after", R"({"user":"x"})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.reader(c.text), c.expected) << c.name;
}

TEST(FindJsonString, FirstNonEmptyMember) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // An empty value is passed over and the search goes on to the next member of that name. The
    // value ends at the first quote, even an escaped one, so a\"b comes back as a followed by a
    // backslash. A number is not taken as a string.
    const Case cases[] = {
        {R"({"rollout_hash":"","x":{"rollout_hash" : "abc"}})", "abc"},
        {R"({"rollout_hash":"r1","csrf_token":"c1"})", "r1"},
        {R"({"rollout_hash":"a\"b"})", "a\\"},
        {R"({"rollout_hash":12})", ""},
        {"<html></html>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(findRolloutHash(c.text), c.expected) << c.text;
    EXPECT_EQ(findCsrfToken(R"({"csrf_token":"tok"})"), "tok");
    // The third argument is a pattern, which is why its brace is escaped. It moves the search into
    // the object "b", so the earlier "k" with the value "no" is not returned.
    EXPECT_EQ(findJsonString(R"({"a":{"k":"no"},"b":{"k":"yes"}})", "k", "\"b\":\\{"), "yes");
}

TEST(ReadChallengeType, Forms) {
    struct Case {
        const char* shared;
        const char* expected;
    };
    // The first entry under Challenge decides: an array gives its first item, an object its first
    // value in key order, so "A" wins although "B" is written first. In the "Self" case that first
    // value is a plain string with no challengeType inside it. The key is case-sensitive, and text
    // after the document makes the whole input unreadable, which gives an empty string.
    const Case cases[] = {
        {R"({"entry_data":{"Challenge":[{"challengeType":"X"},{"challengeType":"Y"}]}})", "X"},
        {R"({"entry_data":{"Challenge":{"b":{"challengeType":"B"},"a":{"challengeType":"A"}}}})",
         "A"},
        {R"({"entry_data":{"Challenge":{"challengeType":"Self"}}})", ""},
        {R"({"entry_data":{"Challenge":[]}})", ""},
        {R"({"entry_data":{"Challenge":{}}})", ""},
        {R"({"entry_data":{"Challenge":null}})", ""},
        {R"({"entry_data":{"Challenge":[{"other":1}]}})", ""},
        {R"({"entry_data":{"Challenge":[{"challengeType":5}]}})", ""},
        {R"({"entry_data":{"Challenge":["text"]}})", ""},
        {R"({"entry_data":{"challenge":[{"challengeType":"X"}]}})", ""},
        {R"({"entry_data":[]})", ""},
        {R"({"entry_data":{"Challenge":[{"challengeType":"X"}]}} trailing)", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(readChallengeType(c.shared), c.expected) << c.shared;
    EXPECT_EQ(readChallengeType(extractSharedDataJson("<html>no data</html>")), "");
}

TEST(IsLoginRequiredResponse, Markers) {
    struct Case {
        const char* body;
        bool expected;
    };
    // The message has to equal login_required as a whole, in either case. With another string as
    // the message, the presence of logout_reason is enough, even when its value is null. The words
    // outside a message member, in an array or in HTML, do not count.
    const Case cases[] = {
        {R"({"message":"LOGIN_REQUIRED","status":"fail"})", true},
        {R"({"message":"login_required"})", true},
        {R"({"logout_reason":3})", true},
        {R"({"message":"other","logout_reason":null})", true},
        {R"({"message":7})", false},
        // A message that is not a string ends the test before logout_reason.
        {R"({"message":7,"zlogout_reason":1})", false},
        {R"({"message":"login_required_now"})", false},
        {R"(["login_required"])", false},
        {"<html>login_required</html>", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLoginRequiredResponse(c.body), c.expected) << c.body;
}

TEST(ExtractHashtags, TagsEndAtListedCharacters) {
    struct Case {
        const char* text;
        std::vector<std::wstring> expected;
    };
    // A # ends one tag and starts the next, an underscore stays in the tag, and a # with nothing
    // after it gives no tag. Repeated tags are kept in text order, so "a" appears twice. The text
    // is UTF-8 and the tags are wide strings. The literal is split after \x96 because the letter f
    // would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"Sunset #Beach#sea, #\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82! #a_b",
         {L"Beach", L"sea", L"\u043f\u0440\u0438\u0432\u0435\u0442", L"a_b"}},
        {"# lone", {}},
        {"#a-b #c.d #e\xE2\x84\x96"
         "f #g'h #i]j #k\tl #a",
         {L"a", L"c", L"e", L"g", L"i", L"k", L"a"}},
        {"#\xE6\x97\xA5\xE6\x9C\xAC #x1", {L"\u65e5\u672c", L"x1"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(extractHashtags(c.text), c.expected) << c.text;
}

TEST(StatusTests, OnlyTheHttpCategoryCounts) {
    const auto http = [](int status) {
        return boost::system::error_code(status, corvane::http::detail::httpCategory());
    };
    const auto os = [](int value) {
        return boost::system::error_code(value, boost::system::system_category());
    };
    struct Case {
        boost::system::error_code error;
        bool tooMany, badOrForbidden, notFound;
    };
    // The same number means something else in another category, so 404 from the system or generic
    // category must not pass for "not found". Status 401 belongs to none of the three groups, and
    // a default-constructed code, which means no error, matches none of them either.
    const Case cases[] = {
        {http(429), true, false, false},
        {http(400), false, true, false},
        {http(403), false, true, false},
        {http(404), false, false, true},
        {http(500), false, false, false},
        {http(401), false, false, false},
        {os(404), false, false, false},
        {os(429), false, false, false},
        {boost::system::error_code(404, boost::system::generic_category()), false, false, false},
        {{}, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTooManyRequests(c.error), c.tooMany) << c.error;
        // The function of the same purpose in the other namespace has to agree with the first one
        // on every row.
        EXPECT_EQ(corvane::instagram2::isTooManyRequestsError(c.error), c.tooMany) << c.error;
        EXPECT_EQ(isBadRequestOrForbidden(c.error), c.badOrForbidden) << c.error;
        EXPECT_EQ(isNotFound(c.error), c.notFound) << c.error;
    }
}

}  // namespace
