/*
 * Sends a request through a downloader and turns the downloader's events into a response for the
 * caller. perform sets the body limit, builds the headers, publishes the downloader and starts it.
 * onEvent then notes an open error, tracks the address through redirects and, at Finish, assembles
 * the response and calls the completion. The downloader is held weakly while its handler holds
 * this object strongly, so the two form no ownership cycle.
 */
#include "corvane/http/request_perform.h"

#include "DownloaderLog.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/uri.h"
#include "corvane/make_shared_helper.h"

#include <boost/asio/error.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <vector>

namespace corvane {
namespace http {

namespace {

std::string errorText(const boost::system::error_code& error) {
    return std::string(error.category().name()) + ":" + std::to_string(error.value());
}

// "/a/b/../c/./d" → "/a/c/d".
std::string withoutDotSegments(const std::string& path) {
    std::vector<std::string> kept;
    // Starts past the leading slash, so the path must begin with one; resolveLocation sees to
    // that. Empty segments are kept: "/a//b" stays as it is.
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string segment =
            path.substr(start, end == std::string::npos ? end : end - start);
        const bool last = end == std::string::npos;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            // A trailing ".." or "." names a directory, so an empty last segment keeps the closing
            // slash: "/a/b/.." leaves "a" and "", which join to "/a/".
            if (last) kept.emplace_back();
        } else if (segment == ".") {
            if (last) kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        if (last) break;
        start = end + 1;
    }
    std::string result;
    for (const auto& segment : kept) result += "/" + segment;
    return result.empty() ? "/" : result;
}

}  // namespace

std::string resolveLocation(const std::string& base, const std::string& location) {
    if (location.empty() || location.find("://") != std::string::npos) return location;
    const std::size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) return location;
    // The target names its own host, so just the scheme is borrowed: "https:" plus "//c/d".
    if (location.compare(0, 2, "//") == 0) return base.substr(0, schemeEnd + 1) + location;
    const std::size_t pathStart = base.find_first_of("/?#", schemeEnd + 3);
    const std::string origin = base.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    // The query is cut first, since a slash in it would mislead the rfind below.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    if (location[0] == '?') return origin + path + location;
    std::string target =
        location[0] == '/' ? location : path.substr(0, path.rfind('/') + 1) + location;
    // The query is set aside so that dots in it survive: "/x/../y?p=/../z" becomes "/y?p=/../z".
    const std::size_t queryStart = target.find_first_of("?#");
    const std::string query = queryStart == std::string::npos ? "" : target.substr(queryStart);
    return origin + withoutDotSegments(target.substr(0, queryStart)) + query;
}

HttpRequestPerformImpl::HttpRequestPerformImpl(HttpApplicationContext& context,
                                               RedirectHandler onRedirect, bool interruptOnHeaders)
    : context_(context),
      output_(boost::make_shared<BoundedStringOutputStream>(0)),
      onRedirect_(std::move(onRedirect)),
      interruptOnHeaders_(interruptOnHeaders) {}

// perform calls shared_from_this, so the object must be owned by a shared_ptr.
boost::shared_ptr<HttpRequestPerformImpl> HttpRequestPerformImpl::create(
    HttpApplicationContext& context, RedirectHandler onRedirect, bool interruptOnHeaders) {
    return boost::make_shared<MakeSharedHelper<HttpRequestPerformImpl>>(
        context, std::move(onRedirect), interruptOnHeaders);
}

template <class... Args>
void HttpRequestPerformImpl::log(int severity, const char* format, const Args&... args) {
    if (logger_) logger_->write(severity, detail::logText(format, args...));
}

void HttpRequestPerformImpl::perform(const HttpSimpleRequest& request,
                                     const Completion& completion) {
    if (currentDownloader()) log(3, "Performing new request when previous is not ended");
    const auto settings = context_.connectionSettings();
    // The request can lower the configured limit but not raise it: with 1000 configured, 200 gives
    // 200, 5000 gives 1000 and 0 leaves 1000.
    std::uint64_t limit = settings ? settings->maxContentSize : 0;
    if (request.maxContentSize > 0) limit = std::min(limit, request.maxContentSize);
    output_->reset(limit);
    boost::shared_ptr<HttpRequestPerformImpl> self = shared_from_this();
    // Shared by the handler's calls for this request, so that an error seen at Open is still there
    // at Finish.
    auto openError = boost::make_shared<boost::system::error_code>();
    redirects_ = 0;
    currentUrl_ = request.url;
    // The captured self keeps this object alive as long as the downloader keeps the handler, even
    // if the caller lets go.
    HttpDownloaderCallback handler = [self, openError, completion](
                                         HttpDownloaderEvent::Event event,
                                         const boost::system::error_code& error) {
        return self->onEvent(openError, completion, event, error);
    };
    HttpHeaders headers = withCookieHeader(context_.headers(), request.cookies);
    mergeHeaders(headers, request.headers);
    const auto downloader = boost::make_shared<HttpDownloaderImpl>(
        context_.ioContext(), settings, request.url, output_, handler, context_.session());
    // Must come before Start: onEvent ignores events while no downloader is set, so the completion
    // would not be called.
    setDownloader(downloader);
    logger_ = boost::make_shared<logger_t<false>>("http", "RequestPerform",
                                                  downloader->transportObject());
    // A setter that throws drops the unstarted downloader and its handler.
    downloader->setVersion(request.version);
    downloader->setMethod(request.method);
    downloader->addHeaders(headers);
    if (!request.content.empty()) downloader->setContent(request.content);
    if (interruptOnHeaders_) downloader->setOption("interruptOnHeaders", "1");
    downloader->Start();
}

bool HttpRequestPerformImpl::onEvent(const boost::shared_ptr<boost::system::error_code>& openError,
                                     const Completion& completion, HttpDownloaderEvent::Event event,
                                     const boost::system::error_code& error) {
    // The strong pointer keeps the downloader usable for the whole call. It is null after Finish,
    // so a late event is passed over.
    const boost::shared_ptr<HttpDownloaderImpl> downloader = currentDownloader();
    if (!downloader) return true;
    log(0, "calling notify: event = %1%, ec = %2%, %3%", static_cast<int>(event), errorText(error),
        error.message());
    switch (event) {
        case HttpDownloaderEvent::Open:
            *openError = error;
            if (error)
                log(3, "open event failed: ec = %1%, %2%, url = %3%", errorText(error),
                    error.message(), hideUrlPassword(currentUrl_));
            return true;
        case HttpDownloaderEvent::Redirect: {
            ++redirects_;
            const HttpHeaders headers = downloader->responseHeaders();
            // The transport opens relative targets against the page that named
            // them, so the absolute one is what was requested next.
            const std::string location = resolveLocation(currentUrl_, locationHeader(headers));
            log(1, "making redirect from { %1% } to { %2% }", hideUrlPassword(currentUrl_),
                hideUrlPassword(location));
            // Becomes the base for the next relative target, and the response's url if no further
            // redirect comes. It changes before onRedirect_ is asked, whatever the answer.
            currentUrl_ = location;
            return onRedirect_ ? onRedirect_(headers) : true;
        }
        case HttpDownloaderEvent::Finish: {
            boost::system::error_code finished = error;
            // End of stream counts as success, as a body may end with the connection. If Open had
            // failed, its error is still reported below.
            if (finished == boost::asio::error::eof) finished = boost::system::error_code();
            if (finished)
                log(3, "finished with ec = %1%, %2%, url = %3%, redirected %4% times",
                    errorText(finished), finished.message(), hideUrlPassword(currentUrl_),
                    redirects_);
            HttpSimpleResponse response;
            response.headers = downloader->responseHeaders();
            response.content = output_->take();
            response.error = finished ? finished : *openError;
            response.url = currentUrl_;
            response.sourceUrl = downloader->answerUrl();
            response.source = downloader->answerSource();
            setCookiesFromHeaders(response.headers, response.cookies);
            // Cleared before the completion runs, so that the completion may call perform again.
            // Clearing afterwards would wipe the new downloader, and its events would be ignored.
            setDownloader(nullptr);
            completion(std::move(response));
            return true;
        }
        default:
            return true;
    }
}

// currentDownloader has released the mutex before the downloader is cancelled, so a Finish
// arriving inside that call could take it again without deadlock. After Finish this does nothing.
void HttpRequestPerformImpl::cancel() {
    // The downloader ends with ECANCELED, which Finish hands on.
    if (const auto downloader = currentDownloader()) downloader->cancel();
}

boost::shared_ptr<HttpDownloaderImpl> HttpRequestPerformImpl::currentDownloader() {
    const std::lock_guard<std::mutex> lock(downloaderMutex_);
    return downloader_.lock();
}

void HttpRequestPerformImpl::setDownloader(
    const boost::shared_ptr<HttpDownloaderImpl>& downloader) {
    const std::lock_guard<std::mutex> lock(downloaderMutex_);
    downloader_ = downloader;
}

}  // namespace http
}  // namespace corvane
