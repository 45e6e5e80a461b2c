// The session emulator through which every request to the photo service
// goes. It wraps a cookie-keeping emulator and adds what the service's own
// web page sends: X-Requested-With, the www-claim, the Ajax rollout hash on
// POSTs, the web application id and the CSRF token from the cookie jar. From
// the responses it takes the rollout hash (HTML pages) and the claim, and it
// reports four events to its owner: a new session id, a re-login demand
// (a redirect to the login page, or the service deleting its session
// cookie), a challenge page, and an "ok" JSON answer.
//
// Any thread: one mutex guards the tokens and the calls into the wrapped
// emulator; it is taken before the wrapped emulator's own lock. Handlers run
// after the mutex is released, on the thread that delivered the response, so
// they may call back into the session.
#pragma once

#include "corvane/http/crhttpcookie.h"
#include "corvane/http/session_emulator.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace corvane {
namespace instagram {

// The service's web application id, sent as X-IG-App-ID.
extern const char* const kWebApplicationId;

// Sets the first header whose name equals `name` (ignoring case), else
// appends the pair.
void setHeader(http::HttpHeaders& headers, const std::string& name, const std::string& value);

// A url on the service's web domain (any of its hosts) that is not a photo
// upload.
bool isServiceWebUrl(const std::string& url);
// A url on the service's API host ("i." in front of the domain).
bool isServiceApiUrl(const std::string& url);

class InstagramSession : public http::HttpSessionEmulator {
public:
    typedef boost::function<void(const std::string& reason)> ReloginHandler;
    typedef boost::function<void(const std::string& sessionId)> NewSessionHandler;
    typedef boost::function<void(const std::string& challengeType)> ChallengeHandler;
    typedef boost::function<void()> StatusOkHandler;

    // A session over a locked cookie emulator that shares `store`.
    static boost::shared_ptr<InstagramSession> create(
        const std::shared_ptr<http::cookie_store>& store, ReloginHandler onReloginRequired,
        NewSessionHandler onNewSession, ChallengeHandler onChallenge, StatusOkHandler onStatusOk);

    // An independent session with the same tokens and handlers over a clone
    // of the wrapped emulator (for cookies: a private copy of the store).
    boost::shared_ptr<http::HttpSessionEmulator> clone() override;

    // The tokens as they stand.
    std::string currentRolloutHash() const;
    std::string currentWwwClaim() const;

protected:
    // An empty wrapped emulator throws std::runtime_error.
    InstagramSession(boost::shared_ptr<http::HttpSessionEmulator> wrapped,
                     ReloginHandler onReloginRequired, NewSessionHandler onNewSession,
                     ChallengeHandler onChallenge, StatusOkHandler onStatusOk);

    void processResponse(const http::HttpSimpleResponse& response) override;
    void prepareRequest(http::HttpSimpleRequest& request) override;
    // Forgets the tokens and every cookie; the handlers stay.
    void reset() override;
    // Refuses a redirect to the login page.
    bool allowRedirect(const http::HttpHeaders& headers) override;

private:
    std::string rolloutHash;
    boost::shared_ptr<http::HttpSessionEmulator> wrapped;
    ReloginHandler onReloginRequired;
    NewSessionHandler onNewSession;
    ChallengeHandler onChallenge;
    StatusOkHandler onStatusOk;
    std::string wwwClaim = "0";
    mutable std::mutex mutex;
};

// Whether the response deletes the service's session cookie: a Set-Cookie
// of an already expired "sessionid" from a service host.
bool isSessionResetResponse(const http::HttpSimpleResponse& response);

}  // namespace instagram
}  // namespace corvane
