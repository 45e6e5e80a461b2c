/*
 * Checks the functions that turn HTTP text into values and back: URL escaping, queries, dot
 * segments, header fields, lengths, ranges, cookies, status tests and log texts. Tables pair
 * inputs with exact results, and malformed input has rows of its own, which settle whether it is
 * kept, dropped, reported as no value or answered with an exception. The tests share no state and
 * can run in any order.
 */
#include "corvane/http/http_utils.h"

#include "../support/LogCapture.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/uri.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <random>

using corvane::http::HttpHeaders;
using corvane::http::HttpSimpleResponse;
using corvane::http::StringMap;
namespace http = corvane::http;

TEST(HttpUtils, UrlEncode) {
    struct Case {
        std::string text, encoded;
    };
    // The row with control bytes passes its length of 4, because a string built from the bare
    // literal would end at the leading zero byte. Note that "~" is escaped while "!'()*-._" stay
    // as they are.
    const Case cases[] = {
        {"a b~c", "a%20b%7Ec"},
        {"\xE9", "%E9"},
        {"!'()*-._", "!'()*-._"},
        {"AZaz09", "AZaz09"},
        {std::string("\0\x1F\x7F\xFF", 4), "%00%1F%7F%FF"},
        {"/?&=+%", "%2F%3F%26%3D%2B%25"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(http::urlEncode(c.text), c.encoded) << c.text;
}

TEST(HttpUtils, UrlDecode) {
    struct Case {
        std::string text, decoded;
    };
    // Decoding is a single pass: in "%2B+" the escape yields a plus that is not turned into a
    // blank again, while the literal plus is. In "%4z" the number ends at the "z", which leaves
    // the value 4.
    const Case cases[] = {
        {"%41", "A"},    {"a+b", "a b"},
        {"%e9", "\xE9"}, {"ab%4", "ab%4"},               // fewer than two bytes after "%": kept
        {"ab%", "ab%"},  {"%zz", std::string(1, '\0')},  // two non-digits: strtol reads 0
        {"%4z", "\x04"}, {"%41%", "A%"},
        {"%2B+", "+ "},
    };
    for (const auto& c : cases) EXPECT_EQ(http::urlDecode(c.text), c.decoded) << c.text;
}

TEST(HttpUtils, UrlDecodeUndoesUrlEncodeForAnyBytes) {
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 64);
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int n = length(random);
        for (int i = 0; i < n; ++i) text += static_cast<char>(byte(random));
        // Appended in each round, so that even a text of length 0 carries a zero byte, 0x7F and
        // 0xFF through both directions.
        text += std::string("\x00\x7F\xFF", 3);
        EXPECT_EQ(http::urlDecode(http::urlEncode(text)), text);
    }
}

TEST(HttpUtils, ParseQuery) {
    typedef std::vector<std::pair<std::string, std::string>> Pairs;
    struct Case {
        const char* text;
        Pairs pairs;
    };
    // Outer blanks are trimmed before decoding, which is why the blank from "%20x" survives. Both
    // "&" and ";" separate pairs. A piece with two equals signs, such as "a=1=2", is dropped, but
    // an empty piece still yields an empty pair, so "" gives one pair and not none.
    const Case cases[] = {
        {"  a=1&b=%20x;c  ", {{"a", "1"}, {"b", " x"}, {"c", ""}}},
        {"a=1=2&b=2", {{"b", "2"}}},
        {"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
        {"n+1=a+b", {{"n 1", "a b"}}},
        {"", {{"", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(http::parseQuery(c.text), c.pairs) << c.text;
    EXPECT_TRUE(http::hasQuery("/a?b"));
    EXPECT_FALSE(http::hasQuery("/a#b"));
}

TEST(HttpUtils, BuildUrlResolvesDotSegments) {
    struct Case {
        const char* url;
        const char* built;
    };
    const Case cases[] = {
        {"x://h/a/./b/../c/", "x://h/a/c/"},
        {"/a/../b", "/b"},
        {"x://h/../y", "x://y"},
        {"x://h/a/.", "x://h/a"},
        {"x://h/a//b", "x://h/a//b"},
        {"a/b/../../c", "c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        http::buildUrl(url);
        EXPECT_EQ(url, c.built) << c.url;
    }
    // These climb above the first segment: "a/../../b" has one segment to remove but two "..". The
    // error is thrown as a plain std::string, which a handler for std::exception would not catch,
    // and the url passed in must come out unchanged.
    for (const char* bad : {"../a", "/../a", "x://..", "a/../../b"}) {
        std::string url = bad;
        try {
            http::buildUrl(url);
            ADD_FAILURE() << bad << " built as " << url;
        } catch (const std::string& error) {
            EXPECT_EQ(error, "Can't build Url");
            EXPECT_EQ(url, bad);
        }
    }
}

TEST(HttpUtils, EncodeNonAscii) {
    // Escaping works byte by byte on non-ASCII text, so the two bytes of the accented letter give
    // "%C3%A9" and the three of the euro sign "%E2%82%AC". Blanks and existing escapes stay, so
    // "%20" is not escaped twice.
    EXPECT_EQ(http::encodeNonAscii("/caf\xC3\xA9?q=\xE2\x82\xAC x"), "/caf%C3%A9?q=%E2%82%AC x");
    EXPECT_EQ(http::encodeNonAscii("plain ascii %20"), "plain ascii %20");
}

TEST(HttpUtils, HeaderReaders) {
    const HttpHeaders headers{{"LOCATION", "/next"},
                              {"Location", "/second"},
                              {"content-type", "text/html"},
                              {"Transfer-Encoding", "gzip, chunked"},
                              {"transfer-encoding", "CHUNKED"}};
    EXPECT_EQ(http::locationHeader(headers), "/next");
    EXPECT_EQ(http::contentType(headers), "text/html");
    // The true result comes from the second line, "CHUNKED", whatever its case. A value of "gzip,
    // chunked" does not count by itself, as the next check shows.
    EXPECT_TRUE(http::isChunked(headers));
    EXPECT_FALSE(http::isChunked(HttpHeaders{{"Transfer-Encoding", "gzip, chunked"}}));
    EXPECT_EQ(http::locationHeader(HttpHeaders{}), "");
    EXPECT_EQ(http::contentType(HttpHeaders{{"Content-Type2", "x"}}), "");
}

// A declared length is read as the response parser frames a body: a list of
// equal numbers is that number, anything else declares nothing usable.
TEST(HttpUtils, ContentLengthIsReadAsTheParserFramesIt) {
    typedef std::vector<std::string> Lines;
    // The number has meaning only where converts is true. The largest accepted value is
    // 18446744073709551615, the 64-bit maximum; one more overflows and is invalid, not wrapped to
    // 0.
    const struct {
        Lines lines;
        bool converts;
        std::uint64_t number;
    } cases[] = {
        {{"42"}, true, 42},
        {{"18446744073709551615"}, true, 18446744073709551615ull},
        {{"2000, 2000"}, true, 2000},
        {{"2000,2000,\t2000"}, true, 2000},
        {{" 42 "}, true, 42},
        {{"2000", "2000"}, true, 2000},
        {{"2000, 2000", "2000"}, true, 2000},
        {{"18446744073709551616"}, false, 0},
        {{"+42"}, false, 0},
        {{"-1"}, false, 0},
        {{"4a"}, false, 0},
        {{""}, false, 0},
        {{"2000, 2001"}, false, 0},
        {{"2000", "2001"}, false, 0},
        {{"2000,,2000"}, false, 0},
        {{", 2000"}, false, 0},
        {{"2000,"}, false, 0},
        {{"abc", "42"}, false, 0},
        {{"2000 2000"}, false, 0},
    };
    for (const auto& c : cases) {
        HttpHeaders headers;
        std::string shown;
        for (const std::string& line : c.lines) {
            headers.emplace_back("content-length", line);
            // The brackets let a failure message tell two lines of "2000" from one line holding
            // "2000, 2000".
            shown += "[" + line + "]";
        }
        const auto length = http::contentLength(headers);
        EXPECT_EQ(length.has_value(), c.converts) << shown;
        if (c.converts) {
            EXPECT_EQ(*length, c.number) << shown;
        }
        // With a fallback the result is a plain number, and an unusable length gives the fallback
        // just as a missing header does.
        EXPECT_EQ(http::contentLength(headers, 7), c.converts ? c.number : 7) << shown;
        // The state tells a missing header from an unusable one, which the fallback form cannot.
        const http::DeclaredLength declared = http::declaredContentLength(headers);
        EXPECT_EQ(declared.state,
                  c.converts ? http::DeclaredLength::valid : http::DeclaredLength::invalid)
            << shown;
    }
    EXPECT_EQ(http::declaredContentLength(HttpHeaders{{"X-Count", "3"}}).state,
              http::DeclaredLength::absent);
    EXPECT_EQ(http::contentLength(HttpHeaders{}, ~0ull), ~0ull);
    EXPECT_EQ(http::numericHeader(HttpHeaders{{"X-Count", "3"}}, "x-count"), 3u);
}

TEST(HttpUtils, ParseContentRange) {
    struct Case {
        const char* value;
        bool parsed;
        std::uint64_t first, last, total;
    };
    // Leading blanks and a missing blank after the unit are accepted, but the unit must be in
    // lower case. All three numbers are required, so a "*" in either place gives no range, and so
    // does a total beyond 64 bits.
    const Case cases[] = {
        {"bytes 0-99/1000", true, 0, 99, 1000},
        {"  bytes 5-5/6", true, 5, 5, 6},
        {"bytes0-1/2", true, 0, 1, 2},
        {"Bytes 0-99/1000", false, 0, 0, 0},
        {"bytes */1000", false, 0, 0, 0},
        {"bytes 0-99/*", false, 0, 0, 0},
        {"bytes 0-99/18446744073709551616", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto range = http::parseContentRange(HttpHeaders{{"content-range", c.value}});
        // This has to stop the test on a mismatch, because the fields are read through the
        // optional below and reading an empty one is undefined.
        ASSERT_EQ(range.has_value(), c.parsed) << c.value;
        if (!c.parsed) continue;
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, c.total);
    }
    // Only the first Content-Range header counts.
    EXPECT_FALSE(http::parseContentRange(
        HttpHeaders{{"Content-Range", "x"}, {"Content-Range", "bytes 0-1/2"}}));
    EXPECT_FALSE(http::parseContentRange(HttpHeaders{}));
}

TEST(HttpUtils, SetCookiesFromHeaders) {
    struct Case {
        const char* name;
        HttpHeaders headers;
        StringMap before;
        StringMap after;
    };
    // Within one header list the longest value of a name wins: "12345" replaces "1" and is not
    // displaced by the quoted empty value after it. A lone empty value removes the cookie held
    // before. Just the blank in front of the name is stripped, so " a = 1 ;" gives "a " and "1 ".
    const Case cases[] = {
        {"longest value stays",
         {{"Set-Cookie", "a=1;"}, {"set-cookie", "a=12345; Path=/"}, {"Set-Cookie", "a=\"\";"}},
         {},
         {{"a", "12345"}}},
        {"empty value clears",
         {{"Set-Cookie", "a=; Max-Age=0"}, {"Set-Cookie", "b=2; HttpOnly"}},
         {{"a", "old"}},
         {{"b", "2"}}},
        {"pair without attributes", {{"Set-Cookie", "a=1"}}, {}, {{"a", "1"}}},
        {"blanks around the equals sign", {{"Set-Cookie", " a = 1 ;"}}, {}, {{"a ", "1 "}}},
        {"no equals sign sets nothing", {{"Set-Cookie", "flag"}}, {{"x", "1"}}, {{"x", "1"}}},
        {"other headers ignored", {{"Cookie", "a=1;"}, {"Set-Cookie2", "b=1;"}}, {}, {}},
    };
    for (const auto& c : cases) {
        StringMap cookies = c.before;
        http::setCookiesFromHeaders(c.headers, cookies);
        EXPECT_EQ(cookies, c.after) << c.name;
        // cookiesFromHeaders takes no earlier cookies, so its result is comparable only for rows
        // that start with an empty map.
        if (c.before.empty()) {
            EXPECT_EQ(http::cookiesFromHeaders(c.headers), c.after) << c.name;
        }
    }
}

TEST(HttpUtils, CookiesFromText) {
    EXPECT_EQ(http::cookiesFromText("a=1; b=2; c=3"),
              (StringMap{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    // A later value of equal length replaces the earlier one, and a quoted empty value leaves no
    // cookie.
    EXPECT_EQ(http::cookiesFromText("a=1; b=\"\"; a=2;"), (StringMap{{"a", "2"}}));
    EXPECT_EQ(http::cookiesFromText(""), StringMap{});
}

TEST(HttpUtils, ResponseTests) {
    HttpSimpleResponse response;
    EXPECT_TRUE(http::isStatusOk(response));
    response.error = boost::system::error_code(200, http::detail::httpCategory());
    EXPECT_TRUE(http::isStatusOk(response));
    response.error = boost::system::error_code(404, http::detail::httpCategory());
    EXPECT_FALSE(http::isStatusOk(response));

    // The sweep covers the neighbours too, so 300, 304 and 305 are shown not to be redirects.
    for (int status = 100; status < 600; ++status) {
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        EXPECT_EQ(http::isRedirectStatus(status), redirect) << status;
    }
}

TEST(HttpUtils, StreamTruncatedInBothForms) {
    const auto& ssl = boost::asio::error::get_ssl_category();
    // OpenSSL packs library and reason into one number, and the error code carries that packed
    // number, so the bare reason would not compare equal.
    const int unexpected_eof =
        static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING));
    const int other_ssl = static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_WRONG_VERSION_NUMBER));
    EXPECT_TRUE(http::isStreamTruncated(boost::asio::ssl::error::stream_truncated));
    EXPECT_TRUE(http::isStreamTruncated(boost::system::error_code(unexpected_eof, ssl)));
    EXPECT_FALSE(http::isStreamTruncated(boost::system::error_code(other_ssl, ssl)));
    EXPECT_FALSE(http::isStreamTruncated(boost::asio::error::eof));
    // The same number in another category means something else, so value and category must both
    // match.
    EXPECT_FALSE(http::isStreamTruncated(
        boost::system::error_code(unexpected_eof, boost::system::system_category())));
}

TEST(HttpUtils, ResponseTexts) {
    HttpSimpleResponse response;
    response.url = "http://h/x";
    // The number 110 and its wording are those of Linux; on another platform the expected text
    // would differ.
    response.error = boost::system::error_code(ETIMEDOUT, boost::system::system_category());
    EXPECT_EQ(http::httpErrorText(response),
              "Request to 'http://h/x' failed with error: system:110 (Connection timed out).");

    // The HTTP part is added only once httpError is set, and it follows the transport error
    // instead of replacing it.
    response.httpError = boost::system::error_code(404, http::detail::httpCategory());
    EXPECT_EQ(http::httpErrorText(response),
              "Request to 'http://h/x' failed with error: system:110 (Connection timed out). "
              "http error: corvane.http:404 (Not Found)");

    EXPECT_EQ(http::headersText(response), "");
    response.headers = {{"A", "1"}, {"b", ""}};
    EXPECT_EQ(http::headersText(response), "A : 1\nb : \n");
    EXPECT_EQ(http::regexErrorMessage("(x", "bad"), "Regex '(x', bad");
}

TEST(HttpUtils, HideUrlPasswordForLogs) {
    // The user ends at the first colon and the password at the last "@" of the authority, so
    // "u:se:cr@et@h" hides all of "se:cr@et". An empty password is marked as hidden too, while a
    // user without a colon stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h:8080/p?q=1", "http://h:8080/p?q=1"},
        {"http://user@h/p", "http://user@h/p"},
        {"http://user:secret@h:81/p", "http://user:<hidden>@h:81/p"},
        {"https://u:se:cr@et@h", "https://u:<hidden>@h"},
        {"http://u:@h/", "http://u:<hidden>@h/"},
        // An "@" after the authority is not a user part.
        {"http://h/p@q:r", "http://h/p@q:r"},
        {"http://h?x=a:b@c", "http://h?x=a:b@c"},
        {"no scheme:a@b", "no scheme:a@b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(http::hideUrlPassword(c.first), c.second) << c.first;
}
