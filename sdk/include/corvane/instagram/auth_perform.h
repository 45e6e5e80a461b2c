// Signing in to the photo service's web site, as its own browser page does:
// a chain of asynchronous requests (home page, login page JSON, the login
// form with the encrypted password, then two-factor or checkpoint steps as
// the service demands) ending in a check of the session that reads the
// signed-in account from the home page. Also logout, the two-factor resend
// and the check of a stored session id.
//
// Every operation returns at once and reports later by calling its
// callback with the AuthPerform itself, on the asynchronous context's
// working pool; the caller then reads the outcome from the accessors. Only
// authTwoFactorResend outside a pending two-factor login reports on the
// caller's thread before it returns. When the context is gone or being
// disposed, a chain ends silently and its callback is never called.
//
// No lock of its own: the caller starts one operation at a time and waits
// for its report. Pending steps hold the object; release it before the
// context is destroyed. Log lines never hold a password, a code or a whole
// answer of the service.
#pragma once

#include "corvane/async_context.h"
#include "corvane/http/request.h"
#include "corvane/http/session_emulator.h"
#include "corvane/instagram/auth.h"
#include "corvane/instagram/records.h"
#include "corvane/line_log.h"

#include <boost/asio/system_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace instagram {

class AuthPerform : public boost::enable_shared_from_this<AuthPerform> {
public:
    typedef boost::function<void(boost::shared_ptr<AuthPerform>)> Callback;
    // True when a failed answer may be repeated.
    typedef boost::function<bool(const http::HttpSimpleResponse&)> RetryPredicate;

    // The context must be running; `log` may be empty.
    static boost::shared_ptr<AuthPerform> create(
        const boost::shared_ptr<AsyncContext>& context,
        const boost::shared_ptr<http::HttpSessionEmulator>& session,
        const boost::shared_ptr<Log>& log);

    AuthPerform(const AuthPerform&) = delete;
    AuthPerform& operator=(const AuthPerform&) = delete;

    // Signs in; `resetSession` starts afresh (new login state, session reset).
    void auth(const std::string& login, const std::string& password, bool resetSession,
              Callback callback);
    // Installs a stored session id and checks it.
    void authWithSession(const std::string& sessionId, bool resetSession, Callback callback);
    void authWithSession(const std::string& sessionId, Callback callback);
    // Checks the session id against the home page and reads the account.
    void checkAuth(Callback callback);
    void authTwoFactor(const std::string& code, Callback callback);
    void authTwoFactorResend(Callback callback);
    // Chooses a checkpoint method by its index in checkpointChoices().
    void checkpointSelect(int index, Callback callback);
    void checkpointConfirm(const std::string& code, Callback callback);
    void logout(Callback callback);

    // Requesters over the service session whose answers arrive on the
    // working pool. A failed answer other than a 404 is sent again after
    // the retry delay, up to `count` times, unless `predicate` says no.
    boost::shared_ptr<http::HttpRequestPerform> createHttpRequest(
        const boost::shared_ptr<AsyncContext>& context);
    boost::shared_ptr<http::HttpRequestPerform> createHttpRequest(
        const boost::shared_ptr<AsyncContext>& context, int count);
    boost::shared_ptr<http::HttpRequestPerform> createHttpRequest(
        const boost::shared_ptr<AsyncContext>& context, int count, const RetryPredicate& predicate);
    // The session check's predicate: at most six 400 or 403 answers are
    // repeated, an answer demanding a new login never.
    static RetryPredicate checkRetryPredicate();

    bool authState() const;
    bool isUserNotFound() const;
    bool isCheckpointRequired() const;
    bool isTwoFactorRequired() const;
    std::string twoFactorPhoneNumber() const;
    std::string errorMessage() const;
    std::string sessionId() const;
    http::StringMap sessionCookies() const;
    const UserDescription& userDescription() const;
    std::string username() const;
    boost::system::error_code lastError() const;
    std::string lastResponseContent() const;
    std::string lastErrorText() const;
    // The labels of the checkpoint's choices, in order.
    std::vector<std::string> checkpointChoices() const;

    // Marks the session authorized for that account.
    void setUsername(const std::string& name);
    void setSessionId(const std::string& id);
    void resetAuth();

    // The pause before a failed request is repeated (70 s) and the wait
    // before a login is repeated after a checkpoint code (5 s).
    void setRetryDelay(std::chrono::nanoseconds delay);
    void setReloginDelay(std::chrono::nanoseconds delay);

protected:
    AuthPerform(const boost::shared_ptr<AsyncContext>& context,
                const boost::shared_ptr<http::HttpSessionEmulator>& session,
                const boost::shared_ptr<Log>& log);

private:
    typedef http::HttpSimpleResponse Response;
    typedef boost::shared_ptr<http::HttpRequestPerform> Requester;

    void sendInitRequest(const std::string& login, const std::string& password, bool resetSession,
                         const Callback& callback);
    void processInitResponse(const Response& response, const Callback& callback);
    void processLoginPageResponse(const Response& response, const Callback& callback);
    void processAuthResponse(const Response& response, const Callback& callback);
    void loadCheckpointPage(const Callback& callback);
    void processCheckpointPage(const Response& response, const Callback& callback);
    void processCheckpointForm(const Response& response, const Callback& callback);
    void processCheckpointSelectResponse(const Response& response, const Callback& callback);
    void processCheckpointConfirmResponse(const Response& response, const Callback& callback);
    void processTwoFactorResponse(const Response& response, const Callback& callback);
    void processTwoFactorResendResponse(const Response& response, const Callback& callback);
    void processChekingResponse(const Response& response, const Callback& callback);
    void processLogoutInitResponse(const Response& response, const Requester& requester,
                                   const Callback& callback);
    void processLogoutUserPageResponse(const Response& response, const Requester& requester,
                                       const Callback& callback);
    void processLogoutResponse(const Response& response, const Callback& callback);

    // Sends through `requester`, which the pending answer holds; the answer
    // goes to `step` on the pool.
    void send(const Requester& requester, const http::HttpSimpleRequest& request,
              void (AuthPerform::*step)(const Response&, const Callback&),
              const Callback& callback);
    // Runs `build`; when it throws, logs `failure` with the error's text,
    // posts the report and returns false.
    bool buildOrReport(const char* failure, const std::function<void()>& build,
                       const boost::shared_ptr<AsyncContext>& context, const Callback& callback);
    void reportNow(const Callback& callback);
    void postReport(const boost::shared_ptr<AsyncContext>& context, const Callback& callback);
    void write(int level, const std::string& message) const;

    boost::weak_ptr<AsyncContext> context;
    boost::shared_ptr<http::HttpSessionEmulator> session;
    Auth auth_;
    UserDescription userDescription_;
    std::string username_;
    boost::system::error_code lastError_;
    std::string lastResponseContent_;
    std::string lastErrorText_;
    std::chrono::nanoseconds retryDelay = std::chrono::seconds(70);
    int retryCount = 10;
    boost::shared_ptr<Log> log;
    std::string login;
    std::string password;
    int loginRetryCount = 0;
    int maxLoginRetryCount = 2;
    std::string checkpointPageUrl;
    std::chrono::nanoseconds reloginDelay = std::chrono::seconds(5);
    boost::asio::system_timer reloginTimer;
};

}  // namespace instagram
}  // namespace corvane
