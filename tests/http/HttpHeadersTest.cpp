/*
 * Checks lookup, joining, cookie and merge functions over a header list, and the regex search that
 * picks a group from a text. The list is ordered and may hold a name more than once, so the merge
 * and cookie tests compare whole lists: spelling, position and duplicates count as much as values.
 * The tests build their own lists and share no state.
 */
#include "corvane/http/headers.h"

#include "../support/LogCapture.h"
#include "corvane/regex.h"

#include <gtest/gtest.h>

using corvane::http::HttpHeaders;
using corvane::http::StringMap;
namespace http = corvane::http;

TEST(HttpHeaders, LookupIgnoresCaseButNotLength) {
    // The longer name stands first, so a lookup that compared just a prefix would stop at index 0
    // with "x". The right answer is index 1, ahead of the other spelling at index 2.
    const HttpHeaders headers{
        {"Content-Type2", "x"}, {"Content-Type", "text/html"}, {"content-type", "second"}};
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"content-type", "text/html"},
        {"CONTENT-TYPE", "text/html"},
        {"Content-Type2", "x"},
        {"Content-Typ", ""},
        {"Accept", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(http::headerValue(headers, c.name), c.value) << c.name;
    EXPECT_EQ(http::findHeader(headers, "content-type") - headers.begin(), 1);
    EXPECT_EQ(http::findHeader(headers, "accept"), headers.end());
}

// The lines of one field read as the one list they make.
TEST(HttpHeaders, CombinedValueJoinsEveryLineOfTheField) {
    // Matches sit at positions 0, 2 and 3. The empty one adds no separator, so the result is
    // "gzip, deflate, br" and not "gzip, , deflate, br".
    const HttpHeaders headers{{"Content-Encoding", "gzip"},
                              {"Vary", "Accept"},
                              {"content-encoding", ""},
                              {"CONTENT-ENCODING", "deflate, br"},
                              {"Content-Encoding2", "x"}};
    const struct {
        const char* name;
        const char* combined;
    } cases[] = {
        {"content-encoding", "gzip, deflate, br"},
        {"Vary", "Accept"},
        {"Content-Encoding2", "x"},
        {"Accept", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::combinedHeaderValue(headers, c.name), c.combined) << c.name;
}

TEST(HttpHeaders, HeaderValueRefAppendsOnlyWhenMissing) {
    HttpHeaders headers;
    // The reference leads into the list itself, so assigning through it sets the stored value. It
    // is not used again after the next call, since an append could move the entries.
    std::string& added = http::headerValueRef(headers, "X-A");
    EXPECT_EQ(added, "");
    added = "1";
    EXPECT_EQ(headers, (HttpHeaders{{"X-A", "1"}}));

    http::headerValueRef(headers, "x-a") = "2";
    EXPECT_EQ(headers, (HttpHeaders{{"X-A", "2"}}));
}

TEST(HttpHeaders, WithCookieHeader) {
    struct Case {
        const char* name;
        HttpHeaders headers;
        StringMap cookies;
        HttpHeaders expected;
    };
    // An existing header keeps its spelling and place. The "; " goes in only after a non-empty
    // value: "x=1" becomes "x=1; y=2", while "" becomes "y=2".
    const Case cases[] = {
        {"joins an existing header in place",
         {{"cookie", "x=1"}, {"Accept", "*/*"}},
         {{"y", "2"}},
         {{"cookie", "x=1; y=2"}, {"Accept", "*/*"}}},
        {"empty map leaves the list", {{"cookie", "x=1"}}, {}, {{"cookie", "x=1"}}},
        {"appends when missing",
         {{"Accept", "*/*"}},
         {{"y", "2"}},
         {{"Accept", "*/*"}, {"Cookie", "y=2"}}},
        {"empty existing value", {{"COOKIE", ""}}, {{"y", "2"}}, {{"COOKIE", "y=2"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::withCookieHeader(c.headers, c.cookies), c.expected) << c.name;
    }
}

TEST(HttpHeaders, MergeReplacesFirstMatchAndAppendsTheRest) {
    HttpHeaders target{{"Accept", "a"}, {"accept", "kept"}};
    // The "x" entry finds the "X" appended just before it, so the merge ends with one such entry,
    // holding "2".
    const HttpHeaders other{{"accept", "b"}, {"X", "1"}, {"x", "2"}};
    EXPECT_EQ(http::mergedHeaders(target, other),
              (HttpHeaders{{"Accept", "b"}, {"accept", "kept"}, {"X", "2"}}));
    EXPECT_EQ(target, (HttpHeaders{{"Accept", "a"}, {"accept", "kept"}}));

    HttpHeaders& returned = http::mergeHeaders(target, other);
    EXPECT_EQ(&returned, &target);
    EXPECT_EQ(target, (HttpHeaders{{"Accept", "b"}, {"accept", "kept"}, {"X", "2"}}));
}

TEST(HttpHeaders, HeaderValueMatchingNeedsANonEmptyFirstGroup) {
    const HttpHeaders headers{{"Link", "<a>; rel=prev"},
                              {"Other", "<b>; rel=next"},
                              {"link", "<c>; rel=next"},
                              {"LINK", "<d>; rel=next"}};
    EXPECT_EQ(http::headerValueMatching(headers, "link", "rel=(next)"), "<c>; rel=next");
    // This pattern does match "rel=" in the Link lines, but its group captures nothing, which
    // counts as no match.
    EXPECT_EQ(http::headerValueMatching(headers, "link", "rel=(x?)"), "");
    EXPECT_EQ(http::headerValueMatching(headers, "Missing", "(.+)"), "");
}

TEST(HttpHeaders, HeaderValueMatchingWithABadPatternThrowsOnlyForAMatchingName) {
    const HttpHeaders headers{{"Link", "x"}};
    corvane_test::LogCapture capture;
    // No name matches, so the broken pattern goes unnoticed: no exception and no log record.
    EXPECT_EQ(http::headerValueMatching(headers, "Other", "(unclosed"), "");
    EXPECT_TRUE(capture.records().empty());

    EXPECT_THROW(http::headerValueMatching(headers, "link", "(unclosed"),
                 corvane::CurrentRegexError);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the reason that follows is left open.
    EXPECT_EQ(records[0].message.rfind("Regex '(unclosed', ", 0), 0u) << records[0].message;
}

TEST(RegexSearchGroup, GivesTheGroupOfTheFirstMatch) {
    using corvane::instagram2::regexSearchGroup;
    struct Case {
        const char* text;
        const char* pattern;
        int group;
        const char* expected;
    };
    // Group 0 is the whole match. Group 2 gives "" both where the pattern lacks it and where its
    // alternative took no part in the match.
    const Case cases[] = {
        {"id=42; id=7", "id=(\\d+)", 1, "42"}, {"id=42", "id=(\\d+)", 0, "id=42"},
        {"id=42", "id=(\\d+)", 2, ""},         {"id=42", "id=(\\d+)|(x)", 2, ""},
        {"none", "id=(\\d+)", 1, ""},          {"id=42", "id=(\\d+)", -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(regexSearchGroup(c.text, c.pattern, c.group), c.expected) << c.pattern;
    EXPECT_EQ(regexSearchGroup("ID=1", "id=(\\d)", 1, boost::regex_constants::match_default,
                               boost::regex_constants::icase),
              "1");
}
