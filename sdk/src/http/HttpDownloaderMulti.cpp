/*
 * Downloads one URL into an output stream through a chain of GET requests: when one ends without a
 * final outcome, the next goes on from the bytes already written. Request events reach onEvent,
 * which ends the download or lets it continue. The stream wrapper and the downloader share a token
 * that holds the callbacks, the cancelled flag and a queue of reports. Events are handled under
 * the token's mutex and only queue reports; Token::deliver then calls the user's callbacks with
 * that mutex free. Where both of the token's locks are needed, delivery is taken before mutex.
 */
#include "corvane/http/downloader_multi.h"

#include "DownloaderLog.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/logger_tag_pool.h"
#include "corvane/make_shared_helper.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <sstream>

namespace corvane {

// Swaps out the queued reports and calls the callbacks in queue order. The delivery lock stops two
// threads from delivering at once and makes cancel() wait for a running callback; it is recursive
// so that a callback may itself cancel. Call this without holding mutex, which is not recursive
// and is locked again here.
void OutputStreamNotifier::Token::deliver() {
    boost::recursive_mutex::scoped_lock lock(delivery);
    std::vector<Report> reports;
    {
        boost::mutex::scoped_lock guard(mutex);
        reports.swap(pending);
    }
    for (const Report& report : reports) {
        http::HttpStatusCallback statusCallback;
        http::HttpProgressCallback progressCallback;
        {
            // The flag is read again for each report, because the callback just run may have
            // cancelled; from then on only code 5 gets through. The callback is copied here and
            // called after the guard is gone, so that it can call back into the downloader.
            boost::mutex::scoped_lock guard(mutex);
            if (cancelled && report.code != 5) continue;
            if (report.code < 0)
                progressCallback = progress;
            else
                statusCallback = status;
        }
        if (statusCallback) statusCallback(report.code);
        if (progressCallback) progressCallback(report.position, report.length);
    }
}

OutputStreamNotifier::OutputStreamNotifier(boost::shared_ptr<Token> token,
                                           boost::shared_ptr<OutputStream> inner)
    : token_(std::move(token)), inner_(std::move(inner)) {}

OutputStreamNotifier::~OutputStreamNotifier() {
    written_.clear();
    inner_.reset();
    token_.reset();
}

// Returns the bytes consumed, including those dropped for skip_, while total_ counts only what the
// inner stream took. With skip_ at 100 and a write of 150, 100 bytes are dropped and 50 offered;
// if they are taken, the result is 150 and total_ grows by 50. After a cancel it returns 0.
std::size_t OutputStreamNotifier::write(std::size_t size, const char* data) {
    std::uint64_t total = 0;
    std::size_t taken = 0;
    {
        boost::mutex::scoped_lock lock(token_->mutex);
        if (token_->cancelled || !inner_) return 0;
        const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size));
        skip_ -= skipped;
        taken = skipped;
        if (skipped < size) taken += inner_->write(size - skipped, data + skipped);
        total_ += taken - skipped;
        total = total_;
    }
    // Outside the token's mutex: what the callback reports may cancel.
    if (total != 0 && written_) written_(total);
    return taken;
}

void OutputStreamNotifier::close() {
    boost::mutex::scoped_lock lock(token_->mutex);
    if (!token_->cancelled && inner_) inner_->close();
}

void OutputStreamNotifier::flush() {
    boost::mutex::scoped_lock lock(token_->mutex);
    if (!token_->cancelled && inner_) inner_->flush();
}

void OutputStreamNotifier::expect(std::uint64_t size) {
    boost::mutex::scoped_lock lock(token_->mutex);
    if (!token_->cancelled && inner_) inner_->expect(size);
}

std::uint64_t OutputStreamNotifier::limit() const {
    // Set once at construction and read on the I/O thread.
    return inner_ ? inner_->limit() : OutputStream::limit();
}

void OutputStreamNotifier::discard() {
    boost::mutex::scoped_lock lock(token_->mutex);
    if (inner_) inner_->discard();
}

// write() reads the callback without a lock, so it has to be set before the first request starts,
// as create() does.
void OutputStreamNotifier::setWrittenCallback(WrittenCallback callback) {
    written_ = std::move(callback);
}

// Sets how many coming bytes write() drops. No lock is taken here, in skipping() or in total():
// HttpDownloaderMulti calls them with the token's mutex already held.
void OutputStreamNotifier::skip(std::uint64_t bytes) {
    skip_ = bytes;
}

std::uint64_t OutputStreamNotifier::skipping() {
    return skip_;
}

std::uint64_t OutputStreamNotifier::total() {
    return total_;
}

namespace http {

namespace {

using detail::tagPointer;

const char* eventName(HttpDownloaderEvent::Event event) {
    switch (event) {
        case HttpDownloaderEvent::Open:
            return "Open";
        case HttpDownloaderEvent::Download:
            return "Download";
        case HttpDownloaderEvent::Pause:
            return "Pause";
        case HttpDownloaderEvent::Redirect:
            return "Redirect";
        case HttpDownloaderEvent::Finish:
            return "Finish";
    }
    return "Unknown";
}

const char* yesNo(bool value) {
    return value ? "true" : "false";
}

}  // namespace

template <class... Args>
void HttpDownloaderMulti::log(int severity, const char* format, const Args&... args) {
    logger_.write(severity, detail::logText(format, args...));
}

// Starts nothing: downloadRange needs weak_from_this(), which works only once a shared pointer
// owns the object, so create() starts the first request.
HttpDownloaderMulti::HttpDownloaderMulti(HttpApplicationContext context, std::string url,
                                         const StringMap& cookies, const HttpHeaders& headers,
                                         boost::shared_ptr<OutputStream> output,
                                         HttpStatusCallback status, HttpProgressCallback progress,
                                         std::uint64_t tag, std::uint64_t start, std::uint64_t size)
    : token_(boost::make_shared<AsyncToken>(status, progress)),
      context_(std::move(context)),
      url_(std::move(url)),
      cookies_(cookies),
      headers_(headers),
      status_(std::move(status)),
      progress_(std::move(progress)),
      start_(start),
      notifier_(boost::make_shared<OutputStreamNotifier>(token_, std::move(output))),
      size_(size),
      tag_(tag),
      logger_("http", "HttpDownloaderMulti", tagPointer(tag)) {}

boost::shared_ptr<HttpDownloaderMulti> HttpDownloaderMulti::create(
    HttpApplicationContext context, std::string url, const StringMap& cookies,
    const HttpHeaders& headers, boost::shared_ptr<OutputStream> output, HttpStatusCallback status,
    HttpProgressCallback progress, std::uint64_t tag, std::uint64_t start, std::uint64_t size) {
    boost::shared_ptr<HttpDownloaderMulti> downloader =
        boost::make_shared<MakeSharedHelper<HttpDownloaderMulti>>(
            std::move(context), std::move(url), cookies, headers, std::move(output),
            std::move(status), std::move(progress), tag, start, size);
    boost::weak_ptr<HttpDownloaderMulti> weak = downloader;
    // The downloader owns the notifier, so a shared pointer captured here would form a cycle.
    downloader->notifier_->setWrittenCallback([weak](std::uint64_t total) {
        if (const auto self = weak.lock()) self->onWritten(total);
    });
    {
        // An event on an I/O thread waits for this lock and so finds current_ set. The lock ends
        // before deliver(), which takes it again.
        boost::mutex::scoped_lock lock(downloader->token_->mutex);
        downloader->start();
    }
    downloader->token_->deliver();
    return downloader;
}

HttpDownloaderMulti::~HttpDownloaderMulti() {
    cancel();
}

void HttpDownloaderMulti::start() {
    downloadRange(start_, size_ == unboundedRange ? unboundedRange : start_ + size_);
}

// Sends one GET for a range with both ends included: 500 and 999 give "bytes=500-999", which is
// 500 bytes. Runs with the token's mutex held, from create() or from the Finish event of the
// previous request. The same notifier serves each request, so its total runs on across them.
void HttpDownloaderMulti::downloadRange(std::uint64_t from, std::uint64_t to) {
    log(0, "downloadRange %1%-%2%", from, to);
    writtenAtRangeStart_ = notifier_->total();
    rangeFrom_ = from;
    rangeTo_ = to;

    // Later sources win: the caller's own headers replace those from the context, cookies and
    // session, and Range is set last so that none of them can override it.
    HttpHeaders headers = withCookieHeader(context_.headers(), cookies_);
    if (context_.session()) context_.session()->prepareHeaders(url_, headers);
    mergeHeaders(headers, headers_);

    std::string range;
    if (from != 0) {
        ranged_ = true;
        range = "bytes=" + std::to_string(from) + "-" +
                (to == unboundedRange ? std::string() : std::to_string(to));
    } else if (to == unboundedRange) {
        ranged_ = false;
    } else {
        ranged_ = true;
        range = "bytes=0-" + std::to_string(to);
    }
    if (!range.empty()) headerValueRef(headers, "Range") = range;

    auto downloader = boost::make_shared<HttpDownloaderImpl>(
        context_.ioContext(), context_.connectionSettings(), url_, notifier_,
        eventCallback(weak_from_this(), token_), context_.session(), tag_);
    downloader->setMethod(static_cast<int>(boost::beast::http::verb::get));
    downloader->addHeaders(headers);
    downloader->setBandwidth(context_.bandwidth());
    if (ranged_) downloader->setOption("interruptOnFinishRange", std::to_string(to + 1 - from));
    current_ = downloader;
    downloader->Start();
}

// Wraps onEvent for one request. The token is held strongly and the downloader weakly, so a
// request that outlives its downloader can still deliver reports, while onEvent is skipped.
HttpDownloaderCallback HttpDownloaderMulti::eventCallback(boost::weak_ptr<HttpDownloaderMulti> weak,
                                                          boost::shared_ptr<AsyncToken> token) {
    return [weak, token](HttpDownloaderEvent::Event event, const boost::system::error_code& ec) {
        // Held past the lock, so that a callback dropping the last
        // reference destroys the downloader only after the lock is free.
        boost::shared_ptr<HttpDownloaderMulti> self;
        bool result = false;
        {
            boost::mutex::scoped_lock lock(token->mutex);
            if (token->cancelled) {
                token->pending.push_back({5, 0, 0});
            } else {
                self = weak.lock();
                if (self) result = self->onEvent(event, ec);
            }
        }
        token->deliver();
        return result;
    };
}

// Queues a status code for deliver(): 1 for paused, 2 for complete, 3 for failed, 4 for an I/O
// error, 5 for cancelled, and 0 for opened. Code 2 is preceded by a progress report, so the user
// sees the final position before the end.
void HttpDownloaderMulti::finish(int code) {
    if (code == 2 && notifier_) queueProgress(notifier_->total());
    token_->pending.push_back({code, 0, 0});
}

// The position counts from the start of the resource, while the length is that of the latest
// answer alone: with start_ at 1000 and 500 bytes written, the position is 1500.
void HttpDownloaderMulti::queueProgress(std::uint64_t total) {
    if (progress_) token_->pending.push_back({-1, start_ + total, contentLength_});
}

void HttpDownloaderMulti::onWritten(std::uint64_t total) {
    {
        boost::mutex::scoped_lock lock(token_->mutex);
        if (token_->cancelled) return;
        queueProgress(total);
    }
    token_->deliver();
}

// True once the bytes held reach the total named by an answer that ran to the last byte: with
// start_ at 100 and 900 bytes written, a completeTotal_ of 1000 is reached.
bool HttpDownloaderMulti::reachedTotal() {
    return complete_ && notifier_ && start_ + notifier_->total() >= completeTotal_;
}

// Dropping the notifier marks the download as over: onFinishEvent returns early when it is
// missing.
void HttpDownloaderMulti::stop() {
    notifier_.reset();
}

bool HttpDownloaderMulti::onEvent(HttpDownloaderEvent::Event event,
                                  const boost::system::error_code& ec) {
    log(1, "onEvent '%1%' %2%:%3%", eventName(event), ec.value(), ec.message());
    const bool partial = ec.value() == 206 && ec.category() == detail::httpCategory();
    if (ec.value() != 0 && !partial && ec != boost::asio::error::eof) {
        std::ostringstream warning;
        warning << "HttpDownloaderMulti::onEvent: " << static_cast<int>(event) << ": "
                << ec.category().name() << ":" << ec.value() << "(" << ec.message() << ")\t["
                << url_ << "]";
        if (ec.value() == 416) {
            warning << "\nstart pos: " << rangeFrom_ << "; end pos " << rangeTo_ << "\n";
            if (lastRange_)
                warning << "last valid range: " << lastRange_->from << "-" << lastRange_->to
                        << " / " << lastRange_->total;
        }
        logger_.write(3, warning.str());
    }
    switch (event) {
        case HttpDownloaderEvent::Open:
        case HttpDownloaderEvent::Download:
            return onDownloadEvent(ec);
        case HttpDownloaderEvent::Pause:
            finish(1);
            return true;
        case HttpDownloaderEvent::Redirect:
            return true;
        case HttpDownloaderEvent::Finish:
            onFinishEvent(ec);
            return false;
    }
    return false;
}

// Judges the answer's headers when a request opens. opened_ covers one request and is cleared by
// onFinishEvent, while firstOpen_ covers the whole download, so later ranges open without
// reporting 0 again.
bool HttpDownloaderMulti::onDownloadEvent(const boost::system::error_code& ec) {
    const int value = ec.value();
    if (opened_) {
        finish(0);
        return true;
    }
    if (reachedTotal()) {
        finish(2);
        // Tells onFinishEvent that the outcome is already queued, so that it reports no second
        // one.
        endedAtOpen_ = true;
        return false;
    }
    if (!current_) return false;

    const HttpHeaders headers = current_->responseHeaders();
    ContentRange range;
    if (const auto parsed = parseContentRange(headers)) {
        range.from = parsed->first;
        range.to = parsed->last;
        range.total = parsed->total;
        range.valid = true;
    }
    lastRange_ = range;
    contentLength_ = contentLength(headers, unboundedRange);
    log(1, "onDownloadEvent: <range: %1%-%2%(total: %3%, %4%) content size: %5%>", range.from,
        range.to, range.total, range.valid ? "valid" : "not valid", contentLength_);

    // Kept because ranged_ is cleared below when the answer has no valid Content-Range;
    // onFinishEvent then takes the end of that answer as the end of the resource.
    const bool askedRange = ranged_;
    // A range ending on the last byte, such as 500-999 of 1000, supplies the total for
    // reachedTotal(). Zero is ruled out first because 0 - 1 would wrap.
    if (range.valid && range.total != 0 && range.to == range.total - 1) {
        complete_ = true;
        completeTotal_ = range.total;
    }
    if (!range.valid) ranged_ = false;
    opened_ = true;

    const bool partial = value == 206 && ec.category() == detail::httpCategory();
    if (value == 0 || partial) {
        if (value == 0 && askedRange && !range.valid) {
            // The whole resource where a range was asked for: never write
            // the bytes held a second time.
            if (size_ == unboundedRange) {
                // With rangeFrom_ at 4096, the first 4096 bytes of the answer are dropped and
                // writing goes on where the held bytes end.
                notifier_->skip(rangeFrom_);
            } else if (rangeFrom_ != 0 || contentLength_ == unboundedRange ||
                       contentLength_ > rangeTo_ + 1) {
                // For a bounded size, the whole resource is accepted only if the range began at 0
                // and the length is known to fit: with rangeTo_ at 999, up to 1000 bytes pass.
                logger_.write(3,
                              "HttpDownloaderMulti: the server ignored the range [" + url_ + "]");
                finish(3);
                endedAtOpen_ = true;
                return false;
            }
        }
        if (firstOpen_) {
            firstOpen_ = false;
            finish(0);
            totalSize_ = range.valid ? range.total : 0;
        }
        return true;
    }
    // 416 says that the range lies beyond the end of the resource, so nothing is left to fetch and
    // the download counts as complete.
    if (value == 416) {
        finish(2);
        endedAtOpen_ = true;
        return false;
    }
    finish(3);
    return false;
}

// Decides what follows when a request ends: report an outcome and stop, or ask for the next range.
// An error not singled out below is not final, since the next request goes on after the last byte
// written.
void HttpDownloaderMulti::onFinishEvent(const boost::system::error_code& ec) {
    opened_ = false;
    if (!notifier_) return;
    const std::uint64_t written = notifier_->total();
    const std::uint64_t progress =
        written > writtenAtRangeStart_ ? written - writtenAtRangeStart_ : 0;
    const bool eof = ec == boost::asio::error::eof;
    log(1,
        "onFinishEvent: <stream written bytes: %1%, downloaded bytes: %2%, errors count: %3%, "
        "eof: %4%, canceled: %5%>",
        written, writtenAtRangeStart_, errors_, yesNo(eof), yesNo(cancelled_));
    // Counts requests in a row that brought no bytes; one new byte resets it. The third such
    // request takes errors_ to 3, which ends the download with code 3 below.
    errors_ = progress > 0 ? 0 : errors_ + 1;
    // The opening already reported how this ended.
    if (endedAtOpen_) return stop();

    bool stopped = false;
    if (cancelled_ ||
        (ec.value() == ECANCELED && ec.category() == boost::system::system_category())) {
        finish(5);
        stopped = true;
    }
    if (ec.value() == EIO && ec.category() == boost::system::generic_category()) {
        finish(4);
        stopped = true;
    }
    // An answer too large, or coded in a way not undone, comes the same way
    // again: no further range is asked for.
    if (!stopped &&
        (ec == error::content_too_large ||
         (ec.value() == ENOPROTOOPT && ec.category() == boost::system::system_category()))) {
        finish(3);
        stopped = true;
    }
    if (!stopped && eof && !ranged_) {
        // A whole answer read to its end; shorter than the bytes skipped,
        // it is not the resource we hold the start of.
        finish(notifier_->skipping() == 0 ? 2 : 3);
        stopped = true;
    }
    if (!stopped && reachedTotal()) {
        finish(2);
        stopped = true;
    }
    if (!stopped && errors_ > 2) {
        finish(3);
        stopped = true;
    }
    if (stopped) return stop();

    const std::uint64_t nextFrom = start_ + written;
    std::uint64_t nextEnd = unboundedRange;
    if (size_ != unboundedRange) {
        // Compared by subtraction so that nextFrom + size_ can neither overflow nor land on
        // unboundedRange, which would read as no end.
        nextEnd = nextFrom <= unboundedRange - 1 - size_ ? nextFrom + size_ : unboundedRange - 1;
        if (totalSize_ != 0) {
            nextEnd = std::min(nextEnd, totalSize_ - 1);
            // A short tail joins this range instead of costing another request: with totalSize_ at
            // 10000 and nextEnd at 9000 the difference is 1000, so the end becomes 9999.
            if (totalSize_ - nextEnd < 1025) nextEnd = totalSize_ - 1;
        }
    }
    log(1, "onFinishEvent: <start position: %1% end position: %2% total size: %3% last read: %4%>",
        nextFrom, nextEnd, totalSize_, yesNo(complete_));
    if (nextEnd < nextFrom && complete_) {
        finish(2);
        return stop();
    }
    downloadRange(nextFrom, nextEnd);
}

// Copies the pointer under the mutex, since current_ is replaced for each new range. The copy
// keeps that request alive while pause() or resume() uses it unlocked.
boost::shared_ptr<HttpDownloaderImpl> HttpDownloaderMulti::currentRange() {
    boost::mutex::scoped_lock lock(token_->mutex);
    return current_;
}

void HttpDownloaderMulti::pause() {
    const auto current = currentRange();
    log(1, "pause %1% downloader", current ? "with" : "without");
    if (current) current->pause();
}

void HttpDownloaderMulti::resume() {
    const auto current = currentRange();
    log(1, "resume %1% downloader", current ? "with" : "without");
    if (current) current->resume();
}

// Locks delivery before mutex, as deliver() does; the reverse order could deadlock.
void HttpDownloaderMulti::cancel() {
    // Waits for a delivery on another thread, so that nothing but 5 is
    // reported once this returns.
    boost::recursive_mutex::scoped_lock delivery(token_->delivery);
    boost::shared_ptr<HttpDownloaderImpl> current;
    {
        boost::mutex::scoped_lock lock(token_->mutex);
        token_->cancelled = true;
        cancelled_ = true;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        current = current_;
    }
    log(1, "cancel %1% downloader", current ? "with" : "without");
    // Called with the mutex free, because the request's event callback locks it.
    if (current) current->cancel();
}

boost::shared_ptr<HttpDownloader> createHttpDownloader(
    HttpApplicationContext context, const std::string& url, const StringMap& cookies,
    const HttpHeaders& headers, boost::shared_ptr<OutputStream> output, HttpStatusCallback& status,
    HttpProgressCallback& progress, std::uint64_t start, std::uint64_t size) {
    return createHttpDownloader(std::move(context), url, cookies, headers, std::move(output),
                                status, progress, LoggerTagPool::next(), start, size);
}

// Takes the callbacks away from the caller, whose references are empty afterwards. The explicit
// clear() is needed because a moved-from function object is not guaranteed to be empty.
boost::shared_ptr<HttpDownloader> createHttpDownloader(
    HttpApplicationContext context, const std::string& url, const StringMap& cookies,
    const HttpHeaders& headers, boost::shared_ptr<OutputStream> output, HttpStatusCallback& status,
    HttpProgressCallback& progress, std::uint64_t tag, std::uint64_t start, std::uint64_t size) {
    HttpStatusCallback statusCallback(std::move(status));
    HttpProgressCallback progressCallback(std::move(progress));
    status.clear();
    progress.clear();
    return HttpDownloaderMulti::create(std::move(context), url, cookies, headers, std::move(output),
                                       std::move(statusCallback), std::move(progressCallback), tag,
                                       start, size);
}

boost::shared_ptr<FileStreamLazy> createFileStreamLazy(const std::string& path,
                                                       std::uint64_t preallocation,
                                                       std::uint64_t limit) {
    return boost::make_shared<FileStreamLazy>(path, preallocation, limit);
}

}  // namespace http
}  // namespace corvane
