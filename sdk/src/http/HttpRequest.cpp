/*
 * Performs one HTTP request synchronously and keeps its result for the accessors. perform() builds
 * the header list and hands it to a fresh Impl, which runs the downloader on an I/O context of its
 * own until no work is left. The outcome is then copied or moved into the HttpRequest, replacing
 * that of the previous call, and the response headers are passed to the session. The get()
 * overloads all end in perform().
 */
#include "corvane/http/http_request.h"

#include "corvane/http/downloader.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/output_stream.h"

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>

#include <memory>

namespace corvane {
namespace http {

// One run of a request on a private I/O context.
class HttpRequest::Impl {
public:
    Impl(boost::shared_ptr<HttpConnectionSettings> settings, HttpHeaders headers, std::string url,
         int method, boost::shared_ptr<HttpSessionEmulator> session)
        : requestHeaders(std::move(headers)),
          settings(std::move(settings)),
          url(std::move(url)),
          method(method),
          session(std::move(session)) {}

    // Blocks the calling thread until the request is over. The callback can capture a plain this
    // because io.run() returns before this method does. Headers, final URL and body are collected
    // only after that, when no handler can still change them.
    boost::system::error_code run() {
        io.restart();
        auto downloader = boost::make_shared<HttpDownloaderImpl>(
            io, settings, url, output,
            [this](HttpDownloaderEvent::Event event, const boost::system::error_code& ec) {
                return onEvent(event, ec);
            },
            session);
        downloader->setMethod(method);
        downloader->addHeaders(requestHeaders);
        if (interruptOnHeaders) downloader->setOption("interruptOnHeaders", "1");
        if (!requestBody.empty()) downloader->setContent(requestBody);
        downloader->Start();
        io.run();
        responseHeaders = downloader->responseHeaders();
        answerUrl = downloader->answerUrl();
        bodyText = output->take();
        // eof only marks the end of the answer, so it counts as success.
        if (error == boost::asio::error::eof) error = boost::system::error_code();
        return error;
    }

    boost::asio::io_context io;
    std::string bodyText;
    // Where the answer came from, after any redirect.
    std::string answerUrl;
    HttpHeaders requestHeaders;
    HttpHeaders responseHeaders;
    // Has to stay declared before output, whose initializer reads the size limit from this member.
    boost::shared_ptr<HttpConnectionSettings> settings;
    std::string url;
    int method = 2;
    boost::shared_ptr<HttpSessionEmulator> session;
    // Without settings the downloader refuses to start.
    boost::shared_ptr<BoundedStringOutputStream> output =
        boost::make_shared<BoundedStringOutputStream>(settings ? settings->maxContentSize : 0);
    boost::system::error_code error;
    std::string requestBody;
    bool interruptOnHeaders = false;
    bool interruptOnError = true;

private:
    // Open stores its code even when there is no error, while a clean Finish leaves the stored one
    // alone, so a failure at opening survives to the end. With interruptOnError off, the answer is
    // true even after an error.
    bool onEvent(HttpDownloaderEvent::Event event, const boost::system::error_code& ec) {
        // A failure during the body (time-out, a body cut short, an answer
        // too large) or before any answer (an invalid URL) only comes with
        // Finish; it must not read as success.
        if (event == HttpDownloaderEvent::Open)
            error = ec;
        else if (event == HttpDownloaderEvent::Finish && ec && ec != boost::asio::error::eof)
            error = ec;
        return !ec || !interruptOnError;
    }
};

HttpRequest::HttpRequest(boost::shared_ptr<HttpConnectionSettings> settings, HttpHeaders headers,
                         boost::shared_ptr<HttpSessionEmulator> session)
    : settings_(std::move(settings)),
      session_(std::move(session)),
      defaultHeaders_(std::move(headers)) {}

// The cast is there to call session() through a const reference.
HttpRequest HttpRequest::fromContext(const HttpApplicationContext& context) {
    return HttpRequest(context.connectionSettings(), context.headers(),
                       const_cast<HttpApplicationContext&>(context).session());
}

HttpRequest HttpRequest::fromContext(boost::shared_ptr<HttpConnectionSettings> settings,
                                     HttpHeaders headers,
                                     boost::shared_ptr<HttpSessionEmulator> session) {
    return HttpRequest(std::move(settings), std::move(headers), std::move(session));
}

// Returns true when the request ended without an error; headers, cookies and body are stored
// either way. Headers are layered, with later ones winning: the defaults with the cookies added,
// then the session's, then the caller's own. An empty content sends no body.
bool HttpRequest::perform(const std::string& url, const StringMap& cookies,
                          const HttpHeaders& headers, int method, const std::string& content) {
    HttpHeaders list =
        withSessionHeaders(session_, url, withCookieHeader(defaultHeaders_, cookies));
    mergeHeaders(list, headers);
    auto impl = std::make_unique<Impl>(settings_, std::move(list), url, method, session_);
    impl->interruptOnHeaders = interruptOnHeaders_;
    impl->interruptOnError = interruptOnError_;
    if (!content.empty()) impl->requestBody = content;
    const boost::system::error_code error = impl->run();
    error_ = error;
    responseHeaders_ = impl->responseHeaders;
    // This is the URL as requested. The one reached after redirects goes only to the session,
    // below.
    url_ = impl->url;
    content_ = std::move(impl->bodyText);
    // Cleared first, so that cookies from an earlier request do not mix with those of this answer.
    cookies_.clear();
    setCookiesFromHeaders(responseHeaders_, cookies_);
    const std::string answerUrl = std::move(impl->answerUrl);
    // Frees the I/O context and the rest of the run before the session is called; answerUrl was
    // moved out beforehand because it is still needed.
    impl.reset();
    processSessionHeaders(session_, answerUrl, responseHeaders_);
    return !error_;
}

bool HttpRequest::perform(const HttpSimpleRequest& request) {
    return perform(request.url, request.cookies, request.headers, request.method, request.content);
}

bool HttpRequest::get(const std::string& url, const StringMap& cookies, const HttpHeaders& headers,
                      bool head) {
    // The method numbers are Boost.Beast verb values: 2 is GET and 3 is HEAD.
    return perform(url, cookies, headers, head ? 3 : 2, std::string());
}

bool HttpRequest::get(const std::string& url, bool head) {
    return get(url, StringMap(), HttpHeaders(), head);
}

bool HttpRequest::get(const std::string& url, const StringMap& cookies, bool head) {
    return get(url, cookies, HttpHeaders(), head);
}

bool HttpRequest::get(const std::string& url, const HttpHeaders& headers, bool head) {
    return get(url, StringMap(), headers, head);
}

void HttpRequest::setInterruptOnHeaders(bool value) {
    interruptOnHeaders_ = value;
}
void HttpRequest::setInterruptOnError(bool value) {
    interruptOnError_ = value;
}

const boost::system::error_code& HttpRequest::error() const {
    return error_;
}
const HttpHeaders& HttpRequest::responseHeaders() const {
    return responseHeaders_;
}
const std::string& HttpRequest::content() const {
    return content_;
}
const std::string& HttpRequest::url() const {
    return url_;
}
const StringMap& HttpRequest::cookies() const {
    return cookies_;
}

// Moves the results out, so the accessors for cookies, headers, content and URL should not be
// relied on until the next perform(). error_ is copied and stays. Use toResponse() to keep
// everything in place.
HttpSimpleResponse HttpRequest::takeResponse() {
    HttpSimpleResponse response;
    response.error = error_;
    response.cookies = std::move(cookies_);
    response.headers = std::move(responseHeaders_);
    response.content = std::move(content_);
    response.url = std::move(url_);
    return response;
}

HttpSimpleResponse HttpRequest::toResponse() const {
    HttpSimpleResponse response;
    response.error = error_;
    response.cookies = cookies_;
    response.headers = responseHeaders_;
    response.content = content_;
    response.url = url_;
    return response;
}

}  // namespace http
}  // namespace corvane
