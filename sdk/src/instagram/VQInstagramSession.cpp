/*
 * Wraps an HTTP session, adding the service's web headers to requests and turning responses into
 * handler calls. The rollout hash and the www claim link the two directions: processResponse
 * learns them and prepareRequest sends them. One mutex guards both values and the calls into the
 * wrapped session, while handlers run after it is released. The free functions decide from host
 * labels which urls belong to the service, and from cookies whether a response ended the login.
 */
#include "corvane/instagram/instagram_session.h"

#include "corvane/http/cookie_session.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/uri.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/status_parsers.h"
#include "corvane/make_shared_helper.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/make_shared.hpp>

#include <locale>
#include <stdexcept>
#include <vector>

namespace corvane {
namespace instagram {

const char* const kWebApplicationId = "517822928814030";

namespace {

bool namesEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const std::locale locale;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) return false;
    return true;
}

std::vector<std::string> labels(const std::string& host) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, host, boost::algorithm::is_any_of("."));
    return parts;
}

// The host's labels when the url parses and has a host; the number of
// labels that follow the service's domain labels otherwise -1.
int labelsBeforeDomain(const std::string& url, std::vector<std::string>* hostLabels = nullptr) {
    // Whole labels are compared, not a text suffix: for the domain example.com, a.i.example.com
    // gives 2, example.com gives 0 and notexample.com gives -1. hostLabels is written only on a
    // match.
    const auto uri = http::parseUri(url);
    if (!uri || uri->host.empty()) return -1;
    const auto host = labels(uri->host);
    const auto domain = labels(serviceAddresses().hostName);
    if (host.size() < domain.size()) return -1;
    const std::size_t offset = host.size() - domain.size();
    for (std::size_t i = 0; i < domain.size(); ++i)
        if (!boost::algorithm::iequals(host[offset + i], domain[i])) return -1;
    if (hostLabels) *hostLabels = host;
    return static_cast<int>(offset);
}

bool isLoginRedirect(const std::string& location) {
    return boost::algorithm::icontains(location,
                                       serviceAddresses().hostName + "/accounts/login/?next");
}

}  // namespace

// Replaces the value of the first header with this name in any letter case, keeping its place and
// spelling, and appends only when there is none. Setting a header twice therefore adds no
// duplicate.
void setHeader(http::HttpHeaders& headers, const std::string& name, const std::string& value) {
    for (auto& header : headers) {
        if (namesEqual(header.first, name)) {
            header.second = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

bool isServiceWebUrl(const std::string& url) {
    // Urls holding rupload_igphoto are left out, so prepareRequest adds none of its own headers to
    // them.
    return labelsBeforeDomain(url) >= 0 && url.find("rupload_igphoto") == std::string::npos;
}

bool isServiceApiUrl(const std::string& url) {
    std::vector<std::string> host;
    const int before = labelsBeforeDomain(url, &host);
    // Looks at the label right before the domain: with example.com, a.i.example.com passes and
    // i.a.example.com does not. The first test must stay first, since the bare domain gives 0 and
    // the index would wrap around.
    return before >= 1 &&
           boost::algorithm::iequals(host[static_cast<std::size_t>(before) - 1], "i");
}

// Looks for a set-cookie header that expires the sessionId cookie, its name in any letter case.
// Answers from hosts outside the service never count, and a cookie that cannot be parsed is passed
// over so that later ones are still checked.
bool isSessionResetResponse(const http::HttpSimpleResponse& response) {
    const std::string& url = http::answeredUrl(response);
    const auto uri = http::parseUri(url);
    if (!uri || uri->host.empty() || labelsBeforeDomain(url) < 0) return false;
    const bool secure = uri->scheme == "https";
    const std::string path = uri->path.empty() ? "/" : uri->path;
    for (const auto& header : response.headers) {
        if (!boost::algorithm::iequals(header.first, "set-cookie")) continue;
        http::cookie cookie;
        try {
            if (!cookie.parse(header.second, uri->host, secure, path)) continue;
        } catch (const std::exception&) {
            continue;
        }
        if (boost::algorithm::iequals(cookie.name(), "sessionId") && cookie.expired()) return true;
    }
    return false;
}

boost::shared_ptr<InstagramSession> InstagramSession::create(
    const std::shared_ptr<http::cookie_store>& store, ReloginHandler onReloginRequired,
    NewSessionHandler onNewSession, ChallengeHandler onChallenge, StatusOkHandler onStatusOk) {
    return boost::make_shared<MakeSharedHelper<InstagramSession>>(
        http::createLockedCookieSession(store), std::move(onReloginRequired),
        std::move(onNewSession), std::move(onChallenge), std::move(onStatusOk));
}

InstagramSession::InstagramSession(boost::shared_ptr<http::HttpSessionEmulator> wrapped,
                                   ReloginHandler onReloginRequired, NewSessionHandler onNewSession,
                                   ChallengeHandler onChallenge, StatusOkHandler onStatusOk)
    : wrapped(std::move(wrapped)),
      onReloginRequired(std::move(onReloginRequired)),
      onNewSession(std::move(onNewSession)),
      onChallenge(std::move(onChallenge)),
      onStatusOk(std::move(onStatusOk)) {
    // The parameter of the same name was moved from above and is empty by now, so this-> is needed
    // to test the member.
    if (!this->wrapped)
        throw std::runtime_error("Cannot create InstagramSession without http session emulator");
}

void InstagramSession::processResponse(const http::HttpSimpleResponse& response) {
    {
        // The lock ends with this block. The mutex is not recursive, so a handler that called
        // reset or clone while it was held would deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        if (boost::algorithm::icontains(http::headerValue(response.headers, "content-type"),
                                        "html"))
            rolloutHash = findJsonString(response.content, "rollout_hash", "");
        const std::string claim = http::headerValue(response.headers, "x-ig-set-www-claim");
        if (!claim.empty()) wwwClaim = claim;
        wrapped->process(response);
    }

    if (onNewSession) {
        auto found = response.cookies.find("sessionid");
        // A value of just two quote characters counts as no session, like an empty one.
        if (found != response.cookies.end() && !found->second.empty() && found->second != "\"\"")
            onNewSession(found->second);
    }
    if (onReloginRequired) {
        std::string reason;
        if (isLoginRedirect(http::locationHeader(response.headers)))
            reason = "login redirection detected, url = " + response.url;
        else if (isSessionResetResponse(response))
            reason = "instagram reset session, url = " + response.url;
        if (!reason.empty()) onReloginRequired(reason);
    }
    if (onChallenge) {
        const std::string type = readChallengeType(extractSharedDataJson(response.content));
        if (!type.empty()) onChallenge(type);
    }
    if (onStatusOk) {
        StatusDescription status;
        bool ok = false;
        try {
            parseStatusJsonText(response.content, status);
            // Set only after the parse has come through, so a body that makes it throw simply
            // leads to no call.
            ok = status.status_ok.value_or(false);
        } catch (const std::exception&) {
        }
        if (ok) onStatusOk();
    }
}

void InstagramSession::prepareRequest(http::HttpSimpleRequest& request) {
    std::lock_guard<std::mutex> lock(mutex);
    // The wrapped session goes first, for urls outside the service too, so the headers set below
    // replace any values it gave them.
    wrapped->prepare(request);
    if (!isServiceWebUrl(request.url)) return;

    const bool apiHost = isServiceApiUrl(request.url);
    const auto isXhr = [&] {
        auto found = http::findHeader(request.headers, "X-Requested-With");
        return found != request.headers.end() &&
               boost::algorithm::iequals(found->second, "XMLHttpRequest");
    };
    if (!apiHost && !isXhr()) setHeader(request.headers, "X-Requested-With", "XMLHttpRequest");
    setHeader(request.headers, "x-ig-www-claim", wwwClaim);
    if (request.method == 4 && !rolloutHash.empty())
        setHeader(request.headers, "X-Instagram-Ajax", rolloutHash);
    const bool hasAppId = http::findHeader(request.headers, "X-IG-App-ID") != request.headers.end();
    // isXhr reads the headers afresh and sees the one set above. A web host therefore gets this id
    // each time, even over one already there; an API host gets it if it has none or if the request
    // is marked as XMLHttpRequest.
    if ((!hasAppId && apiHost) || isXhr())
        setHeader(request.headers, "X-IG-App-ID", kWebApplicationId);
    auto csrf = request.cookies.find("csrftoken");
    if (csrf != request.cookies.end()) setHeader(request.headers, "x-csrftoken", csrf->second);
}

void InstagramSession::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    rolloutHash.clear();
    // The claim header goes out with every service request, so the claim returns to "0" and not to
    // empty, whereas an empty hash just leaves its header out.
    wwwClaim = "0";
    wrapped->resetSession();
}

bool InstagramSession::allowRedirect(const http::HttpHeaders& headers) {
    std::lock_guard<std::mutex> lock(mutex);
    return !isLoginRedirect(http::locationHeader(headers));
}

// The copy starts with the same hash, claim and handlers, and from then on each session learns its
// own hash and claim. Holding the lock throughout keeps the copied values consistent with each
// other.
boost::shared_ptr<http::HttpSessionEmulator> InstagramSession::clone() {
    std::lock_guard<std::mutex> lock(mutex);
    auto copy = boost::make_shared<MakeSharedHelper<InstagramSession>>(
        wrapped->clone(), onReloginRequired, onNewSession, onChallenge, onStatusOk);
    copy->rolloutHash = rolloutHash;
    copy->wwwClaim = wwwClaim;
    return copy;
}

// Returns a copy made under the lock, because processResponse may replace the string from another
// thread.
std::string InstagramSession::currentRolloutHash() const {
    std::lock_guard<std::mutex> lock(mutex);
    return rolloutHash;
}

std::string InstagramSession::currentWwwClaim() const {
    std::lock_guard<std::mutex> lock(mutex);
    return wwwClaim;
}

}  // namespace instagram
}  // namespace corvane
