// Signing in through the import core against the local fake of the service.
#include "corvane/instagram2/picloom_core.h"

#include "../support/WaitBound.h"
#include "ServiceCoreFixture.h"
#include "corvane/http/crhttpcookie.h"
#include "corvane/instagram2/http_request_perform.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <tuple>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using App = i2::ApplicationContext;

namespace {

// The spaces and the tab at the ends are part of the password, so trimming it anywhere on the way
// makes the sign-in fail.
const char* const kPassword = "  pass word\t";
const char* const kSession = "SESSION1";
const char* const kCode = "424242";
const char* const kPicture = "https://cdn.photos.test/ann.jpg";

struct Report {
    App::AuthState state;
    std::string user;
    std::string detail;
    bool operator==(const Report& o) const {
        return std::tie(state, user, detail) == std::tie(o.state, o.user, o.detail);
    }
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{" << r.state << ", " << r.user << ", " << r.detail << "}";
}

// Collects the reports of one or more calls in the order they come. The callback holds a plain
// pointer to this object, which therefore has to outlive each operation it is passed to.
class Reports {
public:
    App::AuthCallback callback() {
        return [this](App::AuthState state, const std::string& user, const std::string& detail) {
            std::lock_guard<std::mutex> lock(mutex_);
            list_.push_back(Report{state, user, detail});
            changed_.notify_all();
        };
    }
    // The report number `n` (from 1), waited for up to the hang bound.
    Report wait(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, corvane_test::kRequestWaitBound,
                               [&] { return list_.size() >= n; })) {
            ADD_FAILURE() << "no report " << n;
            return Report{App::NotAuthenticated, "<none>", ""};
        }
        return list_[n - 1];
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return list_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> list_;
};

// Scripts the fake service for a whole sign-in. The login handler opens the encrypted password and
// answers with a session cookie or a demand for a code, and the code handler leads to the same
// cookie. The start page names the viewer only when that cookie is sent, so a report with "ann"
// and the picture shows that the session was stored and used.
class PicloomCoreAuth : public corvane_test::ServiceCoreFixture {
protected:
    void SetUp() override {
        ServiceCoreFixture::SetUp();
        service->handle("/", [](const FakeRequest& request) {
            if (request.cookies.count("sessionid") && request.cookies.at("sessionid") == kSession)
                return FakeResponse::html(
                    std::string("<script>window._sharedData = "
                                "{\"config\":{\"viewer\":{\"username\":\"ann\","
                                "\"id\":\"11\",\"profile_pic_url\":\"") +
                    kPicture + "\"}}};</script>");
            return FakeResponse::html(service->homePage("pagetoken", "hashA", 12))
                .cookie("csrftoken", "cookietoken");
        });
        service->handle("/accounts/login/", [](const FakeRequest& request) {
            if (request.target.find("__a=1") == std::string::npos)
                return FakeResponse::html("<html>login page</html>");
            return FakeResponse::json("{\"status\":\"ok\"}");
        });
        service->handle("/accounts/login/ajax/", [this](const FakeRequest& request) {
            // A missing field is passed on as an empty string, and a password that cannot be
            // opened is recorded as "<not opened>", so the test sees what arrived instead of an
            // exception in the handler.
            const auto opened = corvane_test::openEncryptedPassword(
                request.form.count("enc_password") ? request.form.at("enc_password") : "",
                service->keys());
            {
                std::lock_guard<std::mutex> lock(mutex);
                logins.push_back(request.form.count("username") ? request.form.at("username") : "");
                typed.push_back(opened ? opened->password : "<not opened>");
            }
            if (!opened || opened->password != kPassword)
                return FakeResponse::json("{\"message\":\"wrong\",\"user\":true}", 400);
            // The flag is read without the lock, so a test sets it before it starts the sign-in.
            return twoFactor ? twoFactorDemand("enter the code") : signedIn();
        });
        service->handle("/accounts/login/ajax/two_factor/", [](const FakeRequest& request) {
            return request.form.at("verificationCode") == kCode ? signedIn()
                                                                : twoFactorDemand("wrong code");
        });
    }

    // Static, like twoFactorDemand, because the two-factor handler captures nothing and still has
    // to call both.
    static FakeResponse signedIn() {
        return FakeResponse::json("{\"authenticated\":true,\"user\":true,\"status\":\"ok\"}")
            .cookie("sessionid", kSession, "Path=/; Secure; HttpOnly");
    }
    // The first demand and the answer to a wrong code differ only in the message. The client has
    // to know from its own step which of the two it got.
    static FakeResponse twoFactorDemand(const std::string& message) {
        return FakeResponse::json("{\"message\":\"" + message +
                                      "\",\"two_factor_required\":true,\"two_factor_info\":{"
                                      "\"username\":\"ann\",\"obfuscated_phone_number\":\"42\","
                                      "\"two_factor_identifier\":\"ID7\"},\"status\":\"fail\"}",
                                  400);
    }

    // Guards logins and typed, which the login handler fills while the test may read them.
    std::mutex mutex;
    std::vector<std::string> logins;
    std::vector<std::string> typed;
    bool twoFactor = false;
    Reports reports;
};

TEST_F(PicloomCoreAuth, SignsInWithTheLoginTrimmedAndThePasswordAsTyped) {
    core->performAuth(" \tann\r\n", kPassword, reports.callback());
    EXPECT_EQ(reports.wait(1), (Report{App::Authenticated, "ann", kPicture}));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Comparing the whole list also proves that the login was posted exactly once.
        EXPECT_EQ(logins, std::vector<std::string>{"ann"});
        EXPECT_EQ(typed, std::vector<std::string>{kPassword});
    }
    EXPECT_EQ(core->sessionId(), kSession);
    EXPECT_EQ(core->authToken()->userName(), "ann");
    EXPECT_EQ(core->authToken()->sessionData().at("sessionid"), kSession);
    // A sign-in without a second step must not write the line that the two-factor test looks for.
    EXPECT_EQ(logText().find("Auth: code:"), std::string::npos);

    // The same collector is used again, so this answer is report 2. No password is passed: the
    // stored session alone has to be enough.
    core->checkAuth(reports.callback());
    EXPECT_EQ(reports.wait(2), (Report{App::Authenticated, "ann", kPicture}));
}

TEST_F(PicloomCoreAuth, TwoFactorStepsReportTheirStatesAndLogNoSecret) {
    twoFactor = true;
    core->performAuth("ann", kPassword, reports.callback());
    const Report demand = reports.wait(1);
    EXPECT_EQ(demand.state, App::TwoFactorRequired);
    EXPECT_EQ(demand.detail, "");
    EXPECT_TRUE(core->isTwoFactorRequired());
    EXPECT_NE(logText().find("Auth: code:"), std::string::npos);

    // A wrong code never reports the two-factor state again.
    core->authTwoFactor("000000", reports.callback());
    EXPECT_EQ(reports.wait(2).state, App::NotAuthenticated);
    // The right code works after a wrong one without a new performAuth, so the pending two-factor
    // step must survive the failed try.
    core->authTwoFactor(kCode, reports.callback());
    EXPECT_EQ(reports.wait(3), (Report{App::Authenticated, "ann", kPicture}));

    // The log is read after the last report, when all three steps have run. The password is
    // searched for both as typed and without its outer blanks.
    const std::string text = logText();
    for (const std::string& secret : {std::string(kPassword), std::string("pass word"),
                                      std::string(kCode), std::string("000000")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
}

TEST_F(PicloomCoreAuth, WrongPasswordReportsNotAuthenticated) {
    // This is kPassword without its outer blanks, so the fake refuses it with status 400.
    core->performAuth("ann", "pass word", reports.callback());
    EXPECT_EQ(reports.wait(1), (Report{App::NotAuthenticated, "", ""}));
    // The quote after the word matches the end of the message in the service's answer, which must
    // not be copied into the log.
    EXPECT_EQ(logText().find("wrong\""), std::string::npos);
}

TEST_F(PicloomCoreAuth, SetSessionInstallsOneSecureSessionCookie) {
    // The second pass has to replace the cookie of the first. With both left in the store, found
    // would be 2. The loop ends on kSession because checkAuth below needs the id that the start
    // page accepts.
    for (const char* id : {"first", kSession}) {
        core->setSession(id);
        int found = 0;
        for (const auto& cookie : *core->cookieStore()) {
            if (cookie.name() != "sessionid") continue;
            ++found;
            EXPECT_EQ(cookie.value(), id);
            EXPECT_EQ(cookie.domain(), "photos.test");
            EXPECT_EQ(cookie.path(), "/");
            EXPECT_TRUE(cookie.secure());
            // Not persistent means a cookie without an expiry time, one that lasts for the session
            // only.
            EXPECT_FALSE(cookie.persistent());
        }
        EXPECT_EQ(found, 1);
    }
    core->checkAuth(reports.callback());
    EXPECT_EQ(reports.wait(1), (Report{App::Authenticated, "ann", kPicture}));
}

TEST_F(PicloomCoreAuth, ANewSessionSeenByAnImportRequestIsTakenOverAndReported) {
    Reports sessions;
    core->setSessionStateCallback(sessions.callback());
    // The page itself holds nothing about a sign-in; the new session arrives only as a cookie on
    // the answer to an ordinary request.
    service->handle("/explore/", [](const FakeRequest&) {
        return FakeResponse::html("<html></html>").cookie("sessionid", kSession);
    });
    std::promise<void> answered;
    corvane::http::HttpSimpleRequest request;
    request.url = "https://www.photos.test/explore/";
    i2::HttpRequestPerform::create(core, nullptr)
        ->perform(request,
                  [&answered](corvane::http::HttpSimpleResponse&&) { answered.set_value(); });
    // The promise is a local that the callback refers to, so the answer is awaited before the test
    // goes on.
    ASSERT_EQ(answered.get_future().wait_for(corvane_test::kRequestWaitBound),
              std::future_status::ready);
    // The name comes from the start page, not from this answer. Unlike a sign-in, the report
    // leaves the detail empty and carries no picture.
    EXPECT_EQ(sessions.wait(1), (Report{App::Authenticated, "ann", ""}));
    EXPECT_EQ(core->sessionId(), kSession);
    // The line gives the length of the session id, 8 for SESSION1, in place of the id.
    EXPECT_NE(logText().find("new session received, length: 8, state: 2, username: ann"),
              std::string::npos);
}

TEST_F(PicloomCoreAuth, ReportsDuringALogOutAreIgnored) {
    Reports relogins;
    core->setReloginRequiredCallback(relogins.callback());
    core->logOut();
    // Set before logOut returns, cleared when the sign-out has ended.
    core->onReloginRequired("during");
    core->onNewSessionReceived("during");
    // An empty id shows that the session "during" was not taken over while the sign-out was
    // running.
    EXPECT_EQ(core->sessionId(), "");
    // Nothing here tells when the sign-out has ended, so the call is repeated until one gets
    // through; the earlier ones are dropped.
    EXPECT_TRUE(corvane_test::eventually([&] {
        core->onReloginRequired("after");
        return relogins.count() > 0;
    }));
    EXPECT_EQ(relogins.wait(1), (Report{App::NotAuthenticated, "", ""}));
    // Both reasons would give the same report, so only the log can tell which of the calls was let
    // through.
    EXPECT_EQ(logText().find("relogin required, reason: during"), std::string::npos);
    EXPECT_NE(logText().find("relogin required, reason: after"), std::string::npos);
}

}  // namespace
