// Set-Cookie values and cookie texts read into string maps: the pairs the
// documented pattern finds, in one pass however the text is made, and
// answers whose Set-Cookie would stall a backtracking matcher end cleanly.
#include "RequestTestSupport.h"
#include "corvane/http/cookie_session.h"
#include "corvane/http/http_request.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/request_perform.h"
#include "corvane/http/requests_pool.h"

#include <gtest/gtest.h>
#include <boost/regex.hpp>

#include <future>
#include <random>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpHeaders;
using corvane::http::HttpSimpleResponse;
using corvane::http::StringMap;
using namespace corvane_test;

namespace {

// Goes through the header reader, which takes just the first pair of a Set-Cookie value, unlike
// cookiesFromText, which takes them all.
StringMap fromSetCookie(const std::string& value) {
    return corvane::http::cookiesFromHeaders({{"Set-Cookie", value}});
}

// The pairs that a search for the cookie pattern finds, match after match.
std::vector<std::pair<std::string, std::string>> patternPairs(const std::string& text) {
    // The name is everything up to the equals sign, semicolons and trailing blanks included: "a;
    // b=1" gives the name "a; b". Blanks before the value are skipped, those after it stay.
    // Static, as the pattern is needed for thousands of texts.
    static const boost::regex pattern("\\s*([^=]+)\\s*=\\s*([^;]*)(?:;|\\z)");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (boost::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        std::string value = (*it).str(2);
        // A value of just two quotes counts as empty.
        if (value == "\"\"") value.clear();
        pairs.emplace_back((*it).str(1), value);
    }
    return pairs;
}

// Goes through setMapValue so that repeated names and empty values end up as the library treats
// them; the pairs themselves still hold both.
StringMap mapOf(const std::vector<std::pair<std::string, std::string>>& pairs) {
    StringMap map;
    for (const auto& pair : pairs) corvane::http::setMapValue(map, pair);
    return map;
}

}  // namespace

TEST(CookieText, PairsAreThoseOfTheCookiePattern) {
    const struct {
        const char* text;
        // Only the first pair counts, even when it leaves nothing: a="" followed by b=2 gives an
        // empty map here, while the text map has b.
        StringMap setCookie;  // the first pair of a Set-Cookie value
        StringMap text_pairs;
    } cases[] = {
        {"a=1", {{"a", "1"}}, {{"a", "1"}}},
        {"  a = 1 ; Path=/", {{"a ", "1 "}}, {{"a ", "1 "}, {"Path", "/"}}},
        {"==a=1", {{"a", "1"}}, {{"a", "1"}}},
        {"  =x", {{" ", "x"}}, {{" ", "x"}}},
        {"a=\"\"; b=2", {}, {{"b", "2"}}},
        {"a; b=1", {{"a; b", "1"}}, {{"a; b", "1"}}},
        {"a=1;\tb=\t2\t;c", {{"a", "1"}}, {{"a", "1"}, {"b", "2\t"}}},
        {"no pair here", {}, {}},
        {"=", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromSetCookie(c.text), c.setCookie) << c.text;
        EXPECT_EQ(corvane::http::cookiesFromText(c.text), c.text_pairs) << c.text;
    }

    // Short texts of the characters that matter, against the pattern itself.
    std::mt19937 random(70);
    // Blanks, separators, the quote and two letters: nine characters, so that short texts often
    // hit the edge cases.
    const std::string alphabet = " \t\r\n=;\"ab";
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 11, short enough for the backtracking pattern to serve as the
        // reference.
        std::string text(random() % 12, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const auto pairs = patternPairs(text);
        EXPECT_EQ(corvane::http::cookiesFromText(text), mapOf(pairs)) << '"' << text << '"';
        // The first pair is picked before the map is built; picking from the finished map would
        // lose the order and any pair with an empty value.
        const StringMap first = pairs.empty() ? StringMap() : mapOf({pairs.front()});
        EXPECT_EQ(fromSetCookie(text), first) << '"' << text << '"';
    }
}

TEST(CookieText, LongRunsOfBlanksAreReadWhole) {
    // A backtracking matcher gives up on each of these (Boost raises its
    // complexity error); the pairs are still there to read.
    const std::string tabs(150, '\t');
    const std::string blanks(16000, ' ');
    // Without an equals sign there is no pair, however long the blanks are.
    EXPECT_EQ(fromSetCookie("x" + tabs + "y"), StringMap());
    EXPECT_EQ(fromSetCookie(tabs), StringMap());
    // The 16,000 blanks before the equals sign belong to the name, while those after it are
    // skipped.
    EXPECT_EQ(fromSetCookie("a" + blanks + "=" + blanks + "1"), StringMap({{"a" + blanks, "1"}}));
    EXPECT_EQ(corvane::http::cookiesFromText("x" + blanks + "y; b=2"),
              StringMap({{"x" + blanks + "y; b", "2"}}));
    EXPECT_EQ(corvane::http::cookiesFromText(blanks + "k=v;" + blanks), StringMap({{"k", "v"}}));
}

namespace {

// Answers every request with 200, "ok" and the Set-Cookie value of its
// path ("/tabs" or "/blanks").
class HostileCookiePeer {
public:
    // The blanks around the path match the request line, as in "GET /tabs HTTP/1.1". Any other
    // path gets the 300 blanks.
    static std::string value(const std::string& request) {
        if (request.find(" /tabs ") != std::string::npos) return "x" + std::string(150, '\t') + "y";
        return "x" + std::string(300, ' ') + "y";
    }

    HostileCookiePeer()
        : peer_([](boost::asio::ip::tcp::socket& socket, const std::string& request) {
              // The first Set-Cookie holds no pair; the second shows that reading goes on after
              // it. The length of 2 is that of "ok".
              const std::string answer = "HTTP/1.1 200 OK\r\nSet-Cookie: " + value(request) +
                                         "\r\nSet-Cookie: kept=1\r\nContent-Length: 2\r\n\r\nok";
              boost::system::error_code ec;
              // With the error code passed in, a client that hangs up early does not make the
              // write throw inside the peer.
              boost::asio::write(socket, boost::asio::buffer(answer), ec);
          }) {}

    std::string url(const std::string& path) const { return peer_.url(path); }

private:
    RawPeer peer_;
};

class HostileSetCookie : public ::testing::Test {
protected:
    HostileSetCookie() {
        // With a cookie session set, the requests run with cookie handling in place and not only
        // with the parsing of the response.
        context.setSession(corvane::http::createLockedCookieSession(corvane::http::cookie_store()));
    }

    void expectClean(const HttpSimpleResponse& response) {
        EXPECT_FALSE(response.error) << response.error.message();
        EXPECT_EQ(response.content, "ok");
        // The exact map shows both that the long value added nothing and that it did not stop the
        // next cookie from being read.
        EXPECT_EQ(response.cookies, StringMap({{"kept", "1"}}));
    }

    // Declared before the context, so it is built first and destroyed after it.
    HostileCookiePeer peer;
    HttpApplicationContext context{{}};
    const char* paths[2] = {"/tabs", "/blanks"};
};

}  // namespace

TEST_F(HostileSetCookie, SynchronousRequestEndsCleanly) {
    for (const char* path : paths) {
        auto request = corvane::http::HttpRequest::fromContext(context);
        EXPECT_TRUE(request.get(peer.url(path), false)) << path;
        expectClean(request.takeResponse());
    }
}

TEST_F(HostileSetCookie, PoolAndPerformerAnswer) {
    corvane::http::HttpRequestsPool pool(context, 2);
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // A new slot for each path, so element 0 is the answer to this request. The callback holds
        // it by reference, so the wait has to come before the end of the round.
        ResponseSlot pooled;
        pool.performRequest(
            requestOf(peer.url(path)), true,
            [&pooled](const HttpSimpleResponse& response) { pooled.set(response); });
        ASSERT_TRUE(pooled.wait());
        expectClean(pooled.at(0));

        ResponseSlot performed;
        // The performer is held in a local until its answer has been checked.
        auto performer = corvane::http::HttpRequestPerformImpl::create(context, {}, false);
        performer->perform(requestOf(peer.url(path)), [&performed](HttpSimpleResponse&& response) {
            performed.set(std::move(response));
        });
        ASSERT_TRUE(performed.wait());
        expectClean(performed.at(0));
    }
}
