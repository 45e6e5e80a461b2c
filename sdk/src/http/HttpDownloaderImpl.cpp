/*
 * Drives one HTTP transfer over a DownloadStream: it opens the URL, decodes the body if needed,
 * writes it to an output and reports each stage to a callback. Start() leads to open() and
 * handleOpen(); then handleRead(), processRead() and startRead() take turns until finish() sends
 * the Finish event and shuts everything down. Timers carry the timeouts, pauses, bandwidth waits,
 * retries and cancellation, and their pending waits keep the object alive. stateMutex_ guards the
 * flags and timers, callbackMutex_ the callback; where both are needed the callback's is taken
 * first. Setters for the request belong before Start().
 */
#include "corvane/http/downloader.h"

#include "DownloaderLog.h"
#include "ErrorCodes.h"
#include "corvane/http/download_stream.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/logger_tag_pool.h"
#include "corvane/http/uri.h"
#include "corvane/make_shared_helper.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <limits>
#include <stdexcept>

namespace corvane {
namespace http {

namespace {

typedef boost::system::error_code ErrorCode;

// Bytes one body read takes at most: at full speed, and under a bandwidth
// limit or an interruption after a byte count.
const std::size_t largeRead = 262144;
// An eighth of the large size, so a limit is checked after at most 32 KiB instead of 256 KiB.
const std::size_t smallRead = 32768;

bool isCanceled(const ErrorCode& ec) {
    // Compares with a portable condition, so a code of another category that maps to it matches as
    // well, including Asio's operation_aborted.
    return ec == boost::system::errc::operation_canceled;
}

bool isAborted(const ErrorCode& ec) {
    // The exact code Asio gives to a timer wait that was cancelled or whose expiry was moved.
    return ec == boost::asio::error::operation_aborted;
}

// OpenSSL's "unexpected record" of the SSL library, which a retry cures.
bool isUnexpectedRecord(const ErrorCode& ec) {
    // Only values of the SSL category are packed OpenSSL errors; taking a library and a reason out
    // of another category's number would give nonsense.
    if (ec.category() != boost::asio::error::get_ssl_category()) return false;
    const unsigned long value = static_cast<unsigned long>(ec.value());
    return ERR_GET_LIB(value) == ERR_LIB_SSL && ERR_GET_REASON(value) == SSL_R_UNEXPECTED_RECORD;
}

using detail::tagPointer;

}  // namespace

HttpDownloader::~HttpDownloader() = default;

template <class... Args>
void HttpDownloaderImpl::log(int severity, const char* format, const Args&... args) {
    // Checked before formatting, so a message below the accepted level costs no string building.
    // The arguments themselves are still evaluated by the caller.
    if (!logger_.accepts(severity)) return;
    logger_.write(severity, detail::logText(format, args...));
}

HttpDownloaderImpl::HttpDownloaderImpl(boost::asio::io_context& io,
                                       boost::shared_ptr<HttpConnectionSettings> settings,
                                       std::string url, boost::shared_ptr<OutputStream> output,
                                       Callback callback,
                                       boost::shared_ptr<HttpSessionEmulator> session,
                                       std::uint64_t tag)
    : io_(io),
      transport_(boost::make_shared<MakeSharedHelper<DownloadStream>>(io, tagPointer(tag))),
      timeoutTimer_(io),
      pauseTimer_(io),
      limitTimer_(io),
      cancelTimer_(io),
      retryTimer_(io),
      settings_(std::move(settings)),
      url_(std::move(url)),
      output_(std::move(output)),
      callback_(std::move(callback)),
      tag_(tag),
      session_(std::move(session)),
      logger_("http", "HttpDownloaderImpl", tagPointer(tag)) {
    // Must come before the first use of settings_; later code reads its timeouts and limits
    // without checking the pointer.
    if (!settings_) throw std::invalid_argument("HttpDownloaderImpl needs connection settings");
    const HttpProxySettings& proxy = settings_->proxy;
    // A proxy that is enabled but has no address counts as none, and the option is then set to
    // false explicitly.
    if (proxy.enabled && !proxy.address.empty()) {
        transport_->setOption("proxy", true);
        transport_->setOption("proxy.type", proxy.type);
        transport_->setOption("proxy.address", proxy.address);
        transport_->setOption("proxy.port", proxy.port);
        if (!proxy.user.empty()) {
            transport_->setOption("proxy.user", proxy.user);
            transport_->setOption("proxy.password", proxy.password);
        }
    } else {
        transport_->setOption("proxy", false);
    }
    transport_->setOption("max_redirects", static_cast<unsigned long>(settings_->maxRedirects));
}

// Draws a fresh log tag. The tag goes to both the logger and the transport, so their lines can be
// matched.
HttpDownloaderImpl::HttpDownloaderImpl(boost::asio::io_context& io,
                                       boost::shared_ptr<HttpConnectionSettings> settings,
                                       std::string url, boost::shared_ptr<OutputStream> output,
                                       Callback callback,
                                       boost::shared_ptr<HttpSessionEmulator> session)
    : HttpDownloaderImpl(io, std::move(settings), std::move(url), std::move(output),
                         std::move(callback), std::move(session), LoggerTagPool::next()) {}

HttpDownloaderImpl::~HttpDownloaderImpl() = default;

void HttpDownloaderImpl::setMethod(int verb) {
    transport_->setOption("method", verb);
}

void HttpDownloaderImpl::setVersion(int version) {
    transport_->setOption("version", version);
}

void HttpDownloaderImpl::setContent(const std::string& content) {
    transport_->setOption("content", content);
}

void HttpDownloaderImpl::setOption(const std::string& key, const std::string& value) {
    transport_->setOption(key, value);
}

void HttpDownloaderImpl::addHeaders(const HttpHeaders& headers) {
    for (const auto& header : headers) transport_->addHeader(header.first, header.second);
}

void HttpDownloaderImpl::setBandwidth(boost::shared_ptr<HttpBandwidth> bandwidth) {
    bandwidth_ = std::move(bandwidth);
}

int HttpDownloaderImpl::method() const {
    // GET applies when setMethod() was not called. hasBody() and processRead() depend on this
    // value to recognise HEAD.
    return transport_->options().get<int>("method",
                                          static_cast<int>(boost::beast::http::verb::get));
}

// Makes one entry for each field line, so repeated fields such as Set-Cookie stay separate. The
// strings are copies and outlive the transport.
HttpHeaders HttpDownloaderImpl::responseHeaders() const {
    HttpHeaders headers;
    for (const auto& field : transport_->response())
        headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return headers;
}

bool HttpDownloaderImpl::hasResponse() const {
    return transport_->hasResponse();
}

AnswerConnection HttpDownloaderImpl::answerConnection() const {
    return transport_->answerConnection();
}

AnswerSource HttpDownloaderImpl::answerSource() const {
    return transport_->answerSource();
}

std::string HttpDownloaderImpl::answerUrl() const {
    // Falls back to the URL given to the constructor while the transport's options hold no such
    // entry.
    return transport_->options().get<std::string>("original_url", url_);
}

const void* HttpDownloaderImpl::transportObject() const {
    return transport_->currentStream();
}

bool HttpDownloaderImpl::isPaused() {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    return paused_;
}

bool HttpDownloaderImpl::isCancelled() {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    return cancelled_;
}

// Also runs again for each retry, from handleOpenError(). Failures are reported through the Finish
// event, not by a return value.
void HttpDownloaderImpl::Start() {
    log(2, "Start http downloader %1%", hideUrlPassword(url_));
    auto self = shared_from_this();
    // Taken on the first call only. A retry restores these options, which drops changes made
    // during the failed attempt, such as a Cookie field set by handleRedirect().
    if (!request_)
        request_ = std::make_unique<const DownloadStream::Options>(transport_->options());

    // Zero means no interruption. Text that is not a number leaves it at zero, while " 1000 " is
    // trimmed and gives 1000.
    interruptAfterBytes_ = 0;
    if (const auto text =
            transport_->options().get_optional<std::string>("interruptOnFinishRange")) {
        try {
            interruptAfterBytes_ =
                boost::lexical_cast<std::int64_t>(boost::algorithm::trim_copy(*text));
        } catch (const boost::bad_lexical_cast&) {
        }
    }
    interruptAfterHead_ = transport_->options().get<bool>("interruptOnHeaders", false);

    const auto parts = parseUri(url_);
    if (!parts || parts->scheme.empty()) {
        // Posted, not called directly, so the callback never runs inside Start() and the caller
        // can finish its own setup first.
        boost::asio::post(
            io_, [self] { self->finish(genericError(boost::system::errc::invalid_argument)); });
        return;
    }

    // The transport keeps this handler and the downloader owns the transport; a shared pointer
    // here would form a cycle that is never freed.
    boost::weak_ptr<HttpDownloaderImpl> weak = self;
    transport_->setHandler([weak](const std::string& previous, const std::string& url) {
        const auto downloader = weak.lock();
        return downloader ? downloader->handleRedirect(previous, url) : true;
    });

    // Armed once for an opening, so redirects followed on the way share the same time.
    // handleOpen() stops it.
    armTimer(timeoutTimer_, std::chrono::milliseconds(settings_->openTimeout),
             [self](const ErrorCode& ec) { self->handleTimeout(ec); });
    // Never expires by itself. shutDown() moves its expiry, which aborts the wait and brings
    // handleCancel() onto the I/O context even when no other operation is pending. On a retry,
    // re-arming aborts the older wait, which then finds no cancellation and does nothing.
    armTimer(cancelTimer_, std::chrono::milliseconds::max(),
             [self](const ErrorCode& ec) { self->handleCancel(ec); });
    // The transport is used on the I/O thread only.
    boost::asio::dispatch(io_, [self] { self->open(); });
}

void HttpDownloaderImpl::open() {
    // cancel() may have come before Start() or while this call was queued; cancelled_ is not
    // reset, so no connection is begun.
    if (isCancelled()) return finish(systemError(ECANCELED));
    auto self = shared_from_this();
    // Tells dropTransport() that closing alone may not stop the work in progress. handleOpen()
    // clears it.
    opening_ = true;
    auto handler = [self](const ErrorCode& ec) { self->handleOpen(ec); };
    auto coro =
        boost::make_shared<DownloadStream::OpenCoro<decltype(handler)>>(transport_, url_, handler);
    (*coro)();
}

void HttpDownloaderImpl::armTimer(Timer& timer, std::chrono::milliseconds duration,
                                  TimerHandler handler) {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    const auto now = Timer::clock_type::now();
    // Adding a huge duration to the current time would overflow. milliseconds::max() is above the
    // room left, so it becomes the latest time point and means "never".
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(Timer::time_point::max() - now);
    // Setting the expiry also aborts an earlier wait on the same timer, whose handler then gets
    // operation_aborted.
    timer.expires_at(duration < room ? now + duration : Timer::time_point::max());
    timer.async_wait(std::move(handler));
}

void HttpDownloaderImpl::cancelTimer(Timer& timer) {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    // A wait that already expired but has not run yet sees the new expiry
    // and knows it is stale.
    timer.expires_at(Timer::time_point::max());
}

// Order matters: cancellation first, then a stored redirect error, then the retry, and only then
// the Open event. The callback therefore does not see attempts that are going to be repeated.
void HttpDownloaderImpl::handleOpen(const ErrorCode& ec) {
    log(1, "handleOpen %1%:%2%", ec.value(), ec.message());
    opening_ = false;
    if (isCanceled(ec)) return finish(ec);
    if (isCancelled()) return finish(systemError(ECANCELED));
    cancelTimer(timeoutTimer_);
    // Set when handleRedirect() caught an exception. It names the real cause, so it replaces
    // whatever code the opening ended with.
    if (redirectError_) return finish(redirectError_);

    if (isUnexpectedRecord(ec)) {
        closeTransport();
        // At most 15 retries, each after 500 ms, so 7.5 seconds of waiting in total. The count
        // survives Start(); a sixteenth such failure goes on below as the result of the opening.
        if (++retries_ <= 15) {
            auto self = shared_from_this();
            armTimer(retryTimer_, std::chrono::milliseconds(500),
                     [self](const ErrorCode& timer) { self->handleOpenError(timer); });
            return;
        }
    }

    // A callback that returns false ends the download with the opening's own code, which is
    // success if the opening succeeded.
    if (!notify(HttpDownloaderEvent::Open, ec)) return finish(ec);
    // An open that failed before a response head has no body to read: its
    // own code ends the download, where a read would only add ENOTCONN.
    if (ec && !transport_->hasResponse()) return finish(ec);
    // The caller wanted the head only. The code is eof, the same as for a complete body, so it
    // reads as a regular end.
    if (interruptAfterHead_) return finish(boost::asio::error::eof);

    try {
        const auto& header = transport_->response();
        const HttpHeaders fields = responseHeaders();
        const DeclaredLength length = declaredContentLength(fields);
        // Every line of a field, read as one list.
        std::string encoding = combinedHeaderValue(fields, "Content-Encoding");
        bool coded = header.find(boost::beast::http::field::content_encoding) != header.end();
        if (hasBody() &&
            header.find(boost::beast::http::field::transfer_encoding) != header.end()) {
            // Transfer codings the parser left in the body are undone after
            // the content codings, or the answer fails: never coded bytes
            // handed on as the body.
            const std::string transfer = combinedHeaderValue(fields, "Transfer-Encoding");
            const auto undo = detail::transferCodingsToUndo(transfer);
            if (!undo) {
                log(3, "handleOpen: Transfer-Encoding not decoded: %1%", transfer.substr(0, 200));
                return finish(error::transfer_coding_unsupported);
            }
            // Which of the two frames the body is not sure.
            if (length.state != DeclaredLength::absent) {
                log(3, "handleOpen: Content-Length beside Transfer-Encoding: %1%",
                    transfer.substr(0, 200));
                return finish(error::length_beside_transfer_coding);
            }
            for (const std::string& coding : *undo) {
                // Joined as one list: "gzip" with a remaining "deflate" becomes "gzip, deflate",
                // and an empty list becomes just "deflate".
                encoding += encoding.empty() ? coding : ", " + coding;
                coded = true;
            }
        }
        if (coded) {
            // The pipeline takes the old output as its target and then replaces it, so later
            // writes pass through the decoder. A null result leaves output_ empty, and the check
            // after the try block ends the download with ENOPROTOOPT.
            pipeline_ = detail::makePipeline(encoding, output_);
            output_ = pipeline_;
            if (!pipeline_)
                log(3, "handleOpen: Content-Encoding not decoded: %1%", encoding.substr(0, 200));
        }
        if (output_ && hasBody() && length.state == DeclaredLength::valid)
            output_->expect(length.value);
    } catch (const boost::system::system_error& error) {
        // A body announced above the output's bound is not read.
        log(3, "handleOpen: %1%", error.what());
        return finish(error.code());
    } catch (...) {
        log(3, "handleOpen: %1%", boost::current_exception_diagnostic_information());
        return finish(genericError(boost::system::errc::bad_address));
    }
    if (!output_) return finish(systemError(ENOPROTOOPT));
    // Starts the read loop with an empty, successful read, so the checks for cancellation, pause,
    // HEAD and bandwidth run before the first real one.
    handleRead(ErrorCode(), 0);
}

// Guards the framing checks and the expected length. A HEAD answer with Content-Length 5000 must
// not make the output expect 5000 bytes.
bool HttpDownloaderImpl::hasBody() const {
    // Content-Length of a HEAD, 204 or 304 answer tells of a body not sent.
    const unsigned status = transport_->response().result_int();
    return method() != static_cast<int>(boost::beast::http::verb::head) && status >= 200 &&
           status != 204 && status != 304;
}

// Runs when the retry wait ends. An aborted wait means shutDown() came in between, so nothing is
// started again.
void HttpDownloaderImpl::handleOpenError(const ErrorCode& ec) {
    if (isAborted(ec)) {
        log(3, "handleOpen: operation_aborted");
        return finish(systemError(ECANCELED));
    }
    log(3, "handleOpen: SSL 0x140940f5 RETRY");
    transport_->replaceOptions(*request_);
    Start();
}

// Each read, resumed pause and bandwidth wait comes back through here. Exceptions from
// processRead() become the Finish code: a system_error keeps its own code, others give
// bad_address.
void HttpDownloaderImpl::handleRead(const ErrorCode& ec, std::size_t bytes) {
    log(0, "handleRead length=%1%, %2%:%3%", bytes, ec.value(), ec.message());
    {
        boost::recursive_mutex::scoped_lock lock(stateMutex_);
        // From here on no read is pending, so a late timeout must not judge the transfer by its
        // body progress.
        reading_ = false;
    }
    try {
        processRead(ec, bytes);
    } catch (const boost::system::system_error& error) {
        // The output could not take the bytes (EIO), or the like.
        log(3, "handleRead: %1%", boost::current_exception_diagnostic_information());
        finish(error.code());
    } catch (...) {
        log(3, "handleRead: %1%", boost::current_exception_diagnostic_information());
        finish(genericError(boost::system::errc::bad_address));
    }
}

// Each path either calls finish(), arms one timer or starts one read. This keeps a single
// operation in flight, which matters because buffer_ is shared by successive reads.
void HttpDownloaderImpl::processRead(const ErrorCode& ec, std::size_t bytes) {
    if (isCanceled(ec)) return finish(ec);
    // Stopped before the pause check, so a paused download does not time out.
    cancelTimer(timeoutTimer_);
    if (isCancelled()) return finish(systemError(ECANCELED));

    {
        boost::recursive_mutex::scoped_lock lock(stateMutex_);
        if (paused_) {
            // notify() takes callbackMutex_ and runs the caller's code, which may call pause() or
            // cancel(). Holding stateMutex_ here would reverse the lock order and could deadlock
            // with another thread.
            lock.unlock();
            if (!notify(HttpDownloaderEvent::Pause, ErrorCode())) return finish(ErrorCode());
            auto self = shared_from_this();
            lock.lock();
            // Checked again under the lock, and the wait is armed under it too: a resume() from
            // another thread either clears the flag first or finds a wait to cancel.
            if (paused_) {
                // The bytes just read stay in buffer_, neither written nor counted. Their code and
                // length wait in the handler and go through handleRead() again after the pause.
                armTimer(pauseTimer_, std::chrono::milliseconds::max(),
                         [self, ec, bytes](const ErrorCode& timer) {
                             self->handleResume(ec, bytes, timer);
                         });
                return;
            }
            // Resumed from the Pause callback: go on at once.
            lock.unlock();
            if (!notify(HttpDownloaderEvent::Download, ErrorCode())) return finish(ErrorCode());
        }
    }

    if (interruptAfterHead_) return finish(boost::asio::error::eof);
    // Ends HEAD on the first empty pass, without a read. It comes before the eof branch, so a
    // decoder set up from the headers is not closed over a body that was never sent. A truncated
    // stream is harmless here and becomes eof.
    if (method() == static_cast<int>(boost::beast::http::verb::head) && bytes == 0) {
        if (isStreamTruncated(ec)) return finish(boost::asio::error::eof);
        return finish(ec);
    }

    if (ec == boost::asio::error::eof) {
        written_ += static_cast<std::int64_t>(bytes);
        if (!writeOutput(bytes)) return;
        // May throw for an incomplete coded body; handleRead() then finishes with that error, so
        // eof is reported only after the decoder and the flush have succeeded.
        endOfBody();
        return finish(boost::asio::error::eof);
    }
    // Beast's way to say that the buffer is full and more body follows: the normal result of a
    // read in the middle, not a failure.
    if (ec == boost::beast::http::error::need_buffer) {
        written_ += static_cast<std::int64_t>(bytes);
        if (!writeOutput(bytes)) return;
    } else if (ec) {
        log(3, "handleRead: %1%:%2%", ec.value(), ec.message());
        // What came before the failure stays with the caller.
        written_ += static_cast<std::int64_t>(bytes);
        if (!writeOutput(bytes)) return;
        // Flushed without closing the pipeline: the body is known to be incomplete, and the read
        // error should be the one reported.
        if (output_) output_->flush();
        return finish(ec);
    }

    if (bandwidth_) {
        bandwidth_->addBytes(bytes);
        const bool reached = bandwidth_->isLimitReached();
        const std::int64_t wait = bandwidth_->limitWait(settings_->limitDelay);
        // Waits even for 0 ms when the limit is reached, then checks again. The timer passes zero
        // bytes, so nothing is written or counted twice, and an aborted wait ends the download
        // through the cancellation check.
        if (reached || wait > 0) {
            auto self = shared_from_this();
            armTimer(limitTimer_, std::chrono::milliseconds(wait),
                     [self](const ErrorCode& timer) { self->handleRead(timer, 0); });
            return;
        }
    }

    // Checked after whole reads, so the count may be passed. With a limit of 100000 and full reads
    // of 32768 it stops at 131072, after the fourth. The count is of bytes before content
    // decoding.
    if (interruptAfterBytes_ > 0 && written_ >= interruptAfterBytes_) {
        if (output_) output_->flush();
        return finish(boost::asio::error::eof);
    }
    startRead();
}

// On false the download has already been finished, so the caller must simply return. Zero bytes or
// no output count as success.
bool HttpDownloaderImpl::writeOutput(std::size_t bytes) {
    if (bytes == 0 || !output_) return true;
    if (output_->write(bytes, buffer_.data()) == bytes) return true;
    log(3, "handleRead: the output took fewer than %1% bytes", bytes);
    finish(genericError(boost::system::errc::io_error));
    return false;
}

// Runs only after the last bytes were written. What it throws reaches handleRead() and replaces
// the success.
void HttpDownloaderImpl::endOfBody() {
    // A compressed body that stops early is an error, not a short success.
    if (pipeline_) pipeline_->close();
    if (output_) output_->flush();
}

void HttpDownloaderImpl::startRead() {
    auto self = shared_from_this();
    {
        boost::recursive_mutex::scoped_lock lock(stateMutex_);
        reading_ = true;
        // Start of the first progress window, set with reading_ under the lock so that
        // handleTimeout() sees both together.
        windowStart_ = transport_->bodyBytesReceived();
    }
    armTimer(timeoutTimer_, std::chrono::milliseconds(settings_->readTimeout),
             [self](const ErrorCode& ec) { self->handleTimeout(ec); });
    // Allocated on the first read and reused, so downloads that end at the head never take the
    // memory. Small reads use only its beginning.
    if (buffer_.empty()) buffer_.resize(largeRead);
    // A limit or an interruption after a byte count is kept as closely as
    // with small reads.
    const bool small = interruptAfterBytes_ > 0 ||
                       (bandwidth_ && bandwidth_->limit() < std::numeric_limits<double>::max());
    transport_->asyncRead(
        boost::asio::buffer(buffer_.data(), small ? smallRead : buffer_.size()),
        [self](const ErrorCode& ec, std::size_t bytes) { self->handleRead(ec, bytes); });
}

void HttpDownloaderImpl::handleResume(const ErrorCode& held, std::size_t bytes,
                                      const ErrorCode& ec) {
    log(1, "handleResume %1%:%2%", ec.value(), ec.message());
    if (isCancelled()) return finish(systemError(ECANCELED));
    // Both resume() and shutDown() end the pause wait by aborting it, so the timer's code cannot
    // tell them apart; whether the transport is still open does.
    if (transport_->isOpen()) {
        if (!notify(HttpDownloaderEvent::Download, ErrorCode())) return finish(ErrorCode());
        return handleRead(held, bytes);
    }
    finish(ec);
}

// Serves the opening and the reads. While opening, reading_ is false and expiry ends the download;
// during a read, body progress can earn another window.
void HttpDownloaderImpl::handleTimeout(const ErrorCode& ec) {
    if (isAborted(ec)) return;
    {
        // A wait that expired just before the timer was changed carries no abort code. An expiry
        // in the future shows that it is stale.
        boost::recursive_mutex::scoped_lock lock(stateMutex_);
        // Re-armed or cancelled after it expired.
        if (timeoutTimer_.expiry() > Timer::clock_type::now()) return;
        if (reading_ && bodyKeepsMoving()) {
            auto self = shared_from_this();
            armTimer(timeoutTimer_, std::chrono::milliseconds(settings_->readTimeout),
                     [self](const ErrorCode& timer) { self->handleTimeout(timer); });
            return;
        }
    }
    log(1, "handleTimeout %1%:%2%", ec.value(), ec.message());
    if (isCancelled()) return finish(systemError(ECANCELED));
    closeTransport();
    finish(systemError(ETIMEDOUT));
}

bool HttpDownloaderImpl::bodyKeepsMoving() {
    // A read may take longer than one window while its buffer fills; it
    // lives on only while the body moves at least lowSpeedBytes a window.
    const std::uint64_t received = transport_->bodyBytesReceived();
    // With lowSpeedBytes at 1000, a window that moved 1500 bytes goes on and one that moved 999
    // times out. At 0 or below, a single byte is enough. The caller holds stateMutex_, since
    // windowStart_ moves on with each check.
    const std::uint64_t moved = received - windowStart_;
    windowStart_ = received;
    const std::int64_t floor = settings_->lowSpeedBytes;
    return moved > 0 && (floor <= 0 || moved >= static_cast<std::uint64_t>(floor));
}

// Runs after every shutDown() that finds the wait pending. Without cancelled_ it was an ordinary
// end, a close() or a retry, and there is nothing to report.
void HttpDownloaderImpl::handleCancel(const ErrorCode& ec) {
    log(1, "handleCancel %1%:%2%", ec.value(), ec.message());
    if (isCancelled()) finish(systemError(ECANCELED));
}

// Called by the transport during the opening; false refuses the redirect. Exceptions stay inside
// and are kept in redirectError_ for handleOpen().
bool HttpDownloaderImpl::handleRedirect(const std::string& previous, const std::string& url) {
    try {
        const std::string encoded = encodeNonAscii(url);
        log(1, "handleRedirect %1% -> %2%", previous, encoded);
        if (session_) {
            // One Cookie field: the session's cookies join the request's own.
            const auto& options = transport_->options();
            const std::string own = options.get<std::string>("additional.Cookie", "");
            HttpHeaders headers;
            session_->prepareHeaders(encoded, headers);
            StringMap cookies = cookiesFromText(own);
            insertMapValues(cookies, cookiesFromText(headerValue(headers, "Cookie")));
            if (!cookies.empty()) {
                // An existing field is replaced and a missing one added, so the request does not
                // end up with two Cookie fields.
                if (options.get_child_optional("additional.Cookie"))
                    transport_->setOption("additional.Cookie", cookieString(cookies));
                else
                    transport_->addHeader("Cookie", cookieString(cookies));
            }
        }
        return notify(HttpDownloaderEvent::Redirect, ErrorCode());
    } catch (...) {
        log(3, "handleRedirect: %1%", boost::current_exception_diagnostic_information());
        redirectError_ = genericError(boost::system::errc::bad_address);
        return false;
    }
}

// Holds callbackMutex_ for the whole call, so a close() from another thread waits for the callback
// to return. The mutex is recursive, so close() also works from within the callback.
bool HttpDownloaderImpl::notify(HttpDownloaderEvent::Event event, const ErrorCode& ec) {
    boost::recursive_mutex::scoped_lock lock(callbackMutex_);
    // Closed: nobody listens, and nothing goes on.
    if (silenced_) return false;
    // Tells close() that it was called from inside the callback, which must not be destroyed while
    // it runs.
    ++notifying_;
    const bool answer = doEventNotify(callback_, event, ec);
    --notifying_;
    // Closed from the callback: the download ends here, whatever the answer,
    // and arms nothing more (a paused one would wait for ever).
    return answer && !silenced_;
}

bool HttpDownloaderImpl::doEventNotify(const Callback& callback, HttpDownloaderEvent::Event event,
                                       const ErrorCode& ec) {
    if (!callback) {
        log(3, "Try to call notification function after finish");
        return true;
    }
    try {
        return callback(event, ec);
    } catch (...) {
        log(3, "doEventNotify: %1%", boost::current_exception_diagnostic_information());
        // A callback that throws is treated as one that agreed, so the download goes on.
        return true;
    }
}

// May be reached more than once, for example by a read and by handleCancel(). The first call takes
// the callback away, so Finish is delivered at most once.
void HttpDownloaderImpl::finish(const ErrorCode& ec) {
    if (ec == error::content_too_large && output_) {
        // A body refused for its size leaves nothing behind (a file goes).
        try {
            output_->discard();
        } catch (...) {
            log(3, "finish: %1%", boost::current_exception_diagnostic_information());
        }
    }
    {
        boost::recursive_mutex::scoped_lock lock(callbackMutex_);
        // Moved to a local before the call: close() from within Finish can then clear the member
        // without touching the running function. What the callback owns is released at the end of
        // this block.
        Callback callback(std::move(callback_));
        callback_.clear();
        if (!silenced_) doEventNotify(callback, HttpDownloaderEvent::Finish, ec);
    }
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    shutDown();
}

void HttpDownloaderImpl::closeTransport() {
    auto self = shared_from_this();
    // Runs at once on the I/O thread and is queued from others. The captured self keeps the object
    // alive until then, so this cannot be used from the destructor.
    boost::asio::dispatch(io_, [self] { self->dropTransport(); });
}

void HttpDownloaderImpl::dropTransport() {
    transport_->close();
    // The new stream gets a copy of the options, so method() and answerUrl() still give the same
    // values. Clearing the flag keeps repeated shutdowns from replacing it again.
    if (opening_) {
        // An opening that is still resolving the host would connect after
        // the close: without its stream it ends at its next step instead.
        transport_ = boost::make_shared<MakeSharedHelper<DownloadStream>>(
            io_, transport_->options(), tagPointer(tag_));
        opening_ = false;
    }
}

// Ends the download silently: once silenced_ is set no new event is delivered, not even Finish.
// cancel() is the variant that still reports.
void HttpDownloaderImpl::close() {
    {
        boost::recursive_mutex::scoped_lock lock(callbackMutex_);
        silenced_ = true;
        // A running callback is left to return; it is the last.
        if (notifying_ == 0) callback_.clear();
    }
    shutDown();
}

// Safe to repeat. Moving the expiries aborts the pending waits, whose handlers hold the
// downloader; otherwise the endless cancel wait would keep it alive.
void HttpDownloaderImpl::shutDown() {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    log(1, "close");
    closeTransport();
    cancelTimer(timeoutTimer_);
    cancelTimer(pauseTimer_);
    cancelTimer(limitTimer_);
    cancelTimer(cancelTimer_);
    cancelTimer(retryTimer_);
}

// Only sets a flag. A read in progress completes first, and processRead() then sends the Pause
// event and holds its bytes.
void HttpDownloaderImpl::pause() {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    log(2, "pause");
    paused_ = true;
}

void HttpDownloaderImpl::resume() {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    if (!paused_) return;
    log(2, "resume");
    paused_ = false;
    boost::system::error_code ignored;
    // Aborts the wait so that handleResume() runs on the I/O context. If the pause has not taken
    // effect yet, no wait exists and clearing the flag is enough.
    pauseTimer_.cancel(ignored);
}

void HttpDownloaderImpl::cancel() {
    boost::recursive_mutex::scoped_lock lock(stateMutex_);
    log(2, "cancel");
    // Set before shutDown(), because the handlers it wakes check this flag to choose ECANCELED.
    // The lock covers both steps, so they cannot see one without the other.
    cancelled_ = true;
    shutDown();
}

}  // namespace http
}  // namespace corvane
