/*
 * Runs login, checkpoint, two-factor, session check and logout as chains of asynchronous requests:
 * a step takes a request from auth_, sends it and hands the answer to the next step, until the
 * caller's callback is run. The callback gets just this object, so results are read through the
 * accessors. Login chains end in checkAuth, which loads the front page with the session cookie and
 * looks for a username, unless they stop to let the user answer a checkpoint or two-factor demand.
 * Where a step needs the context it locks a weak pointer, and ends without a report when the
 * context is gone.
 */
#include "corvane/instagram/auth_perform.h"

#include "corvane/http/async_request_perform.h"
#include "corvane/http/headers.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/user_parsers.h"
#include "corvane/make_shared_helper.h"
#include "corvane/utils.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <exception>
#include <memory>

namespace corvane {
namespace instagram {

namespace {

const char* const kChannel = "AuthPerform";

// "<category>:<value>"
std::string errorName(const boost::system::error_code& error) {
    return std::string(error.category().name()) + ":" + std::to_string(error.value());
}

// What the log says of an answer: never its content, which may carry
// tokens and identifiers.
std::string contentSize(const http::HttpSimpleResponse& response) {
    return std::to_string(response.content.size()) + " bytes";
}

// Sends a request through a fresh inner performer and repeats failed
// answers after a pause; only the last answer is handed on. One request at
// a time; answers, pauses and repeats run on the context's working pool.
class AsyncHttpRequestRetry : public http::HttpRequestPerform,
                              public boost::enable_shared_from_this<AsyncHttpRequestRetry> {
public:
    typedef boost::function<boost::shared_ptr<http::HttpRequestPerform>(
        const boost::shared_ptr<AsyncContext>&)>
        PerformerFactory;

    // Each attempt gets its own performer from the factory. The handler holds this requester and
    // copies of the request and completion, so all of them last until the answer and can be used
    // for a repeat. Without a factory, a context or a performer the request ends here and the
    // completion is not called.
    void perform(const http::HttpSimpleRequest& request, const Completion& completion) override {
        if (!performerFactory) return;
        const auto strong = context.lock();
        if (!strong) return;
        const auto performer = performerFactory(strong);
        if (!performer) return;
        auto self = shared_from_this();
        performer->perform(request, [self, request, completion](http::HttpSimpleResponse&& answer) {
            self->onResponse(request, completion, std::move(answer));
        });
    }

protected:
    // Protected, so that objects are made through MakeSharedHelper: perform calls
    // shared_from_this, which needs an owning shared_ptr.
    AsyncHttpRequestRetry(const boost::shared_ptr<AsyncContext>& context,
                          boost::shared_ptr<Log> log, PerformerFactory factory,
                          std::chrono::nanoseconds delay, int count,
                          AuthPerform::RetryPredicate predicate)
        : context(context),
          log(std::move(log)),
          performerFactory(std::move(factory)),
          retryDelay(delay),
          retryCount(count),
          retryPredicate(std::move(predicate)) {}

private:
    // retryCount counts repeats, not sends: 0 sends once, and 3 allows up to four sends, the
    // fourth answer being handed on whatever it is. A "not found" is final at once. A predicate
    // that returns false forbids a further repeat.
    void onResponse(const http::HttpSimpleRequest& request, const Completion& completion,
                    http::HttpSimpleResponse&& answer) {
        // The predicate stands last on purpose: it is asked only when a repeat is otherwise due,
        // and the one from checkRetryPredicate counts its calls.
        if (!answer.error || isNotFound(answer.error) || attempts >= retryCount ||
            (retryPredicate && !retryPredicate(answer))) {
            // Lets the same requester start its next request with the full number of repeats;
            // logout sends three requests through one requester.
            attempts = 0;
            if (completion) completion(std::move(answer));
            return;
        }
        if (log)
            log->write(
                2, kChannel,
                (boost::format("request '%1%' error: %2% (%3%), response: %4%") % request.url %
                 answer.error.value() % answer.error.message() % contentSize(answer))
                    .str());
        ++attempts;
        const auto strong = context.lock();
        if (!strong) return;
        // The timer lives in its own wait only: the requester is let go on
        // whichever thread drops the last answer, which may be while the
        // working pool is being torn down.
        auto timer =
            std::make_shared<boost::asio::system_timer>(strong->getWorkingService(), retryDelay);
        auto self = shared_from_this();
        // The handler holds the timer, which would otherwise be destroyed when this function
        // returns, cancelling the wait. A cancelled wait ends the request without a completion.
        timer->async_wait([self, timer, request, completion](const boost::system::error_code& ec) {
            if (ec == boost::asio::error::operation_aborted) return;
            self->perform(request, completion);
        });
    }

    // Weak, so that a waiting requester does not keep the context alive.
    boost::weak_ptr<AsyncContext> context;
    boost::shared_ptr<Log> log;
    PerformerFactory performerFactory;
    // Repeats already made for the current request.
    int attempts = 0;
    std::chrono::nanoseconds retryDelay;
    int retryCount;
    AuthPerform::RetryPredicate retryPredicate;
};

}  // namespace

boost::shared_ptr<AuthPerform> AuthPerform::create(
    const boost::shared_ptr<AsyncContext>& context,
    const boost::shared_ptr<http::HttpSessionEmulator>& session,
    const boost::shared_ptr<Log>& log) {
    return boost::make_shared<MakeSharedHelper<AuthPerform>>(context, session, log);
}

// context must not be null, as the relogin timer takes its service from it. In the initializer
// list the name means the parameter; later methods lock the member instead.
AuthPerform::AuthPerform(const boost::shared_ptr<AsyncContext>& context,
                         const boost::shared_ptr<http::HttpSessionEmulator>& session,
                         const boost::shared_ptr<Log>& log)
    : context(context), session(session), log(log), reloginTimer(context->getWorkingService()) {
    write(6, "create AuthPerform with httpSession");
}

// ------------------------------------------------------------- requesters

boost::shared_ptr<http::HttpRequestPerform> AuthPerform::createHttpRequest(
    const boost::shared_ptr<AsyncContext>& context) {
    return createHttpRequest(context, retryCount, RetryPredicate());
}

boost::shared_ptr<http::HttpRequestPerform> AuthPerform::createHttpRequest(
    const boost::shared_ptr<AsyncContext>& context, int count) {
    return createHttpRequest(context, count, RetryPredicate());
}

// The performers of all attempts are made for this object's session, which is how repeats and
// later requests share one session emulator. The raw pointer stays valid because self is captured
// beside it. Log and delay are handed over now, so setRetryDelay affects only requesters made
// afterwards.
boost::shared_ptr<http::HttpRequestPerform> AuthPerform::createHttpRequest(
    const boost::shared_ptr<AsyncContext>& context, int count, const RetryPredicate& predicate) {
    auto self = shared_from_this();
    AuthPerform* plain = this;
    auto factory = [self, plain](const boost::shared_ptr<AsyncContext>& owner)
        -> boost::shared_ptr<http::HttpRequestPerform> {
        return AsyncHttpRequestSession::create(owner, plain->session);
    };
    return boost::make_shared<MakeSharedHelper<AsyncHttpRequestRetry>>(
        context, log, factory, retryDelay, count, predicate);
}

// Limits how the session check is repeated. The counter sits behind a shared_ptr because the
// predicate is copied about and the copies must count together. The old value is compared: the
// first six bad-request or forbidden answers compare 0 to 5 with 5 and may be repeated, the
// seventh compares 6 and stops, if retryCount has not stopped it earlier. An answer that asks for
// a login stops at once, since the same cookie would be refused again.
AuthPerform::RetryPredicate AuthPerform::checkRetryPredicate() {
    auto badRequests = std::make_shared<int>(0);
    return [badRequests](const http::HttpSimpleResponse& answer) {
        if (!answer.error) return true;
        if (isBadRequestOrForbidden(answer.error) && (*badRequests)++ > 5) return false;
        return !isLoginRequiredResponse(answer.content);
    };
}

// --------------------------------------------------------------- helpers

void AuthPerform::write(int level, const std::string& message) const {
    if (log) log->write(level, kChannel, message);
}

// Runs the callback on the current thread, inside the step that calls this.
void AuthPerform::reportNow(const Callback& callback) {
    if (callback) callback(shared_from_this());
}

// Hands the callback to the context instead, for places where a public method may still be running
// on the caller's thread. The posted task keeps this object alive until then.
void AuthPerform::postReport(const boost::shared_ptr<AsyncContext>& context,
                             const Callback& callback) {
    if (!callback) return;
    auto self = shared_from_this();
    context->post([self, callback] { callback(self); });
}

// failure must be a format text with exactly one argument, %1%, which receives the exception's
// text; boost::format throws on any other number. When this returns false the report is already
// posted, so the caller has to return without sending or reporting.
bool AuthPerform::buildOrReport(const char* failure, const std::function<void()>& build,
                                const boost::shared_ptr<AsyncContext>& context,
                                const Callback& callback) {
    try {
        build();
        return true;
    } catch (const std::exception& error) {
        write(2, (boost::format(failure) % error.what()).str());
        postReport(context, callback);
        return false;
    }
}

// Joins two steps of a chain: the answer of this request becomes the argument of the given member
// function. The handler holds both this object and the requester. The step sees the answer by
// reference for the length of the call and must copy what it wants to keep.
void AuthPerform::send(const Requester& requester, const http::HttpSimpleRequest& request,
                       void (AuthPerform::*step)(const Response&, const Callback&),
                       const Callback& callback) {
    auto self = shared_from_this();
    requester->perform(request,
                       [self, requester, step, callback](http::HttpSimpleResponse&& answer) {
                           ((*self).*step)(answer, callback);
                       });
}

// ------------------------------------------------------------------ login

void AuthPerform::auth(const std::string& login, const std::string& password, bool resetSession,
                       Callback callback) {
    write(6, (boost::format("AuthPerform::auth: auth with login/password (%1%)") %
              (resetSession ? "reset settion" : "use session"))
                 .str());
    // Drops the session id, tokens, password key and any checkpoint or two-factor state. Without a
    // reset they stay, and the home page is requested with the earlier session id.
    if (resetSession) auth_ = Auth();
    const auto strong = context.lock();
    if (!strong) return;
    auto self = shared_from_this();
    strong->post([self, login, password, resetSession, callback] {
        self->sendInitRequest(login, password, resetSession, callback);
    });
}

// Logins without a reset count as retries, and this count is what ends the automatic ones started
// by processCheckpointForm and checkpointConfirm. With a limit of 2, a login with reset sets the
// count to 0, two retries raise it to 1 and 2 and go out, and the third makes it 3 and is reported
// without a request.
void AuthPerform::sendInitRequest(const std::string& login, const std::string& password,
                                  bool resetSession, const Callback& callback) {
    const auto strong = context.lock();
    if (!strong) return;
    if (resetSession)
        loginRetryCount = 0;
    else
        ++loginRetryCount;
    if (maxLoginRetryCount < loginRetryCount) {
        write(2, "AuthPerform::auth: max login retry count reached");
        reportNow(callback);
        return;
    }
    if (password.empty()) {
        write(2, "AuthPerform::auth: empty password");
        reportNow(callback);
        return;
    }
    if (resetSession && session) session->resetSession();
    // Kept for later steps: the login form is built two answers from now, and a checkpoint may
    // call for a fresh login. checkAuth clears both once its request is answered.
    this->login = login;
    this->password = password;
    const auto requester = createHttpRequest(strong);
    // A retry names the checkpoint page loaded last as its referer; a login with reset names none.
    const auto request =
        auth_.createHomePageRequest(resetSession ? std::string() : checkpointPageUrl);
    write(6, "AuthPerform::auth: init request");
    send(requester, request, &AuthPerform::processInitResponse, callback);
}

// The order is fixed: createLoginPageRequest reads the password key out of this home page answer,
// and the login form built in the next step depends on it.
void AuthPerform::processInitResponse(const Response& response, const Callback& callback) {
    const auto request = auth_.createLoginPageRequest(response);
    const auto strong = context.lock();
    if (!strong) return;
    send(createHttpRequest(strong), request, &AuthPerform::processLoginPageResponse, callback);
}

void AuthPerform::processLoginPageResponse(const Response& response, const Callback& callback) {
    write(6, (boost::format("AuthPerform::auth: init request result: %1% (%2%)") %
              response.error.value() % response.error.message())
                 .str());
    const auto strong = context.lock();
    if (!strong) return;
    lastResponseContent_ = response.content;
    lastError_ = response.error;
    http::HttpSimpleRequest request;
    // createLoginRequest throws when the published key cannot be used. The login then ends here
    // with the reason in lastErrorText().
    try {
        request = auth_.createLoginRequest(response, login, password);
    } catch (const std::exception& error) {
        lastErrorText_ = error.what();
        lastError_ = response.error;
        write(2, error.what());
        reportNow(callback);
        return;
    }
    // Clears the login page's error while the form is on its way; processAuthResponse sets the
    // error anew from the form's answer.
    lastError_ = boost::system::error_code();
    // No repeats: a failed answer to the login form is itself a result, since checkpoint demands
    // arrive as errors, and a repeat would post the credentials again.
    const auto requester = createHttpRequest(strong, 0);
    write(6, "AuthPerform::auth: auth request");
    send(requester, request, &AuthPerform::processAuthResponse, callback);
}

// Two-factor demands go back to the caller, who continues with authTwoFactor, and checkpoints go
// on to their page. Everything else, an error included, ends in the session check. A failed login
// leaves auth_'s session id as it was: with none the check reports "not authorized" without a
// request, and with an earlier one that session is tested.
void AuthPerform::processAuthResponse(const Response& response, const Callback& callback) {
    write(6, (boost::format("AuthPerform::processAuthResponse: auth request result: %1%: [%2%]") %
              errorName(response.error) % contentSize(response))
                 .str());
    const auto strong = context.lock();
    if (!strong) return;
    lastResponseContent_ = response.content;
    lastError_ = response.error;
    const int result = auth_.parseAuthResponse(response);
    if (result == Auth::TwoFactorRequired) {
        write(6, "AuthPerform::auth: two factor required");
        reportNow(callback);
        return;
    }
    if (result == Auth::CheckpointRequired) {
        loadCheckpointPage(callback);
        return;
    }
    if (result == Auth::Error) write(6, "AuthPerform::auth: error");
    write(6, "AuthPerform::auth: normal");
    checkAuth(callback);
}

// The address has already passed Auth's check of scheme and host. It is remembered apart from
// auth_, as the referer of a later login retry.
void AuthPerform::loadCheckpointPage(const Callback& callback) {
    const auto strong = context.lock();
    if (!strong) return;
    const auto requester = createHttpRequest(strong, 0);
    const auto request = createPageRequest(auth_.checkpointUrl(), http::StringMap());
    checkpointPageUrl = auth_.checkpointUrl();
    write(6, "checkpoint required:");
    send(requester, request, &AuthPerform::processCheckpointPage, callback);
}

void AuthPerform::processCheckpointPage(const Response& response, const Callback& callback) {
    write(3, (boost::format("checkpoint content: %1%:[\n%2%\n]") % errorName(response.error) %
              contentSize(response))
                 .str());
    processCheckpointForm(response, callback);
}

// With choices on the page the callback is posted and the caller goes on with checkpointSelect.
// Without choices, an answer that came from the login page means that the service wants the login
// repeated, which is done with the stored credentials. On any other page the callback finds
// checkpointChoices() empty.
void AuthPerform::processCheckpointForm(const Response& response, const Callback& callback) {
    const auto strong = context.lock();
    if (!strong) return;
    auth_.updateChallengeChoices(response);
    if (auth_.challengeChoices().empty()) {
        write(2, (boost::format("AuthPerform::processCheckpointForm: empty challenge choice, "
                                "url: %1%") %
                  response.url)
                     .str());
        if (boost::algorithm::istarts_with(response.url,
                                           serviceAddresses().webOrigin + "/accounts/login/")) {
            write(3, "AuthPerform::processCheckpointForm: retry with username/password");
            // Passing false makes this count as a retry; a reset would set the count back to 0 and
            // the chain could go round without end.
            auth(login, password, false, callback);
            return;
        }
    }
    postReport(strong, callback);
}

// --------------------------------------------------------- session check

void AuthPerform::checkAuth(Callback callback) {
    const auto strong = context.lock();
    if (!strong) return;
    // Repeats are welcome here, unlike for the forms, because the request only loads a page.
    const auto requester = createHttpRequest(strong, retryCount, checkRetryPredicate());
    http::HttpSimpleRequest request;
    request.method = 2;
    request.version = 11;
    request.url = serviceAddresses().webOrigin + "/";
    request.cookies = auth_.sessionCookies();
    // Nothing to check without a session id. Login and password are kept on this path, so a login
    // halted at a checkpoint can still be repeated by checkpointConfirm.
    if (request.cookies.empty()) {
        auth_.setAuthorized(false);
        postReport(strong, callback);
        return;
    }
    auto self = shared_from_this();
    requester->perform(request, [self, callback](http::HttpSimpleResponse&& answer) {
        // Once the check is answered, whatever the result, the credentials are dropped. After that
        // checkpointConfirm no longer logs in again by itself.
        self->login.clear();
        self->password.clear();
        self->processChekingResponse(answer, callback);
    });
}

void AuthPerform::processChekingResponse(const Response& response, const Callback& callback) {
    const auto strong = context.lock();
    if (!strong) return;
    userDescription_ = UserDescription();
    lastError_ = response.error;
    write(6, (boost::format("processChekingResponse: %1% (%2%)") % response.error.value() %
              response.error.message())
                 .str());
    if (response.error) {
        write(2,
              (boost::format("processChekingResponse content: %1%") % contentSize(response)).str());
    } else {
        // A session that is not logged in shows up here as a page without a readable user, not as
        // a request error, so lastError() can be clear while authState() is false.
        const std::string json = extractViewerJson(response.content);
        try {
            // Cleared before parsing, so that a page whose data cannot be parsed does not leave
            // the name of an earlier check standing.
            username_.clear();
            userDescription_ = UserDescription();
            parseUserDescriptionJson(json, userDescription_);
            username_ = userDescription_.username;
        } catch (...) {
            write(3, (boost::format("processChekingResponse: parse user json failed: %1%") %
                      boost::current_exception_diagnostic_information())
                         .str());
        }
        if (username_.empty()) {
            write(3,
                  (boost::format("processChekingResponse: can't obtain username, json: %1%") % json)
                      .str());
            write(3, (boost::format("processChekingResponse: content: %1%") %
                      shorten_text(response.content, 100))
                         .str());
        }
    }
    // The username alone decides whether the user counts as logged in.
    auth_.setAuthorized(!username_.empty());
    reportNow(callback);
}

// ------------------------------------------------------------ checkpoint

void AuthPerform::checkpointSelect(int index, Callback callback) {
    const auto strong = context.lock();
    if (!strong) return;
    http::HttpSimpleRequest request;
    // A missing checkpoint or an index outside checkpointChoices() makes the builder throw; the
    // reason is logged, the callback posted and nothing sent.
    if (!buildOrReport(
            "AuthPerform::checkpointSelect: %1%",
            [&] { request = auth_.createChallengeChoiceRequest(index); }, strong, callback))
        return;
    const auto requester = createHttpRequest(strong, 0);
    write(6, "AuthPerform::checkpointSelect: select request");
    send(requester, request, &AuthPerform::processCheckpointSelectResponse, callback);
}

// The callback runs whether or not the choice was accepted; lastError() and lastResponseContent()
// hold what came back. The call on auth_ also takes up a new csrf token, which the confirm request
// will send.
void AuthPerform::processCheckpointSelectResponse(const Response& response,
                                                  const Callback& callback) {
    write(6,
          (boost::format("AuthPerform::checkpointSelect: select request result: %1% (%2%):\n%3%") %
           response.error.value() % response.error.message() % contentSize(response))
              .str());
    const auto strong = context.lock();
    if (!strong) return;
    lastResponseContent_ = response.content;
    lastError_ = response.error;
    auth_.processChallengeSelectResponse(response);
    reportNow(callback);
}

void AuthPerform::checkpointConfirm(const std::string& code, Callback callback) {
    const auto strong = context.lock();
    if (!strong) return;
    http::HttpSimpleRequest request;
    if (!buildOrReport(
            "AuthPerform::checkpointConfirm: %1%",
            [&] { request = auth_.createChallengeCodeRequest(code); }, strong, callback))
        return;
    const auto requester = createHttpRequest(strong, 0);
    // Lengths only, so that neither the code nor the token gets into the log.
    write(6, (boost::format("AuthPerform::checkpointConfirm: confirm request (code length: %1%, "
                            "x-csrftoken length: %2%)") %
              code.size() % http::headerValue(request.headers, "x-csrftoken").size())
                 .str());
    send(requester, request, &AuthPerform::processCheckpointConfirmResponse, callback);
}

void AuthPerform::processCheckpointConfirmResponse(const Response& response,
                                                   const Callback& callback) {
    write(6, (boost::format("AuthPerform::checkpointConfirm: confirm request result: %1% (%2%), "
                            "content: %3%") %
              response.error.value() % response.error.message() % contentSize(response))
                 .str());
    const auto strong = context.lock();
    if (!strong) return;
    lastResponseContent_ = response.content;
    lastError_ = response.error;
    // The answer to a security code is sorted like that of a login form, since it may bring a
    // session, a two-factor demand or an error.
    const int result = auth_.parseAuthResponse(response);
    // The code was accepted but the answer set no session cookie. The stored credentials, if still
    // there, are then used for a fresh login after a pause.
    if (result == Auth::Authenticated && auth_.sessionId().empty() && !login.empty() &&
        !password.empty()) {
        write(3, "AuthPerform::checkpointConfirm: can't get session, retry with username/password");
        // Setting a new expiry cancels a wait still pending on this timer. That wait's handler
        // returns at once and its callback is not run.
        reloginTimer.expires_after(reloginDelay);
        auto self = shared_from_this();
        reloginTimer.async_wait([self, callback](const boost::system::error_code& ec) {
            if (ec == boost::asio::error::operation_aborted) return;
            // false keeps the state in auth_ and counts towards the retry limit, as in
            // processCheckpointForm.
            self->auth(self->login, self->password, false, callback);
        });
        return;
    }
    if (result == Auth::TwoFactorRequired) {
        write(3, "AuthPerform::checkpointConfirm: two factor require");
        reportNow(callback);
        return;
    }
    write(4, "AuthPerform::checkpointConfirm: successful");
    // Reached with an error as well: the session check, not this answer, settles whether the user
    // is logged in.
    checkAuth(callback);
}

// ------------------------------------------------------------ two-factor

void AuthPerform::authTwoFactor(const std::string& code, Callback callback) {
    const auto strong = context.lock();
    if (!strong) return;
    write(6, "perform two factor auth");
    // createTwoFactorRequest does not check this itself. With no demand pending the callback is
    // posted and nothing is sent.
    if (!auth_.twoFactorRequired()) {
        postReport(strong, callback);
        return;
    }
    const auto request = auth_.createTwoFactorRequest(code);
    const auto requester = createHttpRequest(strong, 0);
    lastError_ = boost::system::error_code();
    send(requester, request, &AuthPerform::processTwoFactorResponse, callback);
}

// A refused code is passed on to processAuthResponse, which reads the same answer again and so
// notices a checkpoint or a new two-factor demand. An accepted code must not take that way:
// parseAuthResponse leaves the two-factor flag set, while processTwoFactorResponse clears it.
void AuthPerform::processTwoFactorResponse(const Response& response, const Callback& callback) {
    const int result = auth_.processTwoFactorResponse(response);
    write(6, (boost::format("AuthPerform::auth: two-factor auth request result: %1% (%2%): [%3%]") %
              response.error.value() % response.error.message() % contentSize(response))
                 .str());
    lastError_ = response.error;
    if (result != Auth::Error)
        checkAuth(callback);
    else
        processAuthResponse(response, callback);
}

// Tested first because the request builder throws without a pending demand. In that case the
// callback runs before this method returns, whereas authTwoFactor posts it.
void AuthPerform::authTwoFactorResend(Callback callback) {
    if (!auth_.twoFactorRequired()) {
        reportNow(callback);
        return;
    }
    const auto strong = context.lock();
    if (!strong) return;
    write(6, "perform two factor resend request");
    const auto request = auth_.createTwoFactorResendRequest();
    const auto requester = createHttpRequest(strong, 0);
    lastError_ = boost::system::error_code();
    send(requester, request, &AuthPerform::processTwoFactorResendResponse, callback);
}

// An answer that demands two-factor again replaces the stored identifier and cookies, so the next
// authTwoFactor uses the new ones. Both demands are reported at once; a plain success or an error
// goes through the session check first.
void AuthPerform::processTwoFactorResendResponse(const Response& response,
                                                 const Callback& callback) {
    const auto strong = context.lock();
    if (!strong) return;
    const int result = auth_.parseAuthResponse(response);
    lastError_ = response.error;
    if (result == Auth::Error) {
        write(2, (boost::format("two factor auth error: %1% (%2%), response content: %3%") %
                  response.error.value() % response.error.message() % contentSize(response))
                     .str());
        checkAuth(callback);
    } else if (result == Auth::TwoFactorRequired || result == Auth::CheckpointRequired) {
        reportNow(callback);
    } else {
        checkAuth(callback);
    }
}

// ----------------------------------------------------------------- logout

void AuthPerform::logout(Callback callback) {
    const auto strong = context.lock();
    if (!strong) return;
    // One requester serves all three requests of a logout. That fits its rule of one request at a
    // time, as each is sent from the handler of the one before.
    const auto requester = createHttpRequest(strong, 0);
    const auto request = auth_.createHomePageRequest(std::string());
    write(4, "logout: init request");
    auto self = shared_from_this();
    requester->perform(request, [self, requester, callback](http::HttpSimpleResponse&& answer) {
        self->processLogoutInitResponse(answer, requester, callback);
    });
}

// The home page is fetched for its cookies, mid among them, and the user page for the token that
// the logout form carries. The logout request therefore cannot be built before both have been
// answered.
void AuthPerform::processLogoutInitResponse(const Response& response, const Requester& requester,
                                            const Callback& callback) {
    const auto request = auth_.createUserPageRequest(response, username_);
    lastError_ = boost::system::error_code();
    write(4, "logout: user page request");
    auto self = shared_from_this();
    requester->perform(request, [self, requester, callback](http::HttpSimpleResponse&& answer) {
        self->processLogoutUserPageResponse(answer, requester, callback);
    });
}

void AuthPerform::processLogoutUserPageResponse(const Response& response,
                                                const Requester& requester,
                                                const Callback& callback) {
    const auto request = auth_.createLogoutRequest(response, username_);
    write(4, "logout: logout request");
    send(requester, request, &AuthPerform::processLogoutResponse, callback);
}

// The local side is logged out whatever the service answered: the emulated session is reset and
// auth_ replaced. A failed request shows only in lastError().
void AuthPerform::processLogoutResponse(const Response& response, const Callback& callback) {
    if (session) session->resetSession();
    lastError_ = response.error;
    auth_ = Auth();
    reportNow(callback);
}

// The given id is taken as a claim to be tested: auth_ is replaced by one that holds nothing but
// this id, and checkAuth then finds out whether it belongs to a user. Replacement and check share
// one posted task, in that order, so the check sends the new id.
void AuthPerform::authWithSession(const std::string& sessionId, bool resetSession,
                                  Callback callback) {
    write(6, "perform auth with session");
    const auto strong = context.lock();
    if (!strong) return;
    if (resetSession && session) session->resetSession();
    auto self = shared_from_this();
    strong->post([self, sessionId, callback] {
        self->auth_ = Auth(sessionId);
        self->checkAuth(callback);
    });
}

// Starts from a reset session unless the caller asks otherwise.
void AuthPerform::authWithSession(const std::string& sessionId, Callback callback) {
    authWithSession(sessionId, true, std::move(callback));
}

// -------------------------------------------------------------- accessors

bool AuthPerform::authState() const {
    return auth_.authorized();
}
bool AuthPerform::isUserNotFound() const {
    return auth_.userNotFound();
}
// Derived from the stored address, so it stays true while the user picks a choice and enters the
// code; a successful answer clears it, as does replacing auth_.
bool AuthPerform::isCheckpointRequired() const {
    return !auth_.checkpointUrl().empty();
}
bool AuthPerform::isTwoFactorRequired() const {
    return auth_.twoFactorRequired();
}
std::string AuthPerform::twoFactorPhoneNumber() const {
    return auth_.twoFactorPhoneNumber();
}
std::string AuthPerform::errorMessage() const {
    return auth_.message();
}
std::string AuthPerform::sessionId() const {
    return auth_.sessionId();
}
http::StringMap AuthPerform::sessionCookies() const {
    return auth_.sessionCookies();
}
const UserDescription& AuthPerform::userDescription() const {
    return userDescription_;
}
std::string AuthPerform::username() const {
    return username_;
}
boost::system::error_code AuthPerform::lastError() const {
    return lastError_;
}
std::string AuthPerform::lastResponseContent() const {
    return lastResponseContent_;
}
std::string AuthPerform::lastErrorText() const {
    return lastErrorText_;
}

// Labels keep the order of the choices, so a label's position is the index that checkpointSelect
// expects.
std::vector<std::string> AuthPerform::checkpointChoices() const {
    std::vector<std::string> labels;
    for (const auto& choice : auth_.challengeChoices()) labels.push_back(choice.first);
    return labels;
}

// Marks the user as logged in without any request. The next session check that loads the page
// decides afresh.
void AuthPerform::setUsername(const std::string& name) {
    auth_.setAuthorized(true);
    username_ = name;
}

// Replaces the whole Auth, so tokens and any checkpoint or two-factor state go as well. Nothing is
// checked; authWithSession does that.
void AuthPerform::setSessionId(const std::string& id) {
    auth_ = Auth(id);
}

// Purely local: nothing is sent, and the emulated session is not reset as it is in logout.
void AuthPerform::resetAuth() {
    auth_ = Auth();
    username_.clear();
}

// Requesters that already exist keep the delay they were made with.
void AuthPerform::setRetryDelay(std::chrono::nanoseconds delay) {
    retryDelay = delay;
}
// Read when a relogin wait starts, so a wait already running is not changed.
void AuthPerform::setReloginDelay(std::chrono::nanoseconds delay) {
    reloginDelay = delay;
}

}  // namespace instagram
}  // namespace corvane
