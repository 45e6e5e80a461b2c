/*
 * Tests a session object that carries state from HTTP responses to later requests: process() takes
 * tokens and cookies out of a response, and prepare() writes them into a request. The fixture
 * builds a fresh session with callbacks that record what was reported, so a test feeds it made-up
 * responses and then looks at a prepared request or at the recorded lists. Order matters within a
 * test, since a later response can replace or clear what an earlier one set.
 */
#include "corvane/instagram/instagram_session.h"

#include "TestAddresses.h"
#include "corvane/http/http_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::http::headerValue;
using corvane::http::HttpHeaders;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using namespace corvane::instagram;

namespace {

const char* const kWeb = "https://www.photos.test/";

// The cookies are parsed from r.headers and not from the parameter, which has been moved from by
// then, so that line must stay after the assignment. A Set-Cookie header is all a test has to
// supply.
HttpSimpleResponse response(const std::string& url, HttpHeaders headers,
                            const std::string& content = "") {
    HttpSimpleResponse r;
    r.url = url;
    r.headers = std::move(headers);
    r.content = content;
    r.cookies = corvane::http::cookiesFromHeaders(r.headers);
    return r;
}

HttpSimpleResponse htmlPage(const std::string& body) {
    return response(kWeb, {{"Content-Type", "text/html; charset=utf-8"}}, body);
}

HttpSimpleRequest request(const std::string& url, int method = 2) {
    HttpSimpleRequest r;
    r.url = url;
    r.method = method;
    return r;
}

// Google Test builds a new fixture for each test, so tokens and reports do not leak between tests.
// Members are initialised in the order declared: the store and the recording vectors must come
// before the session that uses them.
class InstagramSessionTest : public ::testing::Test {
protected:
    corvane_test::TestDomainAddresses domain;
    std::shared_ptr<corvane::http::cookie_store> store =
        std::make_shared<corvane::http::cookie_store>();
    std::vector<std::string> relogins, sessions, challenges;
    int statusOk = 0;
    boost::shared_ptr<InstagramSession> session = InstagramSession::create(
        store, [this](const std::string& r) { relogins.push_back(r); },
        [this](const std::string& s) { sessions.push_back(s); },
        [this](const std::string& c) { challenges.push_back(c); }, [this] { ++statusOk; });

    // Works on a copy, so the caller's request keeps its own headers; the rollout test prepares
    // one request twice and relies on that.
    HttpSimpleRequest prepared(HttpSimpleRequest r) {
        session->prepare(r);
        return r;
    }
};

TEST_F(InstagramSessionTest, RolloutHashComesFromHtmlOnlyAndGoesOnPostsOnly) {
    session->process(htmlPage("<script>{\"rollout_hash\":\"abc123\"}</script>"));
    // Because the JSON body comes second, reading it too would leave fromjson as the hash.
    session->process(
        response(kWeb, {{"Content-Type", "application/json"}}, "{\"rollout_hash\":\"fromjson\"}"));
    EXPECT_EQ(headerValue(prepared(request(kWeb, 4)).headers, "X-Instagram-Ajax"), "abc123");
    const auto get = prepared(request(kWeb, 2));
    EXPECT_TRUE(corvane::http::findHeader(get.headers, "X-Instagram-Ajax") == get.headers.end());

    // A builder's own value is replaced by the session's.
    auto own = request(kWeb, 4);
    // The lower-case name shows that the session finds the header to replace without regard to
    // case.
    own.headers = {{"x-instagram-ajax", "1"}};
    EXPECT_EQ(headerValue(prepared(own).headers, "X-Instagram-Ajax"), "abc123");

    // An HTML page without a hash empties it: the builder's value stays.
    session->process(htmlPage("<html>nothing</html>"));
    EXPECT_EQ(session->currentRolloutHash(), "");
    EXPECT_EQ(headerValue(prepared(own).headers, "X-Instagram-Ajax"), "1");
    EXPECT_EQ(headerValue(prepared(request(kWeb, 4)).headers, "X-Instagram-Ajax"), "");
}

// Unlike the rollout hash, the claim survives a response that carries an empty value. Before a
// claim has arrived, the header is sent as 0.
TEST_F(InstagramSessionTest, ClaimKeepsTheLastNonEmptyValue) {
    EXPECT_EQ(headerValue(prepared(request(kWeb)).headers, "x-ig-www-claim"), "0");
    session->process(response(kWeb, {{"x-ig-set-www-claim", "hmac.AR1"}}));
    session->process(response(kWeb, {{"X-IG-Set-WWW-Claim", ""}}));
    EXPECT_EQ(headerValue(prepared(request(kWeb)).headers, "x-ig-www-claim"), "hmac.AR1");
}

TEST_F(InstagramSessionTest, ServiceHeadersByHost) {
    struct Case {
        std::string url;
        HttpHeaders given;
        std::string requestedWith, appId, claim;
    };
    // notphotos.test ends in the same letters as the service's domain, so a plain suffix
    // comparison would wrongly match it. On the API host a builder's app id 936 survives, but it
    // is replaced once the request already has an X-Requested-With header, whose own value is
    // kept. Text that is no URL must pass through without an exception.
    const std::vector<Case> cases = {
        {"https://www.photos.test/x/", {}, "XMLHttpRequest", kWebApplicationId, "0"},
        {"https://WWW.Photos.TEST/", {}, "XMLHttpRequest", kWebApplicationId, "0"},
        {"https://photos.test/", {}, "XMLHttpRequest", kWebApplicationId, "0"},
        // The API host gets no X-Requested-With and keeps its own app id.
        {"https://i.photos.test/api/", {}, "", kWebApplicationId, "0"},
        {"https://i.photos.test/api/", {{"X-IG-App-ID", "936"}}, "", "936", "0"},
        {"https://i.photos.test/api/",
         {{"X-IG-App-ID", "936"}, {"x-requested-with", "xmlhttprequest"}},
         "xmlhttprequest",
         kWebApplicationId,
         "0"},
        // Other hosts and photo uploads get nothing.
        {"https://www.example.test/", {}, "", "", ""},
        {"https://notphotos.test/", {}, "", "", ""},
        {"https://www.photos.test/rupload_igphoto/1", {}, "", "", ""},
        {"not a url", {}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = request(c.url, 4);
        r.headers = c.given;
        r = prepared(r);
        EXPECT_EQ(headerValue(r.headers, "X-Requested-With"), c.requestedWith);
        EXPECT_EQ(headerValue(r.headers, "X-IG-App-ID"), c.appId);
        EXPECT_EQ(headerValue(r.headers, "x-ig-www-claim"), c.claim);
    }
}

// The cookie's token wins over the one already on the request, and the header is replaced in
// place: it stays first and keeps its spelling.
TEST_F(InstagramSessionTest, CsrfCookieReplacesTheBuildersToken) {
    session->process(response(kWeb, {{"Set-Cookie", "csrftoken=fromcookie; Path=/; Secure"}}));
    auto r = request(kWeb, 4);
    r.headers = {{"X-CSRFtoken", "frompage"}};
    r = prepared(r);
    EXPECT_EQ(r.cookies.at("csrftoken"), "fromcookie");
    ASSERT_EQ(r.headers.front().first, "X-CSRFtoken");
    EXPECT_EQ(r.headers.front().second, "fromcookie");
}

TEST_F(InstagramSessionTest, NewSessionIdsAreReported) {
    session->process(response(kWeb, {{"Set-Cookie", "sessionid=\"\"; Path=/"}}));
    session->process(response(kWeb, {{"Set-Cookie", "other=1; Path=/"}}));
    EXPECT_TRUE(sessions.empty());
    session->process(response(kWeb, {{"Set-Cookie", "sessionid=S1; Path=/; Secure"}}));
    EXPECT_EQ(sessions, std::vector<std::string>{"S1"});
}

TEST_F(InstagramSessionTest, LoginRedirectIsRefusedAndReported) {
    const HttpHeaders redirect = {
        {"Location", "https://www.Photos.test/accounts/login/?next=/graphql/"}};
    // What is refused is a login address whose next parameter leads to /graphql/, whatever the
    // case of the host. The bare login address and a response without a Location are let through.
    EXPECT_FALSE(session->redirectAllowed(redirect));
    EXPECT_TRUE(
        session->redirectAllowed({{"Location", "https://www.photos.test/accounts/login/"}}));
    EXPECT_TRUE(session->redirectAllowed({}));
    // The refusal above reported nothing; the single entry comes from process(), and its URL is
    // that of the response, not the redirect target.
    session->process(response("https://www.photos.test/graphql/?q=1", redirect));
    EXPECT_EQ(relogins,
              std::vector<std::string>{
                  "login redirection detected, url = https://www.photos.test/graphql/?q=1"});
}

// A reset needs both the service's host and an expired sessionid. The first response has the wrong
// host, the second a cookie with 60 seconds left. The third expires by date instead of Max-Age and
// sits in the second Set-Cookie header, so a reader that stopped at the first would miss it.
TEST_F(InstagramSessionTest, ExpiredSessionCookieFromTheServiceIsAReset) {
    const std::string expired = "sessionid=\"\"; Path=/; Max-Age=0; Secure";
    session->process(response("https://www.example.test/", {{"Set-Cookie", expired}}));
    session->process(response(kWeb, {{"Set-Cookie", "sessionid=live; Max-Age=60; Secure"}}));
    EXPECT_TRUE(relogins.empty());
    session->process(
        response("https://www.photos.test/p/",
                 {{"set-cookie", "a=b"},
                  {"Set-Cookie", "SessionId=x; expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/"}}));
    EXPECT_EQ(relogins, std::vector<std::string>{
                            "instagram reset session, url = https://www.photos.test/p/"});
}

TEST_F(InstagramSessionTest, ChallengeAndStatusOkAreReported) {
    session->process(
        htmlPage("<script>window._sharedData = {\"entry_data\":{\"Challenge\":[{\"challengeType\":"
                 "\"SelectVerificationMethodForm\"}]}};</script>"));
    EXPECT_EQ(challenges, std::vector<std::string>{"SelectVerificationMethodForm"});
    // Neither a failing status nor a body that is not JSON may count or throw.
    session->process(response(kWeb, {}, "{\"status\":\"fail\"}"));
    session->process(response(kWeb, {}, "not json"));
    EXPECT_EQ(statusOk, 0);
    session->process(response(kWeb, {}, "{\"status\":\"OK\"}"));
    EXPECT_EQ(statusOk, 1);
}

TEST_F(InstagramSessionTest, ResetForgetsTokensAndCookiesButKeepsHandlers) {
    session->process(htmlPage("{\"rollout_hash\":\"h\"}"));
    session->process(response(
        kWeb, {{"Set-Cookie", "sessionid=S1; Path=/; Secure"}, {"x-ig-set-www-claim", "c1"}}));
    session->resetSession();
    const auto r = prepared(request(kWeb, 4));
    EXPECT_TRUE(r.cookies.empty());
    EXPECT_EQ(headerValue(r.headers, "x-ig-www-claim"), "0");
    EXPECT_EQ(headerValue(r.headers, "X-Instagram-Ajax"), "");
    // S2 arriving in the same vector shows that the callback outlived the reset.
    session->process(response(kWeb, {{"Set-Cookie", "sessionid=S2; Path=/; Secure"}}));
    EXPECT_EQ(sessions, (std::vector<std::string>{"S1", "S2"}));
}

TEST_F(InstagramSessionTest, CloneKeepsTokensAndHandlersButSharesNoCookies) {
    session->process(htmlPage("{\"rollout_hash\":\"h1\"}"));
    session->process(
        response(kWeb, {{"x-ig-set-www-claim", "c1"}, {"Set-Cookie", "mid=M; Path=/; Secure"}}));
    // The clone takes the cookies of this moment: mid is in it, while late goes to the original
    // alone and the sessionid below to the copy alone.
    auto copy = session->clone();
    session->process(response(kWeb, {{"Set-Cookie", "late=1; Path=/; Secure"}}));
    copy->process(response(kWeb, {{"Set-Cookie", "sessionid=C; Path=/; Secure"}}));

    HttpSimpleRequest r = request(kWeb, 4);
    copy->prepare(r);
    EXPECT_EQ(r.cookies.count("mid"), 1u);
    EXPECT_EQ(r.cookies.count("late"), 0u);
    EXPECT_EQ(headerValue(r.headers, "X-Instagram-Ajax"), "h1");
    EXPECT_EQ(headerValue(r.headers, "x-ig-www-claim"), "c1");
    EXPECT_EQ(prepared(request(kWeb)).cookies.count("sessionid"), 0u);
    EXPECT_EQ(sessions, std::vector<std::string>{"C"});
}

TEST_F(InstagramSessionTest, HeaderOnlyPreparationIsAGetWithCookiesOnly) {
    session->process(htmlPage("{\"rollout_hash\":\"h1\"}"));
    session->process(response(kWeb, {{"Set-Cookie", "csrftoken=T; Path=/; Secure"}}));
    HttpHeaders headers;
    session->prepareHeaders(kWeb, headers);
    // One header in total: no claim, app id, rollout hash or CSRF header is added. The cookie goes
    // out without its Path and Secure attributes.
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headerValue(headers, "Cookie"), "csrftoken=T");
}

// A match ignores case, keeps the spelling already there and changes the first entry only, so
// X-NAME stays 3. The whole name must match, so X-Nam is appended.
TEST(SetHeader, ReplacesTheFirstOfTheNameOrAppends) {
    HttpHeaders headers = {{"A", "1"}, {"x-name", "2"}, {"X-NAME", "3"}};
    setHeader(headers, "X-Name", "new");
    setHeader(headers, "X-Nam", "short");
    EXPECT_EQ(headers,
              (HttpHeaders{{"A", "1"}, {"x-name", "new"}, {"X-NAME", "3"}, {"X-Nam", "short"}}));
}

}  // namespace
