// Session emulators: make independent requests behave like one browser
// session. Before a request leaves, an emulator adds the cookies that go with
// it; after a response arrives it learns the cookies the response sets; it
// may refuse to follow a redirect, and it can be reset or cloned.
//
// Emulators live on the heap and are held by boost::shared_ptr. The interface
// takes no lock: an emulator used from several threads is wrapped in
// HttpSessionEmulatorLock (createLockedCookieSession always does that).
#pragma once

#include "corvane/http/headers.h"
#include "corvane/http/request.h"
#include "corvane/http/string_map.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace corvane {
namespace http {

class HttpSessionEmulator {
public:
    virtual ~HttpSessionEmulator() = default;

    // Learns from a finished response.
    void process(const HttpSimpleResponse& response) { processResponse(response); }
    // Adds the session's cookies to the request's cookie map.
    void prepare(HttpSimpleRequest& request) { prepareRequest(request); }
    // Forgets the session.
    void resetSession() { reset(); }
    // Whether to follow the redirect whose response headers are given.
    bool redirectAllowed(const HttpHeaders& headers) { return allowRedirect(headers); }
    // `process` for a response known only by its URL and headers.
    void processHeaders(const std::string& url, const HttpHeaders& headers) {
        processResponseHeaders(url, headers);
    }
    // Adds the session's cookies for `url` to the "Cookie" header of the list.
    void prepareHeaders(const std::string& url, HttpHeaders& headers) {
        prepareRequestHeaders(url, headers);
    }

    // A new emulator that goes on independently of this one.
    virtual boost::shared_ptr<HttpSessionEmulator> clone() = 0;

protected:
    HttpSessionEmulator() = default;
    HttpSessionEmulator(const HttpSessionEmulator&) = delete;
    HttpSessionEmulator& operator=(const HttpSessionEmulator&) = delete;

    virtual void processResponse(const HttpSimpleResponse& response) = 0;
    virtual void prepareRequest(HttpSimpleRequest& request) = 0;
    virtual void reset() = 0;
    // Follows every redirect.
    virtual bool allowRedirect(const HttpHeaders& headers);
    // Runs processResponse on a response of `url` with `headers` and success.
    virtual void processResponseHeaders(const std::string& url, const HttpHeaders& headers);
    // Runs prepareRequest on a GET request of `url` and adds only the cookies
    // it collects to the list's cookie header.
    virtual void prepareRequestHeaders(const std::string& url, HttpHeaders& headers);
};

// The list with the session's cookies for `url`; unchanged without session.
HttpHeaders withSessionHeaders(const boost::shared_ptr<HttpSessionEmulator>& session,
                               const std::string& url, HttpHeaders headers);
// Lets the session learn from response headers; nothing without session.
void processSessionHeaders(const boost::shared_ptr<HttpSessionEmulator>& session,
                           const std::string& url, const HttpHeaders& headers);
// The cookies that the emulator sends with a GET request of `url`.
StringMap cookiesForUrl(HttpSessionEmulator& emulator, std::string url);

}  // namespace http
}  // namespace corvane
