// The multi-part downloader: one URL into one output stream as a sequence of
// requests, each for one byte range and each carried out by a single
// downloader. When a range ends it compares what was written with what was
// asked for and stops or asks for the next range from the first byte not yet
// written. Bounded: ranges of size + 1 bytes capped by the resource's total.
// Unbounded (size 2^64 - 1): everything from the start, and after a break
// everything from the first missing byte.
//
// Status codes: 0 data flowing (first answer, continuation after a pause),
// 1 paused, 2 complete, 3 failed, 4 input/output error, 5 cancelled. Once
// 2, 3 or 4 ended the download nothing more is reported; after cancel()
// returns only 5 is. A server that ignores the Range header never gets its
// bytes written twice: the bytes already held are skipped (unbounded), or
// the download fails with 3 (bounded ranges it cannot cut).
//
// Threads: ranges run on the context's I/O thread; pause, resume and cancel
// may be called from any thread. The status and progress callbacks run on
// the I/O thread with no lock of the downloader held, so they may pause,
// resume, cancel or drop the last reference.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/http/downloader.h"
#include "corvane/http/headers.h"
#include "corvane/http/output_stream.h"
#include "corvane/http/string_map.h"
#include "corvane/log_sources.h"

#include <boost/core/noncopyable.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/smart_ptr/enable_shared_from_this.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace http {

typedef boost::function<void(int)> HttpStatusCallback;
// (absolute position reached, content length or 2^64 - 1).
typedef boost::function<void(std::uint64_t, std::uint64_t)> HttpProgressCallback;

const std::uint64_t unboundedRange = std::numeric_limits<std::uint64_t>::max();

class HttpDownloaderMulti;

}  // namespace http

// Counts the bytes a download writes into its inner stream and tells a
// callback the new total after each write (outside the token's mutex). After the token is cancelled
// it writes, closes and flushes nothing. The first `skip` bytes given to it are dropped (a whole
// answer where a range was asked for).
class OutputStreamNotifier : public OutputStream {
public:
    struct Token;
    typedef boost::function<void(std::uint64_t)> WrittenCallback;

    OutputStreamNotifier(boost::shared_ptr<Token> token, boost::shared_ptr<OutputStream> inner);
    ~OutputStreamNotifier() override;
    std::size_t write(std::size_t size, const char* data) override;
    void close() override;
    void flush() override;
    // The inner stream's bound, and its refusal of a body past it.
    void expect(std::uint64_t size) override;
    std::uint64_t limit() const override;
    void discard() override;

    void setWrittenCallback(WrittenCallback callback);
    void skip(std::uint64_t bytes);
    std::uint64_t skipping();
    std::uint64_t total();

private:
    boost::shared_ptr<Token> token_;
    boost::shared_ptr<OutputStream> inner_;
    WrittenCallback written_;
    std::uint64_t total_ = 0;
    std::uint64_t skip_ = 0;
};

// The shared state of a multi-part download and its ranges: the cancelled
// flag, the mutex of the event handlers and the status callback, which can
// still report 5 after the downloader is gone. Callbacks are delivered under
// `delivery`, which cancel() also takes, with the token's mutex released.
struct OutputStreamNotifier::Token {
    // A status code, or with code -1 a progress report.
    struct Report {
        int code;
        std::uint64_t position;
        std::uint64_t length;
    };

    Token(http::HttpStatusCallback status, http::HttpProgressCallback progress)
        : status(std::move(status)), progress(std::move(progress)) {}
    bool cancelled = false;
    boost::mutex mutex;
    http::HttpStatusCallback status;
    http::HttpProgressCallback progress;
    boost::recursive_mutex delivery;
    // Queued under `mutex`, delivered after it is released.
    std::vector<Report> pending;
    // Delivers the queued reports; none but code 5 once cancelled.
    void deliver();
};

namespace http {

class HttpDownloaderMulti : public HttpDownloader,
                            public boost::enable_shared_from_this<HttpDownloaderMulti>,
                            private boost::noncopyable {
public:
    typedef OutputStreamNotifier::Token AsyncToken;

    // Makes the downloader and starts its first range.
    static boost::shared_ptr<HttpDownloaderMulti> create(
        HttpApplicationContext context, std::string url, const StringMap& cookies,
        const HttpHeaders& headers, boost::shared_ptr<OutputStream> output,
        HttpStatusCallback status, HttpProgressCallback progress, std::uint64_t tag,
        std::uint64_t start, std::uint64_t size);

    void pause() override;
    void resume() override;
    void cancel() override;
    ~HttpDownloaderMulti() override;

protected:
    HttpDownloaderMulti(HttpApplicationContext context, std::string url, const StringMap& cookies,
                        const HttpHeaders& headers, boost::shared_ptr<OutputStream> output,
                        HttpStatusCallback status, HttpProgressCallback progress, std::uint64_t tag,
                        std::uint64_t start, std::uint64_t size);

private:
    struct ContentRange {
        std::uint64_t from = 0, to = 0, total = 0;
        bool valid = false;
    };

    void start();
    void downloadRange(std::uint64_t from, std::uint64_t to);
    bool onEvent(HttpDownloaderEvent::Event event, const boost::system::error_code& ec);
    bool onDownloadEvent(const boost::system::error_code& ec);
    void onFinishEvent(const boost::system::error_code& ec);
    // Queue a status code or progress; delivered once the token's mutex is
    // released.
    void finish(int code);
    void onWritten(std::uint64_t total);
    void queueProgress(std::uint64_t total);
    void stop();
    bool reachedTotal();
    // The range in progress, read under the token's mutex.
    boost::shared_ptr<HttpDownloaderImpl> currentRange();
    template <class... Args>
    void log(int severity, const char* format, const Args&... args);

    static HttpDownloaderCallback eventCallback(boost::weak_ptr<HttpDownloaderMulti> weak,
                                                boost::shared_ptr<AsyncToken> token);

    boost::shared_ptr<AsyncToken> token_;
    HttpApplicationContext context_;
    std::string url_;
    StringMap cookies_;
    HttpHeaders headers_;
    HttpStatusCallback status_;
    HttpProgressCallback progress_;
    std::uint64_t start_;
    boost::shared_ptr<OutputStreamNotifier> notifier_;
    boost::shared_ptr<HttpDownloaderImpl> current_;
    std::uint64_t size_;
    std::uint64_t writtenAtRangeStart_ = 0;
    bool opened_ = false;
    bool complete_ = false;
    bool ranged_ = false;
    bool firstOpen_ = true;
    std::uint64_t totalSize_ = 0;
    std::int32_t errors_ = 0;
    std::uint64_t contentLength_ = unboundedRange;
    bool cancelled_ = false;
    boost::optional<ContentRange> lastRange_;
    std::uint64_t rangeFrom_ = 0;
    std::uint64_t rangeTo_ = 0;
    // The total of the response that announced the resource's last byte.
    std::uint64_t completeTotal_ = 0;
    // A code ending the download was reported when the range opened.
    bool endedAtOpen_ = false;
    std::uint64_t tag_;
    logger_t<false> logger_;
};

boost::shared_ptr<HttpDownloader> createHttpDownloader(
    HttpApplicationContext context, const std::string& url, const StringMap& cookies,
    const HttpHeaders& headers, boost::shared_ptr<OutputStream> output, HttpStatusCallback& status,
    HttpProgressCallback& progress, std::uint64_t start, std::uint64_t size);
boost::shared_ptr<HttpDownloader> createHttpDownloader(
    HttpApplicationContext context, const std::string& url, const StringMap& cookies,
    const HttpHeaders& headers, boost::shared_ptr<OutputStream> output, HttpStatusCallback& status,
    HttpProgressCallback& progress, std::uint64_t tag, std::uint64_t start, std::uint64_t size);

// A file output bounded to `limit` bytes: a download past it fails (3) and
// leaves no file.
boost::shared_ptr<FileStreamLazy> createFileStreamLazy(const std::string& path,
                                                       std::uint64_t preallocation,
                                                       std::uint64_t limit = defaultFileLimit);

}  // namespace http
}  // namespace corvane
