/*
 * Connects header lists to prepareRequest and processResponse, which work on whole requests and
 * responses. On the way out, a request holding just the URL is prepared and its cookies are taken;
 * on the way in, a response is built from the URL and headers. The free functions that take a
 * session pointer leave the headers alone when it is null.
 */
#include "corvane/http/session_emulator.h"

#include <utility>

namespace corvane {
namespace http {

bool HttpSessionEmulator::allowRedirect(const HttpHeaders&) {
    return true;
}

void HttpSessionEmulator::processResponseHeaders(const std::string& url,
                                                 const HttpHeaders& headers) {
    // The other fields keep their defaults, so processResponse has just the URL and headers to
    // work from.
    HttpSimpleResponse response;
    response.url = url;
    response.headers = headers;
    processResponse(response);
}

void HttpSessionEmulator::prepareRequestHeaders(const std::string& url, HttpHeaders& headers) {
    // Only the cookies come back: whatever else prepareRequest puts into the
    // request is not part of the caller's list.
    HttpSimpleRequest request;
    request.url = url;
    prepareRequest(request);
    headers = withCookieHeader(headers, request.cookies);
}

HttpHeaders withSessionHeaders(const boost::shared_ptr<HttpSessionEmulator>& session,
                               const std::string& url, HttpHeaders headers) {
    if (session) session->prepareHeaders(url, headers);
    return headers;
}

void processSessionHeaders(const boost::shared_ptr<HttpSessionEmulator>& session,
                           const std::string& url, const HttpHeaders& headers) {
    if (session) session->processHeaders(url, headers);
}

StringMap cookiesForUrl(HttpSessionEmulator& emulator, std::string url) {
    HttpSimpleRequest request;
    request.url = std::move(url);
    emulator.prepare(request);
    // The explicit move is needed: a member of a local object would otherwise be copied on return.
    return std::move(request.cookies);
}

}  // namespace http
}  // namespace corvane
