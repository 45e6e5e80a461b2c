/*
 * Runs one HTTP download to its end and keeps the answer in memory for a completion callback.
 * start() builds the request headers and hands a new HttpDownloaderImpl a handler that owns the
 * helper; the downloader reports back through onEvent(), which stores the results in the shared
 * State and then calls the completion. The accessors, takeResponse() and toResponse() read that
 * State without a lock, so they belong in or after the completion. A State holds one download's
 * results, so a helper may be started again only once the previous download has finished.
 */
#include "corvane/http/downloader_helper.h"

#include "corvane/http/http_utils.h"
#include "corvane/http/session_emulator.h"
#include "corvane/log_sources.h"
#include "corvane/make_shared_helper.h"

#include <boost/asio/error.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>

#include <mutex>

namespace corvane {
namespace http {

struct HttpDownloaderHelperAsync::State {
    State(HttpApplicationContext& context, boost::asio::io_context& io)
        : context(context), io(io) {}

    HttpApplicationContext& context;
    boost::asio::io_context& io;
    // The context's session when the download started: a download on
    // another I/O context may end after the context.
    boost::shared_ptr<HttpSessionEmulator> session;
    // Shared with the downloader, which writes the body into it. The bound of 0 is a placeholder
    // until start() sets the configured one.
    boost::shared_ptr<BoundedStringOutputStream> output =
        boost::make_shared<BoundedStringOutputStream>(0);
    boost::system::error_code error;
    // Result of the Open event, kept apart from error: an opening may report a code and still have
    // a response whose body is then read.
    boost::system::error_code openError;
    HttpHeaders headers;
    std::string content;
    StringMap cookies;
    std::string url;
    // Held weakly: the running download keeps itself alive and holds the
    // helper through its handler, so a download dropped with its I/O
    // context takes the helper along. Under the mutex, since cancel() may
    // come from any thread.
    boost::weak_ptr<HttpDownloaderImpl> downloader;
    std::mutex mutex;
    // Given to the downloader; reported once it has finished.
    std::string requestUrl;
};

HttpDownloaderHelperAsync::HttpDownloaderHelperAsync(HttpApplicationContext& context,
                                                     boost::asio::io_context& io)
    : state_(std::make_unique<State>(context, io)) {}

HttpDownloaderHelperAsync::~HttpDownloaderHelperAsync() = default;

boost::shared_ptr<HttpDownloaderHelperAsync> HttpDownloaderHelperAsync::create(
    HttpApplicationContext& context) {
    return create(context, context.ioContext());
}

boost::shared_ptr<HttpDownloaderHelperAsync> HttpDownloaderHelperAsync::create(
    HttpApplicationContext& context, boost::asio::io_context& io) {
    // start() calls shared_from_this(), so a helper has to be owned by a shared_ptr from the
    // beginning.
    return boost::make_shared<MakeSharedHelper<HttpDownloaderHelperAsync>>(context, io);
}

// The other overloads end here. Everything onEvent() needs is stored before Start(), because on
// the I/O thread the opening may begin inside that call.
void HttpDownloaderHelperAsync::start(const Completion& completion, const std::string& url,
                                      const StringMap& cookies, const HttpHeaders& headers,
                                      int method, const std::string& content) {
    HttpApplicationContext& context = state_->context;
    state_->session = context.session();
    HttpHeaders list =
        withSessionHeaders(state_->session, url, withCookieHeader(context.headers(), cookies));
    // The caller's headers come last, merged into a list that already holds the context's headers,
    // the cookies and the session's headers.
    mergeHeaders(list, headers);
    boost::shared_ptr<HttpDownloaderHelperAsync> self = shared_from_this();
    // The captured self keeps the helper alive until the downloader lets go of its callback, so a
    // caller may drop its own pointer after start().
    HttpDownloaderCallback handler = [self, completion](HttpDownloaderEvent::Event event,
                                                        const boost::system::error_code& error) {
        return onEvent(self, completion, event, error);
    };
    const auto settings = context.connectionSettings();
    // Missing settings get past this line with a bound of 0, but the HttpDownloaderImpl
    // constructor then throws invalid_argument out of start().
    state_->output->reset(settings ? settings->maxContentSize : 0);
    const auto downloader = boost::make_shared<HttpDownloaderImpl>(
        state_->io, settings, url, state_->output, handler, state_->session);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->downloader = downloader;
    }
    state_->requestUrl = url;
    // A setter that throws drops the unstarted downloader and its handler.
    downloader->setMethod(method);
    downloader->addHeaders(list);
    // Without content the option stays unset, instead of being set to an empty body.
    if (!content.empty()) downloader->setContent(content);
    downloader->Start();
}

void HttpDownloaderHelperAsync::start(const Completion& completion, const std::string& url,
                                      const StringMap& cookies, const HttpHeaders& headers,
                                      bool head) {
    // The numbers are Beast's verb values, 3 for HEAD and 2 for GET; the downloader compares its
    // method option with the same enumeration.
    start(completion, url, cookies, headers, head ? 3 : 2, std::string());
}

void HttpDownloaderHelperAsync::start(const Completion& completion, const std::string& url,
                                      const StringMap& cookies, bool head) {
    start(completion, url, cookies, HttpHeaders(), head);
}

void HttpDownloaderHelperAsync::start(const Completion& completion, const std::string& url,
                                      bool head) {
    start(completion, url, StringMap(), HttpHeaders(), head);
}

void HttpDownloaderHelperAsync::start(const Completion& completion,
                                      const HttpSimpleRequest& request) {
    start(completion, request.url, request.cookies, request.headers, request.method,
          request.content);
}

void HttpDownloaderHelperAsync::start(const HttpSimpleRequest& request,
                                      const Completion& completion) {
    start(completion, request);
}

// Returns true for each event, so the helper itself never stops a download or refuses a redirect;
// cancel() is the way to end one early.
bool HttpDownloaderHelperAsync::onEvent(const boost::shared_ptr<HttpDownloaderHelperAsync>& helper,
                                        const Completion& completion,
                                        HttpDownloaderEvent::Event event,
                                        const boost::system::error_code& error) {
    State& state = *helper->state_;
    if (event == HttpDownloaderEvent::Open) {
        state.openError = error;
    } else if (event == HttpDownloaderEvent::Finish) {
        boost::shared_ptr<HttpDownloaderImpl> downloader;
        {
            // The lock covers only the pointer. The completion runs without it, so it may call
            // cancel() or start() on this helper; both take this non-recursive mutex.
            std::lock_guard<std::mutex> lock(state.mutex);
            downloader = state.downloader.lock();
            state.downloader.reset();
        }
        if (!downloader) return true;
        state.error = error;
        // The downloader ends a fully read body with eof, which counts as success here. The other
        // codes stay, and the fields below are filled in for failures too.
        if (error == boost::asio::error::eof) state.error = boost::system::error_code();
        state.headers = downloader->responseHeaders();
        state.content = state.output->take();
        state.url = state.requestUrl;
        // A helper may be started again, and cookies of an earlier answer must not mix with the
        // new ones.
        state.cookies.clear();
        setCookiesFromHeaders(state.headers, state.cookies);
        try {
            processSessionHeaders(state.session, downloader->answerUrl(), state.headers);
        } catch (...) {
            // The answer is complete; a failing session must not keep it
            // from its owner.
            logger_t<false>("http", "DownloaderHelperAsync")
                .write(3, "session response hook failed: " +
                              boost::current_exception_diagnostic_information());
        }
        // Comes last, when all results are in place. The flag tells of the transfer only: if the
        // opening reported an error but a response came with it, this can be true while
        // httpError() holds a code.
        completion(helper, !state.error);
    }
    return true;
}

// Does nothing before start() or after Finish. Otherwise the completion still comes, later and
// from the I/O context, with a cancellation error.
void HttpDownloaderHelperAsync::cancel() {
    boost::shared_ptr<HttpDownloaderImpl> downloader;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        downloader = state_->downloader.lock();
    }
    // Called outside the lock, so that this mutex is not held while the downloader takes its own.
    if (downloader) downloader->cancel();
}

// The accessors return references into State: they last as long as the helper, and their values
// change with the next Finish or with takeResponse().
const HttpHeaders& HttpDownloaderHelperAsync::headers() const {
    return state_->headers;
}
const std::string& HttpDownloaderHelperAsync::content() const {
    return state_->content;
}
const StringMap& HttpDownloaderHelperAsync::cookies() const {
    return state_->cookies;
}
const std::string& HttpDownloaderHelperAsync::url() const {
    return state_->url;
}
const boost::system::error_code& HttpDownloaderHelperAsync::error() const {
    return state_->error;
}
const boost::system::error_code& HttpDownloaderHelperAsync::httpError() const {
    return state_->openError;
}

// Moves the strings and containers out, so the accessors should not be relied on for them
// afterwards; the two error codes are copied and stay readable. toResponse() leaves the helper
// unchanged.
HttpSimpleResponse HttpDownloaderHelperAsync::takeResponse() {
    HttpSimpleResponse response;
    response.error = state_->error;
    response.httpError = state_->openError;
    response.cookies = std::move(state_->cookies);
    response.headers = std::move(state_->headers);
    response.content = std::move(state_->content);
    response.url = std::move(state_->url);
    return response;
}

HttpSimpleResponse HttpDownloaderHelperAsync::toResponse() const {
    HttpSimpleResponse response;
    response.error = state_->error;
    response.httpError = state_->openError;
    response.cookies = state_->cookies;
    response.headers = state_->headers;
    response.content = state_->content;
    response.url = state_->url;
    return response;
}

}  // namespace http
}  // namespace corvane
