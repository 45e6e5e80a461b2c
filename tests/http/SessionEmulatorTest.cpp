/*
 * Checks how a session emulator's header functions map plain header lists onto the requests and
 * responses its hooks work with. A fake emulator adds fixed cookies in prepareRequest and keeps a
 * copy of whatever its hooks receive. The tests call it from outside, then compare the headers
 * that came back and the recorded copies with what is expected.
 */
#include "corvane/http/session_emulator.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace {

using namespace corvane::http;

// Yields a fixed set of cookies and records what it is asked.
class FixedCookies : public HttpSessionEmulator {
public:
    explicit FixedCookies(StringMap yielded) : cookies(std::move(yielded)) {}

    boost::shared_ptr<HttpSessionEmulator> clone() override {
        // The copy takes the cookies only; its records start empty.
        return boost::make_shared<FixedCookies>(cookies);
    }

    StringMap cookies;
    std::vector<HttpSimpleRequest> requests;
    std::vector<HttpSimpleResponse> responses;

protected:
    void processResponse(const HttpSimpleResponse& response) override {
        responses.push_back(response);
    }
    void prepareRequest(HttpSimpleRequest& request) override {
        // Recorded before the changes below, so the tests see the request as it was handed in.
        requests.push_back(request);
        insertMapValues(request.cookies, cookies);
        // Nothing but the cookies may reach the caller's header list.
        request.headers.emplace_back("X-Extra", "1");
        request.method = 4;
    }
    void reset() override {}
};

TEST(SessionEmulator, PrepareHeadersAddsCookiesOnly) {
    struct Case {
        HttpHeaders given;
        StringMap yielded;
        HttpHeaders expected;
    };
    // An existing cookie header is found whatever its case and extended under its own spelling:
    // `cookie` a=1 with b=2 yields `cookie` a=1; b=2. Without one, a Cookie header is appended,
    // and with no cookies at all none is added.
    const std::vector<Case> cases = {
        {{{"cookie", "a=1"}}, {{"b", "2"}}, {{"cookie", "a=1; b=2"}}},
        {{{"Accept", "x"}}, {{"b", "2"}}, {{"Accept", "x"}, {"Cookie", "b=2"}}},
        {{{"Accept", "x"}, {"COOKIE", "a=1"}}, {}, {{"Accept", "x"}, {"COOKIE", "a=1"}}},
        {{}, {}, {}},
    };
    for (const Case& k : cases) {
        FixedCookies emulator(k.yielded);
        HttpHeaders headers = k.given;
        emulator.prepareHeaders("http://a.b.c/p", headers);
        EXPECT_EQ(headers, k.expected);
        ASSERT_EQ(emulator.requests.size(), 1u);
        const HttpSimpleRequest& seen = emulator.requests.front();
        EXPECT_EQ(seen.url, "http://a.b.c/p");
        EXPECT_EQ(seen.method, 2);
        EXPECT_EQ(seen.version, 11);
        EXPECT_TRUE(seen.headers.empty()) << "the caller's list is not shown to the emulator";
    }
}

TEST(SessionEmulator, ResponseHeadersBecomeASuccessfulResponse) {
    FixedCookies emulator({});
    const HttpHeaders headers = {{"Set-Cookie", "a=1"}};
    emulator.processHeaders("http://a.b.c/", headers);
    ASSERT_EQ(emulator.responses.size(), 1u);
    const HttpSimpleResponse& seen = emulator.responses.front();
    EXPECT_EQ(seen.url, "http://a.b.c/");
    EXPECT_EQ(seen.headers, headers);
    EXPECT_FALSE(seen.error);
    EXPECT_FALSE(seen.httpError);
    EXPECT_TRUE(seen.cookies.empty());
    EXPECT_TRUE(seen.content.empty());
}

TEST(SessionEmulator, FreeHelpers) {
    const HttpHeaders headers = {{"Cookie", "a=1"}};
    const boost::shared_ptr<HttpSessionEmulator> none;
    // With a null session the headers come back unchanged.
    EXPECT_EQ(withSessionHeaders(none, "http://a.b.c/", headers), headers);
    processSessionHeaders(none, "http://a.b.c/", headers);  // nothing to call

    auto session = boost::make_shared<FixedCookies>(StringMap{{"b", "2"}});
    EXPECT_EQ(withSessionHeaders(session, "http://a.b.c/", headers),
              (HttpHeaders{{"Cookie", "a=1; b=2"}}));
    processSessionHeaders(session, "http://a.b.c/", headers);
    EXPECT_EQ(session->responses.size(), 1u);

    // The result is what prepareRequest put into the request's cookies for that url, as the record
    // checked next confirms.
    EXPECT_EQ(cookiesForUrl(*session, "http://x.y/"), (StringMap{{"b", "2"}}));
    EXPECT_EQ(session->requests.back().url, "http://x.y/");
    // The fake does not override this, so the base class's answer is being checked.
    EXPECT_TRUE(session->redirectAllowed({}));
}

}  // namespace
