/*
 * Feeds hand-made service answers to Auth and checks the requests it builds and the state it
 * keeps, with no server involved. Auth takes cookies, tokens and keys out of each answer and uses
 * them in the next request, so the order of calls matters: the home page answer goes to
 * createLoginPageRequest(), the login page answer to createLoginRequest(), and the login answer to
 * parseAuthResponse(). The result of that last call is 3 for signed in, 2 for a checkpoint, 1 for
 * a two-factor demand and 0 for a failure.
 */
#include "corvane/instagram/auth.h"

#include "FakePhotoService.h"
#include "TestAddresses.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_utils.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <string>
#include <vector>

using corvane::http::HttpHeaders;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using corvane::http::StringMap;
using namespace corvane::instagram;

namespace {

boost::system::error_code httpStatus(int status) {
    return boost::system::error_code(status, corvane::http::detail::httpCategory());
}

// Any status but 200 becomes the error of the response, while the content is kept, as the service
// explains its refusals in the body.
HttpSimpleResponse answer(const std::string& content, int status = 200, HttpHeaders headers = {}) {
    HttpSimpleResponse r;
    r.url = "https://www.photos.test/accounts/login/ajax/";
    if (status != 200) r.error = httpStatus(status);
    r.headers = std::move(headers);
    // Reads r.headers and not the parameter, which has been moved from by now.
    r.cookies = corvane::http::cookiesFromHeaders(r.headers);
    r.content = content;
    return r;
}

// Splits at the separators first and decodes afterwards, so an escaped separator stays inside its
// value: username=ann%2B1&identifier=id%26%3D gives ann+1 and id&=. When a name is repeated, the
// last value wins.
std::map<std::string, std::string> form(const HttpSimpleRequest& request) {
    std::map<std::string, std::string> fields;
    std::string::size_type start = 0;
    // The comparison includes the size itself, so empty content gives one field with empty name
    // and value. The loop ends because start moves past the size after the last item.
    while (start <= request.content.size()) {
        auto end = request.content.find('&', start);
        if (end == std::string::npos) end = request.content.size();
        const std::string item = request.content.substr(start, end - start);
        // For an item without an equals sign the position is npos, and adding 1 wraps it to 0; the
        // whole item is then both name and value.
        const auto equals = item.find('=');
        fields[corvane_test::formDecode(item.substr(0, equals))] =
            corvane_test::formDecode(item.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

// Keeps the order and any repetition, so a test can compare the exact sequence of headers.
std::vector<std::string> headerNames(const HttpSimpleRequest& request) {
    std::vector<std::string> names;
    for (const auto& header : request.headers) names.push_back(header.first);
    return names;
}

class AuthTest : public ::testing::Test {
protected:
    corvane_test::TestDomainAddresses domain;
    // GoogleTest builds a new fixture for each test, so each one has its own key pair. The public
    // half is published through homePage(), and the pair later opens the encrypted password.
    corvane_test::ServiceKeyPair keys = corvane_test::ServiceKeyPair::generate();

    // The page brings its CSRF token inside the HTML and only the mid as a cookie, so a token
    // found in Auth after this page was read from the page itself.
    HttpSimpleResponse homePage(int keyId = 7) const {
        HttpSimpleResponse page =
            answer(corvane_test::homePageHtml("tok1", "hash1", keyId, keys.publicKeyHex()), 200,
                   {{"Content-Type", "text/html"}, {"Set-Cookie", "mid=M1; Path=/; Secure"}});
        // Replaces the login address that answer() puts in each response.
        page.url = "https://www.photos.test/";
        return page;
    }
};

TEST_F(AuthTest, LoginAnswers) {
    struct Case {
        const char* name;
        std::string content;
        int status;
        HttpHeaders headers;
        int result;
        std::string sessionId, message, checkpointUrl;
        bool userNotFound;
    };
    // Without an error the result is 3 whatever the body says: authenticated may be false, or the
    // body may not be JSON at all. The session id is then taken from the answer, so without a
    // cookie it becomes empty. After an error the old one stays.
    const std::vector<Case> cases = {
        {"signed in",
         "{\"authenticated\":false,\"status\":\"ok\"}",
         200,
         {{"Set-Cookie", "sessionid=S1; Path=/; Secure"}},
         3,
         "S1",
         "",
         "",
         false},
        {"signed in without cookie", "{\"authenticated\":true}", 200, {}, 3, "", "", "", false},
        {"not JSON, no error", "<html>", 200, {}, 3, "", "", "", false},
        {"not JSON, error", "<html>", 500, {}, 0, "old", "", "", false},
        {"checkpoint",
         "{\"message\":\"Checkpoint_Required\",\"checkpoint_url\":\"/challenge/1/x/\"}",
         400,
         {},
         2,
         "old",
         "",
         "https://www.photos.test/challenge/1/x/",
         false},
        {"checkpoint without url",
         "{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"\"}",
         400,
         {},
         0,
         "old",
         "checkpoint_required",
         "",
         false},
        {"checkpoint elsewhere",
         "{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"https://evil.test/c/\"}",
         400,
         {},
         0,
         "old",
         "checkpoint_required",
         "",
         false},
        {"checkpoint in clear",
         "{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"http://www.photos.test/c/\"}",
         400,
         {},
         0,
         "old",
         "checkpoint_required",
         "",
         false},
        {"no such user",
         "{\"message\":\"bad\",\"user\":false}",
         400,
         {},
         0,
         "old",
         "bad",
         "",
         true},
        {"wrong password",
         "{\"message\":\"wrong\",\"user\":true}",
         400,
         {},
         0,
         "old",
         "wrong",
         "",
         false},
        {"no user member", "{\"message\":\"m\"}", 400, {}, 0, "old", "m", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a known session id, so that a kept id can be told from a cleared one.
        Auth auth("old");
        EXPECT_EQ(auth.parseAuthResponse(answer(c.content, c.status, c.headers)), c.result);
        EXPECT_EQ(auth.sessionId(), c.sessionId);
        // An accepted checkpoint leaves the message empty, whereas one with a missing or refused
        // address falls back to 0 and keeps its message. The mixed-case row shows that the
        // comparison ignores case.
        EXPECT_EQ(auth.message(), c.message);
        EXPECT_EQ(auth.checkpointUrl(), c.checkpointUrl);
        // Only a user member that is false means an unknown user; a missing member does not.
        EXPECT_EQ(auth.userNotFound(), c.userNotFound);
        EXPECT_FALSE(auth.twoFactorRequired());
    }
}

// A checkpoint address is accepted only when it leads over https to the service's own domain; an
// empty result means refusal.
TEST_F(AuthTest, CheckpointUrlForms) {
    // A missing scheme is filled in as https, and a bare path gets the www host. The refused rows
    // include hosts that merely begin with the service's name, a name placed before an @ sign,
    // where the real host is what follows it, and the right host with an explicit port.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://www.photos.test/challenge/", "https://www.photos.test/challenge/"},
        {"www.photos.test/challenge/", "https://www.photos.test/challenge/"},
        {"photos.test/challenge/", "https://photos.test/challenge/"},
        {"/challenge/", "https://www.photos.test/challenge/"},
        {"challenge/", "https://www.photos.test/challenge/"},
        {"http://www.photos.test/challenge/", ""},
        {"https://other.test/challenge/", ""},
        {"https://www.photos.test.other.test/", ""},
        {"www.photos.test.other.test/challenge/", ""},
        {"https://www.photos.test@other.test/", ""},
        {"https://www.photos.test:8443/challenge/", ""},
    };
    // Called without an Auth object: the outcome depends on the address and not on the state of a
    // login.
    for (const auto& c : cases)
        EXPECT_EQ(Auth::absoluteCheckpointUrl(c.first), c.second) << c.first;
}

TEST_F(AuthTest, TwoFactorDemandAndAnswers) {
    Auth auth;
    // The user name and the identifier contain characters with a meaning in form data, so a
    // missing escape would change the decoded fields below.
    const auto demand = answer(
        "{\"two_factor_required\":true,\"message\":\"code please\",\"two_factor_info\":{"
        "\"username\":\"ann+1\",\"obfuscated_phone_number\":\"** 12\","
        "\"two_factor_identifier\":\"id&=\"}}",
        400, {{"Set-Cookie", "csrftoken=T2; Path=/; Secure"}});
    ASSERT_EQ(auth.parseAuthResponse(demand), 1);
    EXPECT_TRUE(auth.twoFactorRequired());
    EXPECT_EQ(auth.twoFactorPhoneNumber(), "** 12");
    EXPECT_EQ(auth.message(), "code please");

    const auto request = auth.createTwoFactorRequest("12 34");
    EXPECT_EQ(request.url, "https://www.photos.test/accounts/login/ajax/two_factor/");
    // The token from the cookie of the demand has to go back twice, as a cookie and in the
    // X-CSRFtoken header.
    EXPECT_EQ(request.cookies, (StringMap{{"csrftoken", "T2"}}));
    EXPECT_EQ(form(request), (std::map<std::string, std::string>{{"username", "ann+1"},
                                                                 {"verificationCode", "12 34"},
                                                                 {"identifier", "id&="},
                                                                 {"queryParams", "{}"}}));
    EXPECT_EQ(corvane::http::headerValue(request.headers, "X-CSRFtoken"), "T2");
    // Building the code request does not use up the state; a resend can follow with the same name
    // and identifier.
    const auto resend = auth.createTwoFactorResendRequest();
    EXPECT_EQ(resend.url, "https://www.photos.test/accounts/send_two_factor_login_sms/");
    EXPECT_EQ(form(resend),
              (std::map<std::string, std::string>{{"username", "ann+1"}, {"identifier", "id&="}}));

    // A wrong code returns 0 but leaves the demand open, so that the user can try again.
    EXPECT_EQ(auth.processTwoFactorResponse(
                  answer("{\"status\":\"fail\",\"message\":\"wrong code\"}", 400)),
              0);
    EXPECT_EQ(auth.message(), "wrong code");
    // The answer says ok but came with an error, so it still fails. Its message is not taken over,
    // and the one from the attempt before must not linger either.
    EXPECT_EQ(auth.processTwoFactorResponse(answer("{\"status\":\"ok\",\"message\":\"x\"}", 400)),
              0);
    EXPECT_EQ(auth.message(), "");
    EXPECT_TRUE(auth.twoFactorRequired());

    // Here the missing error decides, as the body holds no status. The session id comes from the
    // cookie, and the two-factor state ends.
    EXPECT_EQ(auth.processTwoFactorResponse(
                  answer("{}", 200, {{"Set-Cookie", "sessionid=S2; Path=/; Secure"}})),
              3);
    EXPECT_EQ(auth.sessionId(), "S2");
    EXPECT_FALSE(auth.twoFactorRequired());
    // EXPECT_THROW sees only the type of the exception, so the inner handler compares the text and
    // throws it on.
    EXPECT_THROW(
        {
            try {
                auth.createTwoFactorResendRequest();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "createTwoFactorResendRequest: Invalid state");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(AuthTest, ChallengeBuildersCheckStateThenIndex) {
    // Turns the outcome of a call into text, so that the state error and the index error, both
    // runtime_error, can be told apart.
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    Auth auth;
    // Both the state and the index are invalid here. Getting the state message proves that the
    // state is checked first. The choice builder and the code builder report it with the same
    // text.
    EXPECT_EQ(message([&] { auth.createChallengeChoiceRequest(-1); }),
              "createChallengeCodeRequest: Invalid state");
    EXPECT_EQ(message([&] { auth.createChallengeCodeRequest("1"); }),
              "createChallengeCodeRequest: Invalid state");

    // Result 2 with an accepted address is what puts Auth in the state the builders ask for.
    ASSERT_EQ(
        auth.parseAuthResponse(answer(
            "{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"/challenge/9/\"}", 400)),
        2);
    HttpSimpleResponse page = answer(
        "<script>window._sharedData = {\"entry_data\":{\"Challenge\":[{\"extraData\":{"
        "\"content\":[{\"__typename\":\"GraphChallengePageForm\",\"fields\":[{\"values\":["
        "{\"label\":\"Phone\",\"value\":\"0\"},{\"label\":\"Email\",\"value\":\"1\"}]}]}]}}]}};"
        "</script>");
    // The choices come from the script data of the page and keep its order: Phone at index 0,
    // Email at index 1.
    auth.updateChallengeChoices(page);
    ASSERT_EQ(auth.challengeChoices().size(), 2u);
    // With two choices the valid indexes are 0 and 1, so -1 and 2 test both edges.
    EXPECT_EQ(message([&] { auth.createChallengeChoiceRequest(-1); }), "invalid index");
    EXPECT_EQ(message([&] { auth.createChallengeChoiceRequest(2); }), "invalid index");

    // Index 1 is the Email entry, whose own value is also 1.
    const auto choice = auth.createChallengeChoiceRequest(1);
    EXPECT_EQ(choice.url, "https://www.photos.test/challenge/9/");
    EXPECT_EQ(corvane::http::headerValue(choice.headers, "Referer"), choice.url);
    EXPECT_EQ(choice.content, "choice=1");
    // No answer so far has set a cookie and Auth began without a session, so there is nothing to
    // send.
    EXPECT_TRUE(choice.cookies.empty());
    // The ampersand and the equals sign are escaped, so the code cannot spill over into a second
    // form field.
    EXPECT_EQ(auth.createChallengeCodeRequest("12&a=b").content, "security_code=12%26a%3Db");

    // OK in capitals counts as success too.
    EXPECT_TRUE(auth.processChallengeSelectResponse(answer("{\"status\":\"OK\"}")));
    EXPECT_FALSE(auth.processChallengeSelectResponse(answer("{\"status\":\"fail\"}")));
    // A body that is not JSON throws here, unlike in parseAuthResponse(), which turns the same
    // body into a result.
    EXPECT_ANY_THROW(auth.processChallengeSelectResponse(answer("<html>")));
}

TEST_F(AuthTest, LoginPageAndLoginRequests) {
    Auth auth;
    const auto home = auth.createHomePageRequest("https://www.photos.test/x/");
    EXPECT_EQ(home.url, "https://www.photos.test/");
    // Guards the position size() - 2 below, which would wrap around with fewer than two headers.
    ASSERT_GE(home.headers.size(), 2u);
    EXPECT_EQ(home.headers[home.headers.size() - 2],
              (corvane::http::HttpHeader{"Upgrade-Insecure-Requests", "1"}));
    EXPECT_EQ(home.headers.back(),
              (corvane::http::HttpHeader{"Referer", "https://www.photos.test/x/"}));

    // This call does two jobs: it builds the next request and stores the token, the hash and the
    // key from the home page, which the lines below read back.
    const auto loginPage = auth.createLoginPageRequest(homePage(200));
    EXPECT_EQ(loginPage.url, "https://www.photos.test/accounts/login/?__a=1");
    EXPECT_EQ(loginPage.cookies, (StringMap{{"mid", "M1"}}));
    EXPECT_EQ(auth.csrfToken(), "tok1");
    EXPECT_EQ(auth.rolloutHash(), "hash1");
    EXPECT_EQ(auth.encryptionKeyId(), boost::optional<int>(200));
    EXPECT_EQ(auth.encryptionPublicKey(), keys.publicKey);

    // The cookie of the login page brings a newer token, and T3 must replace the tok1 read from
    // the home page.
    const auto login = auth.createLoginRequest(answer("{}", 200, {{"Set-Cookie", "csrftoken=T3"}}),
                                               "ann+b&c=d", "p a+s&s=w%rd");
    EXPECT_EQ(login.method, 4);
    EXPECT_EQ(login.url, "https://www.photos.test/accounts/login/ajax/");
    // Compares names and order together, so moving a header fails as well.
    EXPECT_EQ(headerNames(login),
              (std::vector<std::string>{"Referer", "Origin", "Content-Type", "Accept-Language",
                                        "Pragma", "Cache-Control", "X-CSRFtoken",
                                        "X-Requested-With", "X-Instagram-Ajax"}));
    EXPECT_EQ(corvane::http::headerValue(login.headers, "Referer"),
              "https://www.photos.test/accounts/login/");
    EXPECT_EQ(corvane::http::headerValue(login.headers, "Origin"), "https://www.photos.test");
    EXPECT_EQ(corvane::http::headerValue(login.headers, "X-CSRFtoken"), "T3");
    EXPECT_EQ(corvane::http::headerValue(login.headers, "X-Instagram-Ajax"), "hash1");

    const auto fields = form(login);
    EXPECT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields.at("username"), "ann+b&c=d");
    // With a published key the password goes out only encrypted; the plain field must be absent,
    // not empty.
    EXPECT_EQ(fields.count("password"), 0u);
    EXPECT_EQ(fields.at("queryParams"), "{\"source\":\"auth_switcher\"}");
    EXPECT_EQ(fields.at("optIntoOneTap"), "false");
    // Decrypts with the generated key pair, which shows that the password was really sealed for
    // the published key.
    const auto opened = corvane_test::openEncryptedPassword(fields.at("enc_password"), keys);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->password, "p a+s&s=w%rd");
    // The key id travels with the encrypted password and must be the published one.
    EXPECT_EQ(opened->keyId, 200);
    EXPECT_EQ(opened->version, "10");
}

TEST_F(AuthTest, PlainPasswordOnlyWithoutPublishedKey) {
    Auth plain;
    // A page without shared data leaves Auth with no key, no token and no hash.
    plain.createLoginPageRequest(answer("<html>no shared data</html>"));
    const auto login = plain.createLoginRequest(answer("{}"), "ann", "a+b");
    EXPECT_EQ(form(login).at("password"), "a+b");
    // The hash has a fallback value of 1, while the CSRF header is left out altogether when no
    // token is known.
    EXPECT_EQ(corvane::http::headerValue(login.headers, "X-Instagram-Ajax"), "1");
    EXPECT_FALSE(corvane::http::findHeader(login.headers, "X-CSRFtoken") != login.headers.end());

    // A key that cannot be used refuses the login instead of sending it plain.
    for (int keyId : {256, -1}) {
        // A new object per key id, so the refusal cannot depend on the round before.
        Auth auth;
        auth.createLoginPageRequest(homePage(keyId));
        // The id was stored, so it is the login that refuses and not the reading of the page. 256
        // and -1 lie just outside the range of one byte; the 200 used in the login test above lies
        // inside it.
        ASSERT_TRUE(auth.encryptionKeyId());
        EXPECT_THROW(auth.createLoginRequest(answer("{}"), "ann", "secret"), std::runtime_error)
            << keyId;
    }
    Auth shortKey;
    shortKey.createLoginPageRequest(
        answer(corvane_test::homePageHtml("t", "h", 1, std::string(62, 'a'))));
    // 62 hex digits decode to 31 bytes. A key of this length is stored all the same, and it is the
    // encryption that refuses it.
    ASSERT_EQ(shortKey.encryptionPublicKey().size(), 31u);
    EXPECT_THROW(shortKey.createLoginRequest(answer("{}"), "ann", "secret"), std::runtime_error);
}

TEST_F(AuthTest, PublicKeyUpdates) {
    const std::string good = keys.publicKeyHex();
    // Wraps the given text as the Encryption member of the page's shared data, one level down
    // under another name.
    const auto page = [](const std::string& encryption) {
        return answer("<script>window._sharedData = {\"x\":{\"Encryption\":" + encryption +
                      "}};</script>");
    };
    Auth auth;
    auth.updatePublicKey(
        page("{\"key_id\":\"5\",\"public_key\":\"" + good + "\",\"version\":\"9\"}"));
    ASSERT_EQ(auth.encryptionKeyId(), boost::optional<int>(5));
    EXPECT_EQ(auth.encryptionVersion(), "9");

    // In turn: an odd number of hex digits, a character that is not hex, an id that is not a
    // number, an id given as a JSON number instead of a string, and no object at all.
    for (const std::string bad :
         {"{\"key_id\":\"6\",\"public_key\":\"abc\"}", "{\"key_id\":\"6\",\"public_key\":\"0g\"}",
          "{\"key_id\":\"six\",\"public_key\":\"00\"}", "{\"key_id\":6,\"public_key\":\"00\"}",
          "null"}) {
        auth.updatePublicKey(page(bad));
        // Id and key change together or not at all: where the id 6 could be read, it must not be
        // stored beside the old key.
        EXPECT_EQ(auth.encryptionKeyId(), boost::optional<int>(5)) << bad;
        EXPECT_EQ(auth.encryptionPublicKey(), keys.publicKey) << bad;
    }
    // Reading a key checks only its form, so a negative id and a key of two bytes are accepted;
    // hex digits may be of either case.
    auth.updatePublicKey(page("{\"key_id\":\"-3\",\"public_key\":\"0aFf\"}"));
    EXPECT_EQ(auth.encryptionKeyId(), boost::optional<int>(-3));
    EXPECT_EQ(auth.encryptionPublicKey(), (std::vector<std::uint8_t>{0x0a, 0xff}));
    // A missing version clears the earlier 9 instead of keeping it, so it cannot be paired with
    // the new key.
    EXPECT_EQ(auth.encryptionVersion(), "");
}

TEST_F(AuthTest, UserPageAndLogout) {
    Auth auth("S9");
    auto home = homePage();
    // Besides building the request, this keeps the mid of the home page for the logout below.
    const auto userPage = auth.createUserPageRequest(home, "ann");
    EXPECT_EQ(userPage.url, "https://www.photos.test/ann/");
    EXPECT_EQ(userPage.cookies, (StringMap{{"sessionid", "S9"}, {"mid", "M1"}}));

    // The user page's own cookies, then the home page's mid.
    const auto logout = auth.createLogoutRequest(
        answer("{}", 200, {{"Set-Cookie", "mid=M2; Path=/"}, {"Set-Cookie", "csrftoken=T5"}}),
        "ann");
    EXPECT_EQ(logout.method, 4);
    EXPECT_EQ(logout.url, "https://www.photos.test/accounts/logout/");
    // For the logout the token goes in the body; the header list below has no X-CSRFtoken.
    EXPECT_EQ(logout.content, "csrfmiddlewaretoken=T5");
    // Both pages set a mid, and the M1 kept from the home page wins over M2.
    EXPECT_EQ(logout.cookies, (StringMap{{"sessionid", "S9"}, {"mid", "M1"}, {"csrftoken", "T5"}}));
    EXPECT_EQ(headerNames(logout),
              (std::vector<std::string>{"Accept-Language", "Accept", "Content-Type", "Pragma",
                                        "Cache-Control", "Referer"}));
    EXPECT_EQ(corvane::http::headerValue(logout.headers, "Referer"),
              "https://www.photos.test/ann/");

    // Without a mid of its own the user page's mid goes.
    Auth other("S9");
    // This answer sets no cookie, so no mid is kept from it.
    other.createUserPageRequest(answer("{}"), "ann");
    const auto second =
        other.createLogoutRequest(answer("{}", 200, {{"Set-Cookie", "mid=M2; Path=/"}}), "ann");
    EXPECT_EQ(second.cookies.at("mid"), "M2");
}

}  // namespace
