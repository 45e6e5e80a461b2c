// The import core's sign-in: each operation starts the sign-in state machine
// and turns its outcome into a state with the user name and a detail.
#include "corvane/http/crhttpcookie.h"
#include "corvane/instagram/auth_perform.h"
#include "corvane/instagram/instagram_session.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <stdexcept>

namespace corvane {
namespace instagram2 {

namespace {

using AuthPtr = boost::shared_ptr<instagram::AuthPerform>;

// Strips blanks, line breaks and tabs at both ends and leaves those inside: " some name\n" becomes
// "some name".
std::string trimmed(const std::string& text) {
    return boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(" \n\t\r"));
}

// Signed in or not: the operations that never report the other states.
PicloomCore::AuthState signedInOrNot(const instagram::AuthPerform& auth) {
    return auth.authState() ? ApplicationContext::Authenticated
                            : ApplicationContext::NotAuthenticated;
}

}  // namespace

// Counts the operation as running, which makes onNewSessionReceived() stand back. Each call has to
// be matched by one decrement, done by the finishing() wrapper or by logOut() itself. After
// shutdown it throws before counting.
boost::shared_ptr<instagram::AuthPerform> PicloomCore::startAuth() {
    const auto authPerform = auth();
    if (!authPerform) throw std::runtime_error("PicloomCore: sign-in after shutdown");
    ++authOperations_;
    return authPerform;
}

// Wraps a result handler so that the operation is counted as over before the handler runs. The
// handler's callback may then start the next operation from a clean count. The wrapper holds the
// core strongly, so it stays alive until the answer arrives.
PicloomCore::AuthResult PicloomCore::finishing(AuthResult result) {
    const PicloomCorePtr self = shared_from_this();
    return [self, result](AuthPtr auth) {
        --self->authOperations_;
        result(auth);
    };
}

// The detail is the profile picture's address when signed in and empty in the other states. An
// empty callback is allowed and skips the report.
void PicloomCore::reportAuth(const AuthCallback& callback, AuthState state,
                             const instagram::AuthPerform& auth) {
    if (!callback) return;
    const std::string detail = state == ApplicationContext::Authenticated
                                   ? auth.userDescription().profile_pic_url
                                   : std::string();
    callback(state, auth.username(), detail);
}

// Reports any of the four states, so the caller learns whether a two-factor code or a checkpoint
// comes next. A failure is logged before the callback runs.
void PicloomCore::performAuth(const std::string& login, const std::string& password,
                              const AuthCallback& callback) {
    const PicloomCorePtr self = shared_from_this();
    // The password is passed as typed: blanks around it may belong to it.
    startAuth()->auth(
        trimmed(login), password, true, finishing([self, callback](AuthPtr auth) {
            const AuthState state = authStateOf(*auth);
            if (state != ApplicationContext::Authenticated) {
                // Lengths and the error only: the answer may echo what was sent.
                self->write(4, (boost::format("Auth: code: %1%, answer length: %2%, error: %3%") %
                                auth->lastError().value() % auth->lastResponseContent().size() %
                                auth->lastErrorText())
                                   .str());
            }
            reportAuth(callback, state, *auth);
        }));
}

// Reports two states only: an account waiting at a checkpoint comes back as NotAuthenticated here.
// Callers that need the difference ask isCheckpointRequired() or isTwoFactorRequired().
void PicloomCore::checkAuth(const AuthCallback& callback) {
    startAuth()->checkAuth(
        finishing([callback](AuthPtr auth) { reportAuth(callback, signedInOrNot(*auth), *auth); }));
}

void PicloomCore::authTwoFactor(const std::string& code, const AuthCallback& callback) {
    // Logs how long the code is, not the code itself.
    write(4, (boost::format("Auth: perform authTwoFactor, code length: %1%") % code.size()).str());
    startAuth()->authTwoFactor(code, finishing([callback](AuthPtr auth) {
                                   reportAuth(callback, signedInOrNot(*auth), *auth);
                               }));
}

// Uses the full set of states, unlike authTwoFactor(), so a still pending two-factor step is
// reported as such.
void PicloomCore::authTwoFactorResend(const AuthCallback& callback) {
    startAuth()->authTwoFactorResend(
        finishing([callback](AuthPtr auth) { reportAuth(callback, authStateOf(*auth), *auth); }));
}

void PicloomCore::checkpointSelect(int index, const AuthCallback& callback) {
    startAuth()->checkpointSelect(index, finishing([callback](AuthPtr auth) {
                                      reportAuth(callback, authStateOf(*auth), *auth);
                                  }));
}

// A confirmed code need not mean signed in: the full state is reported, so a two-factor step or a
// further checkpoint can follow.
void PicloomCore::checkpointConfirm(const std::string& code, const AuthCallback& callback) {
    startAuth()->checkpointConfirm(code, finishing([callback](AuthPtr auth) {
                                       reportAuth(callback, authStateOf(*auth), *auth);
                                   }));
}

void PicloomCore::logOut() {
    write(4, "Perform logout");
    // Set before the request starts, so that session changes caused by the log-out itself raise
    // neither a relogin report nor a new session check.
    loggingOut_ = true;
    // Holds the core weakly: a log-out does not keep it alive.
    const boost::weak_ptr<PicloomCore> weak = shared_from_this();
    // Does not use finishing(), which would hold the core strongly, so the count is lowered by
    // hand here. If the core has gone meanwhile there is nothing left to update.
    startAuth()->logout([weak](AuthPtr) {
        if (PicloomCorePtr core = weak.lock()) {
            --core->authOperations_;
            core->loggingOut_ = false;
        }
    });
}

// Puts a known session id in place without contacting the service; checkAuth() has to be called to
// learn whether it is accepted.
void PicloomCore::setSession(const std::string& sessionId) {
    // The reset comes before the insert, so that it cannot undo the new cookie.
    static_cast<http::HttpSessionEmulator&>(*session_).resetSession();
    http::cookie cookie;
    // A secure cookie travels over HTTPS only, the path "/" covers the whole host, and not being
    // persistent it counts as a session cookie.
    cookie.set_domain(instagram::serviceAddresses().hostName)
        .set_path("/")
        .set_persistent(false)
        .set_secure(true)
        .set_name("sessionid")
        .set_value(sessionId);
    cookieStore_->insert(cookie);
    // The sign-in object is told separately from the cookie store. After shutdown this step is
    // skipped and just the cookie is set.
    if (const auto authPerform = auth()) authPerform->setSessionId(sessionId);
}

}  // namespace instagram2
}  // namespace corvane
