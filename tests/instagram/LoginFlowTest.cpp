// The login flow against the local fake of the service, over the
// asynchronous context and the session-bound performers.
#include "corvane/instagram/auth_perform.h"

#include "../support/Eventually.h"
#include "../support/ScratchFolder.h"
#include "FakePhotoService.h"
#include "TestAddresses.h"
#include "corvane/instagram/instagram_session.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using corvane::AsyncContext;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using namespace corvane::instagram;

namespace {

const char* const kUser = "ann";
// Holds characters that form encoding treats specially. If the plain text were encoded before
// being encrypted, the service would open something like "p%2Ba" and the comparison with this
// value would fail.
const char* const kPassword = "p+a&s=s w";
const char* const kSession = "SESSION1";
const char* const kIdentifier = "IDENT-77";

// Counts the reports of one flow and waits for them up to the hang bound.
class Reports {
public:
    // The callback keeps a bare pointer to this object, so a Reports has to outlive each flow step
    // that was given it.
    AuthPerform::Callback callback() {
        return [this](boost::shared_ptr<AuthPerform>) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    // The count adds up over the life of the object, so a test with three steps waits for 1, then
    // 2, then 3. The condition is tested before sleeping, so a report that came earlier is not
    // missed. The result is false when the bound passes first.
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, corvane_test::kRequestWaitBound,
                                 [&] { return count_ >= count; });
    }
    // waitFor proves only that at least so many reports came; a test that needs the exact number
    // compares this as well.
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class LoginFlow : public ::testing::Test {
protected:
    // Sends the context's traffic through the fake's proxy port and installs a service on which a
    // plain login and logout succeed. A test then changes only what it needs, by setting
    // loginAnswer or by handling a path again.
    LoginFlow() {
        context->getHttpContext().connectionSettings()->proxy.address = "127.0.0.1";
        context->getHttpContext().connectionSettings()->proxy.port =
            std::to_string(service.proxyPort());
        context->getHttpContext().connectionSettings()->proxy.enabled = true;
        // Short pauses keep the tests that repeat requests or logins quick. The test that needs a
        // long pause sets its own.
        flow->setRetryDelay(std::chrono::milliseconds(5));
        flow->setReloginDelay(std::chrono::milliseconds(20));

        service.handle("/", [this](const FakeRequest& request) {
            // The home page tells the flow whether a session is valid. With the expected cookie it
            // names the viewer; with a stale one, or none, it gives the signed-out page with the
            // tokens for a login.
            if (request.cookies.count("sessionid") && request.cookies.at("sessionid") == kSession)
                return FakeResponse::html(
                    "<script>window._sharedData = "
                    "{\"config\":{\"viewer\":{\"username\":\"ann\","
                    "\"id\":\"11\"}}};</script>");
            return FakeResponse::html(service.homePage("pagetoken", "hashA", 12))
                .cookie("csrftoken", "cookietoken")
                .cookie("mid", "M1");
        });
        service.handle("/accounts/login/", [](const FakeRequest& request) {
            if (request.target.find("__a=1") == std::string::npos)
                return FakeResponse::html("<html>login page</html>");
            return FakeResponse::json("{\"status\":\"ok\"}");
        });
        service.handle("/accounts/login/ajax/", [this](const FakeRequest& request) {
            // Opens the password with the service's own keys, so the tests compare what arrived
            // and not what was handed to the flow. A missing field is passed on as empty text,
            // because at() would throw.
            const auto opened = corvane_test::openEncryptedPassword(
                request.form.count("enc_password") ? request.form.at("enc_password") : "",
                service.keys());
            {
                std::lock_guard<std::mutex> lock(mutex);
                typed.push_back(opened ? opened->password : "<not opened>");
            }
            // A wrong password is refused before loginAnswer is called, so a test's own answer is
            // reached only when the password came through unchanged.
            if (!opened || opened->password != kPassword)
                return FakeResponse::json("{\"message\":\"wrong\",\"user\":true}", 400);
            return loginAnswer(request);
        });
        // These cookie values differ from those of the home page, which lets the logout test tell
        // which page a token came from.
        service.handle("/ann/", [](const FakeRequest&) {
            return FakeResponse::html("<html>ann</html>")
                .cookie("mid", "M2")
                .cookie("csrftoken", "usertoken");
        });
        service.handle("/accounts/logout/", [](const FakeRequest&) {
            // Max-Age=0 makes the client drop the session cookie, as a real logout does.
            return FakeResponse::json("{\"status\":\"ok\"}")
                .cookie("sessionid", "\"\"", "Path=/; Max-Age=0; Secure");
        });
    }

    // This body runs before any member is destroyed. The flow's callbacks point at reports, which
    // is declared last and so would be the first member to go; the flow and the context are
    // therefore shut down here, while it still exists.
    ~LoginFlow() override {
        flow.reset();
        context->dispose();
    }

    // The session cookie matters here as much as the body: the home page read after the login
    // recognises the account by it.
    static FakeResponse signedIn() {
        return FakeResponse::json("{\"authenticated\":true,\"user\":true,\"status\":\"ok\"}")
            .cookie("sessionid", kSession, "Path=/; Secure; HttpOnly");
    }

    // The demand comes with status 400, so the flow has to read the body of a failed answer. The
    // message varies so that a test can tell the first demand from the reply to a wrong code.
    static FakeResponse twoFactorDemand(const std::string& message) {
        return FakeResponse::json("{\"message\":\"" + message +
                                      "\",\"two_factor_required\":true,\"two_"
                                      "factor_info\":{\"username\":\"ann\","
                                      "\"obfuscated_phone_number\":\"** ** "
                                      "42\",\"two_factor_identifier\":\"" +
                                      kIdentifier + "\"},\"status\":\"fail\"}",
                                  400);
    }

    // The url goes into the answer as given, so it can be a path such as /challenge/1/ or a full
    // address.
    static FakeResponse checkpointDemand(const std::string& url) {
        return FakeResponse::json("{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"" +
                                      url + "\",\"lock\":false,\"status\":\"fail\"}",
                                  400);
    }

    // Reads the file anew on each call, so a test can poll it while the flow is still writing.
    std::string logText() const {
        std::ifstream file(folder.file("auth.log"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // No line holds a secret of the exchange.
    void expectLogWithout(const std::vector<std::string>& secrets) const {
        const std::string text = logText();
        // Each entry must be non-empty: find reports empty text at position 0, which would fail
        // the check for any log.
        for (const auto& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> list;
        for (const auto& request : service.requests()) list.push_back(request.path);
        return list;
    }

    // Members are built in this order and destroyed in reverse. The log needs the folder, and the
    // flow needs the context, the session and the log, so moving the flow above them would hand it
    // pointers not yet built.
    corvane_test::TestDomainAddresses domain;
    corvane_test::FakePhotoService service;
    corvane_test::ScratchFolder folder{"login-flow"};
    boost::shared_ptr<corvane::Log> log = boost::make_shared<corvane::Log>(
        boost::filesystem::path(folder.file("auth.log")).wstring());
    boost::shared_ptr<AsyncContext> context =
        boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler());
    // Guards typed and relogins, which are filled from callbacks. Take it before reading either
    // one in a test.
    std::mutex mutex;
    std::vector<std::string> typed;
    std::vector<std::string> relogins;
    boost::shared_ptr<InstagramSession> session =
        InstagramSession::create(std::make_shared<corvane::http::cookie_store>(),
                                 [this](const std::string& reason) {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     relogins.push_back(reason);
                                 },
                                 {}, {}, {});
    boost::shared_ptr<AuthPerform> flow = AuthPerform::create(context, session, log);
    // The login handler calls this member at each request, so an assignment made after
    // construction takes effect. The mutex does not cover it, so set it before a login starts and
    // not while one runs.
    std::function<FakeResponse(const FakeRequest&)> loginAnswer = [](const FakeRequest&) {
        return signedIn();
    };
    Reports reports;
};

TEST_F(LoginFlow, FreshLoginSignsInAndReadsTheAccount) {
    flow->auth(kUser, kPassword, true, reports.callback());
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_TRUE(flow->authState());
    EXPECT_EQ(flow->username(), "ann");
    EXPECT_EQ(flow->userDescription().username, "ann");
    EXPECT_EQ(flow->sessionId(), kSession);
    // The first home page supplies the tokens for the login. The second, read with the new session
    // cookie, supplies the account name.
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"/", "/accounts/login/", "/accounts/login/ajax/", "/"}));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(typed, std::vector<std::string>{kPassword});
    }
    const auto requests = service.requests();
    for (const auto& request : requests) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(request.header("X-IG-App-ID"), kWebApplicationId);
    }
    const auto& post = requests[2];
    EXPECT_EQ(post.header("X-Instagram-Ajax"), "hashA");
    // The page and its cookie carry different tokens, pagetoken and cookietoken; the header must
    // hold the cookie's one.
    EXPECT_EQ(post.header("x-csrftoken"), "cookietoken");
    EXPECT_EQ(requests[3].cookies.at("sessionid"), kSession);
    expectLogWithout({kPassword, "enc_password", "PWD_INSTAGRAM", "cookietoken", "pagetoken"});
}

TEST_F(LoginFlow, EmptyPasswordSendsNothing) {
    flow->auth(kUser, "", true, reports.callback());
    // The flow stops before its first request but still reports, so a caller waiting on the
    // callback is not left hanging.
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_FALSE(flow->authState());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_NE(logText().find("AuthPerform::auth: empty password"), std::string::npos);
}

TEST_F(LoginFlow, TwoFactorDemandWrongCodeThenRightCode) {
    loginAnswer = [](const FakeRequest&) { return twoFactorDemand("enter the code"); };
    service.handle("/accounts/login/ajax/two_factor/", [](const FakeRequest& request) {
        // The code must arrive with its space intact, together with the identifier from the first
        // demand, which the flow has to remember between the calls.
        if (request.form.at("verificationCode") != "123 456" ||
            request.form.at("identifier") != kIdentifier)
            return twoFactorDemand("wrong code");
        return signedIn();
    });
    flow->auth(kUser, kPassword, true, reports.callback());
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_FALSE(flow->authState());
    EXPECT_TRUE(flow->isTwoFactorRequired());
    EXPECT_EQ(flow->twoFactorPhoneNumber(), "** ** 42");

    flow->authTwoFactor("000000", reports.callback());
    ASSERT_TRUE(reports.waitFor(2));
    // A wrong code leaves the demand in force, so the next authTwoFactor call can go on without a
    // new login.
    EXPECT_TRUE(flow->isTwoFactorRequired());
    EXPECT_EQ(flow->errorMessage(), "wrong code");
    EXPECT_FALSE(flow->authState());

    flow->authTwoFactor("123 456", reports.callback());
    ASSERT_TRUE(reports.waitFor(3));
    EXPECT_TRUE(flow->authState());
    EXPECT_FALSE(flow->isTwoFactorRequired());
    EXPECT_EQ(flow->username(), "ann");
    expectLogWithout({kPassword, "123 456", "000000", kIdentifier});
}

TEST_F(LoginFlow, ResendOutsideTwoFactorReportsBeforeReturning) {
    // A plain bool and no wait are enough, because the callback has to run inside the call itself
    // when no code was demanded.
    bool reported = false;
    flow->authTwoFactorResend([&](boost::shared_ptr<AuthPerform>) { reported = true; });
    EXPECT_TRUE(reported);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(LoginFlow, CheckpointChoicesSelectionAndCodeWithoutSessionLogsInAgain) {
    std::atomic<int> logins{0};
    loginAnswer = [&](const FakeRequest&) {
        // Only the first login meets the checkpoint; the one that follows the accepted code signs
        // in.
        return ++logins == 1 ? checkpointDemand("/challenge/1/") : signedIn();
    };
    service.handle("/challenge/1/", [](const FakeRequest& request) {
        if (request.method == "GET")
            return FakeResponse::html(
                "<script>window._sharedData = "
                "{\"entry_data\":{\"Challenge\":[{\"challengeType\":"
                "\"SelectVerificationMethodForm\",\"extraData\":{\"content\":[{\"__"
                "typename\":"
                "\"GraphChallengePageForm\",\"fields\":[{\"values\":[{\"label\":"
                "\"Phone\","
                "\"value\":\"0\"},{\"label\":\"Email\",\"value\":\"1\"}]}]}]}}]}};</"
                "script>");
        if (request.form.count("choice")) return FakeResponse::json("{\"status\":\"ok\"}");
        // Without a session cookie the accepted code alone signs nobody in, which is what makes
        // the flow log in again.
        return FakeResponse::json("{\"status\":\"ok\"}");  // code accepted, no session cookie
    });
    flow->auth(kUser, kPassword, true, reports.callback());
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_TRUE(flow->isCheckpointRequired());
    EXPECT_EQ(flow->checkpointChoices(), (std::vector<std::string>{"Phone", "Email"}));

    // Taken after the first report, when the login has come to rest, so later differences count
    // only the checkpoint steps.
    const auto sentBefore = service.requests().size();
    // The two choices have indexes 0 and 1, so 2 is the first invalid one. It must give a report
    // and a log line but no request.
    flow->checkpointSelect(2, reports.callback());
    ASSERT_TRUE(reports.waitFor(2));
    EXPECT_EQ(service.requests().size(), sentBefore);
    EXPECT_NE(logText().find("AuthPerform::checkpointSelect: invalid index"), std::string::npos);

    flow->checkpointSelect(1, reports.callback());
    ASSERT_TRUE(reports.waitFor(3));
    const auto choice = service.requests().back();
    EXPECT_EQ(choice.path, "/challenge/1/");
    // Index 1 is "Email", and the form carries the value that the page gave for it, here also "1".
    EXPECT_EQ(choice.form.at("choice"), "1");

    flow->checkpointConfirm("654321", reports.callback());
    ASSERT_TRUE(reports.waitFor(4));
    EXPECT_TRUE(flow->authState());
    EXPECT_EQ(logins, 2);
    const auto requests = service.requests();
    // The 2 are the posts of the selection and of the code. The 4 are a whole login: home page,
    // login page, password post and home page again. The repeated login therefore begins at index
    // sentBefore + 2.
    EXPECT_EQ(requests.size(), sentBefore + 2 + 4);
    // The repeated login starts from the checkpoint page.
    const auto& again = requests[sentBefore + 2];
    EXPECT_EQ(again.path, "/");
    EXPECT_EQ(again.header("Referer"), "https://www.photos.test/challenge/1/");
    expectLogWithout({kPassword, "654321"});
    // The log gives the length of the code in place of its digits.
    EXPECT_NE(logText().find("code length: 6"), std::string::npos);
}

TEST_F(LoginFlow, CheckpointFallingBackToTheLoginPageRepeatsTwiceAtMost) {
    std::atomic<int> logins{0};
    loginAnswer = [&](const FakeRequest&) {
        ++logins;
        return checkpointDemand("/challenge/2/");
    };
    service.handle("/challenge/2/", [](const FakeRequest&) {
        FakeResponse back;
        back.status = 302;
        // The redirect leads from the checkpoint back to the login page, which the flow takes as a
        // reason to start the login over.
        back.headers.emplace_back("Location", "https://www.photos.test/accounts/login/");
        return back;
    });
    flow->auth(kUser, kPassword, true, reports.callback());
    ASSERT_TRUE(reports.waitFor(1));
    // The first login and two repeats make 3; the checkpoint after the third ends the flow with
    // the logged message.
    EXPECT_EQ(logins, 3);
    EXPECT_NE(logText().find("AuthPerform::auth: max login retry count reached"),
              std::string::npos);
    EXPECT_FALSE(flow->authState());
    // All the repeats belong to one auth call, so its callback must run once and not once per
    // login.
    EXPECT_EQ(reports.count(), 1);
}

TEST_F(LoginFlow, CheckpointOnAnotherHostOrInClearIsNotFollowed) {
    // Each address breaks one condition: the first has the right host but plain http, the second
    // has https but another host.
    for (const std::string url :
         {"http://www.photos.test/challenge/3/", "https://elsewhere.photos.example/challenge/3/"}) {
        SCOPED_TRACE(url);
        service.clearLog();
        // The url is captured by value because loginAnswer outlives this round's loop variable.
        loginAnswer = [url](const FakeRequest&) { return checkpointDemand(url); };
        // A new counter for each round, so that waiting for 1 cannot be met by the report of the
        // round before.
        Reports one;
        flow->auth(kUser, kPassword, true, one.callback());
        ASSERT_TRUE(one.waitFor(1));
        EXPECT_FALSE(flow->isCheckpointRequired());
        EXPECT_FALSE(flow->authState());
        EXPECT_EQ(flow->errorMessage(), "checkpoint_required");
        // The list ends at the password post, so the checkpoint address was not requested. The
        // tunnels are checked too, since a connection to another host would show there even
        // without a request.
        EXPECT_EQ(paths(),
                  (std::vector<std::string>{"/", "/accounts/login/", "/accounts/login/ajax/"}));
        for (const auto& tunnel : service.tunnels()) EXPECT_EQ(tunnel, "www.photos.test:443");
    }
}

TEST_F(LoginFlow, LogoutSendsThreeRequestsAndKeepsTheName) {
    flow->auth(kUser, kPassword, true, reports.callback());
    ASSERT_TRUE(reports.waitFor(1));
    ASSERT_TRUE(flow->authState());
    // Drops the login's requests, so that the paths below are those of the logout alone.
    service.clearLog();
    flow->logout(reports.callback());
    // The login already gave report 1, so the logout's is number 2.
    ASSERT_TRUE(reports.waitFor(2));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/", "/ann/", "/accounts/logout/"}));
    EXPECT_FALSE(flow->authState());
    EXPECT_EQ(flow->username(), "ann");
    const auto logout = service.requests().back();
    EXPECT_EQ(logout.method, "POST");
    // The account page's token and, as the signed-in home page set no mid,
    // the account page's own mid.
    EXPECT_EQ(logout.form.at("csrfmiddlewaretoken"), "usertoken");
    EXPECT_EQ(logout.cookies.at("mid"), "M2");
}

TEST_F(LoginFlow, StoredSessionIsChecked) {
    flow->authWithSession(kSession, reports.callback());
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_TRUE(flow->authState());
    flow->authWithSession("stale", reports.callback());
    ASSERT_TRUE(reports.waitFor(2));
    EXPECT_FALSE(flow->authState());
    // The signed-out page is a valid answer that denies the session, so the name read earlier is
    // cleared. A failed answer, as in the next test, keeps it.
    EXPECT_EQ(flow->username(), "");
}

TEST_F(LoginFlow, SessionCheckWithoutSessionOrWithAFailedAnswer) {
    // No session id: nothing is sent.
    flow->authWithSession("", reports.callback());
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_FALSE(flow->authState());
    EXPECT_TRUE(service.requests().empty());

    flow->authWithSession(kSession, reports.callback());
    ASSERT_TRUE(reports.waitFor(2));
    ASSERT_TRUE(flow->authState());

    // A failed check keeps the account it had read.
    service.handle("/", [](const FakeRequest&) { return FakeResponse::html("down", 500); });
    flow->checkAuth(reports.callback());
    ASSERT_TRUE(reports.waitFor(3));
    EXPECT_EQ(flow->lastError().value(), 500);
    EXPECT_TRUE(flow->authState());
    EXPECT_EQ(flow->username(), "ann");
    // The description is emptied by the failed check while the name stays, so code that needs the
    // name across failures has to read username().
    EXPECT_EQ(flow->userDescription().username, "");
}

// The retrying requester over the same fake.
class RetryingRequester : public LoginFlow {
protected:
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<corvane::http::HttpSimpleResponse> answers;
    };

    corvane::http::HttpSimpleResponse sendAndWait(
        const boost::shared_ptr<corvane::http::HttpRequestPerform>& requester,
        const std::string& path, const corvane::http::StringMap& cookies = {}) {
        corvane::http::HttpSimpleRequest request;
        request.url = "https://www.photos.test" + path;
        request.cookies = cookies;
        // Shared with the callback, so that an answer arriving after the wait has timed out still
        // finds a live object.
        auto outcome = std::make_shared<Outcome>();
        requester->perform(request, [outcome](corvane::http::HttpSimpleResponse&& answer) {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->answers.push_back(std::move(answer));
            outcome->done.notify_all();
        });
        std::unique_lock<std::mutex> lock(outcome->mutex);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one. After a timeout the test goes on with a default response.
        EXPECT_TRUE(outcome->done.wait_for(lock, corvane_test::kRequestWaitBound,
                                           [&] { return !outcome->answers.empty(); }));
        return outcome->answers.empty() ? corvane::http::HttpSimpleResponse()
                                        : outcome->answers.front();
    }

    // Answers `status` `failures` times, then 200.
    void flaky(const std::string& path, int failures, int status, const std::string& body = "{}") {
        // The handler's copies share this counter through the pointer. With 3 failures, calls 1 to
        // 3 get the bad status and call 4 gets 200.
        auto count = std::make_shared<std::atomic<int>>(0);
        service.handle(path, [=](const FakeRequest&) {
            return ++*count <= failures ? FakeResponse::json(body, status)
                                        : FakeResponse::json("{\"status\":\"ok\"}");
        });
    }
};

TEST_F(RetryingRequester, RepeatsFailuresUntilSuccessOrTheirLimit) {
    struct Case {
        const char* path;
        // Here count is the number of repeats allowed after the first send, so there are at most
        // count + 1 sends. A final status of 0 means success.
        int failures, status, count, sends, finalStatus;
    };
    // Three failures and a success make 4 sends. A 404 is not repeated, whatever the limit. A
    // limit of 0 allows the first send alone. Twenty failures outlast 10 repeats, so the 11th
    // send's 503 is the final answer.
    const std::vector<Case> cases = {
        {"/three/", 3, 500, 10, 4, 0},
        {"/missing/", 5, 404, 10, 1, 404},
        {"/once/", 5, 500, 0, 1, 500},
        {"/eleven/", 20, 503, 10, 11, 503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case has its own path, so neither the failure counter nor the request count carries
        // over from another case.
        flaky(c.path, c.failures, c.status);
        const auto answer = sendAndWait(flow->createHttpRequest(context, c.count), c.path);
        EXPECT_EQ(answer.error.value(), c.finalStatus);
        EXPECT_EQ(static_cast<int>(service.requests(c.path).size()), c.sends);
    }
}

TEST_F(RetryingRequester, SessionCheckRepeatsBadRequestsSixTimesAndLoginRequiredNever) {
    // A hundred failures are more than any limit here, so the number of sends shows when the
    // requester gave up and not when the service recovered.
    flaky("/bad/", 100, 400);
    flaky("/gone/", 100, 401, "{\"message\":\"login_required\",\"status\":\"fail\"}");
    // The requester may repeat 10 times, but the predicate stops it after 6 repeats: 1 + 6 = 7
    // sends.
    sendAndWait(flow->createHttpRequest(context, 10, AuthPerform::checkRetryPredicate()), "/bad/");
    EXPECT_EQ(service.requests("/bad/").size(), 7u);
    // The login_required message ends the repeats at once, since sending the same session again
    // cannot change the answer.
    sendAndWait(flow->createHttpRequest(context, 10, AuthPerform::checkRetryPredicate()), "/gone/");
    EXPECT_EQ(service.requests("/gone/").size(), 1u);
}

TEST_F(RetryingRequester, ContextDisposedDuringThePauseGivesNoCallback) {
    // A pause this long cannot run out during the test, so the context is disposed while the
    // requester is waiting to repeat.
    flow->setRetryDelay(std::chrono::seconds(60));
    flaky("/pause/", 100, 500);
    std::atomic<bool> called{false};
    corvane::http::HttpSimpleRequest request;
    request.url = "https://www.photos.test/pause/";
    flow->createHttpRequest(context)->perform(
        request, [&](corvane::http::HttpSimpleResponse&&) { called = true; });
    // The first failure is logged when the pause starts.
    ASSERT_TRUE(corvane_test::eventually([&] {
        return logText().find("request 'https://www.photos.test/pause/' error: 500") !=
               std::string::npos;
    }));
    // Same order as in the fixture's destructor, which runs both steps once more afterwards, so
    // both have to bear being repeated.
    flow.reset();
    context->dispose();
    EXPECT_FALSE(called);
    // One request shows that disposal cancelled the repeat and did not bring it forward.
    EXPECT_EQ(service.requests("/pause/").size(), 1u);
}

}  // namespace
