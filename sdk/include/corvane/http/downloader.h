// The single downloader: one URL into one output stream over one download
// stream, with open and read time-outs, pause, resume, cancel, throttling by
// a bandwidth meter, content decoding, session cookies on redirects and two
// ways to stop early (after the response head, or after a number of body
// bytes). Its events reach one callback; Finish comes exactly once, last,
// unless close() ended the events before it.
//
// Threads: every handler runs on the I/O context given at construction;
// pause, resume and cancel may be called from any thread, also from the
// callback. The setters are called before Start; responseHeaders and
// transportObject from the callback. The callback must not wait for another
// thread that sends an event of the same downloader.
#pragma once

#include "corvane/http/answer_connection.h"
#include "corvane/http/bandwidth.h"
#include "corvane/http/connection_settings.h"
#include "corvane/http/headers.h"
#include "corvane/http/output_stream.h"
#include "corvane/http/session_emulator.h"
#include "corvane/log_sources.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/core/noncopyable.hpp>
#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/smart_ptr/enable_shared_from_this.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace http {

class DownloadStream;

// The control every downloader offers.
class HttpDownloader {
public:
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void cancel() = 0;
    virtual ~HttpDownloader();
};

struct HttpDownloaderEvent {
    enum Event { Open = 0, Download = 1, Pause = 2, Redirect = 3, Finish = 4 };
};

// (event, code) → true to go on; the answer to Finish is ignored.
typedef boost::function<bool(HttpDownloaderEvent::Event, const boost::system::error_code&)>
    HttpDownloaderCallback;

// Final codes of Finish: eof (Asio misc 2) for a body read to its end, for
// interruptOnHeaders and for interruptOnFinishRange; success for HEAD and
// for a false answer to Pause or Download; the open's code for a false
// answer to Open; ECANCELED after cancel; ETIMEDOUT when the open outlasts
// openTimeout or a read time-out window passes with fewer than lowSpeedBytes
// of body; the read's failure (partial message for a body cut short) after
// writing the bytes that came before it; EINVAL (generic) for a
// URL that does not parse; ENOPROTOOPT for a Content-Encoding whose codings
// cannot all be undone (an unknown coding, an element that is no token, or
// more codings than detail::maxContentCodings; the field's lines are read
// as one list);
// EIO (generic) when the output takes fewer bytes than given or cannot
// flush; the output's own code when it refuses the body (content_too_large
// of a bounded sink, for a Content-Length above its limit before any body
// byte, or for coded or decoded bytes beyond it; the output is then told to
// discard() what it kept, so a file sink removes its file); a coding_errors
// code naming the coding for a coded body that is corrupt or cut short;
// EFAULT (generic) for any other failure of the output or a decoder.
class HttpDownloaderImpl : public HttpDownloader,
                           public boost::enable_shared_from_this<HttpDownloaderImpl>,
                           private boost::noncopyable {
public:
    typedef HttpDownloaderCallback Callback;

    // `settings` and `output` must not be empty; `session` may be.
    HttpDownloaderImpl(boost::asio::io_context& io,
                       boost::shared_ptr<HttpConnectionSettings> settings, std::string url,
                       boost::shared_ptr<OutputStream> output, Callback callback,
                       boost::shared_ptr<HttpSessionEmulator> session, std::uint64_t tag);
    // The tag from LoggerTagPool.
    HttpDownloaderImpl(boost::asio::io_context& io,
                       boost::shared_ptr<HttpConnectionSettings> settings, std::string url,
                       boost::shared_ptr<OutputStream> output, Callback callback,
                       boost::shared_ptr<HttpSessionEmulator> session);
    ~HttpDownloaderImpl() override;

    // Starts the download; the object must be owned by a boost::shared_ptr.
    void Start();
    void pause() override;
    void resume() override;
    void cancel() override;
    // Closes the transport and cancels every timer, and ends the events: none
    // comes after close() returns, not even Finish, so the callback's state
    // may go right after it. A callback running on another thread is waited
    // for; from inside the callback, close() returns at once, that call is
    // the last, and the download ends when it returns, whatever its answer.
    void close();

    // Beast's verb numbers: 2 GET, 3 HEAD, 4 POST...
    void setMethod(int verb);
    // 10 or 11.
    void setVersion(int version);
    void setContent(const std::string& content);
    // Any text option of the transport ("interruptOnHeaders",
    // "interruptOnFinishRange"...); reserved keys throw std::logic_error.
    void setOption(const std::string& key, const std::string& value);
    // Adds every header in order; forbidden names throw std::logic_error.
    void addHeaders(const HttpHeaders& headers);
    void setBandwidth(boost::shared_ptr<HttpBandwidth> bandwidth);

    int method() const;
    HttpHeaders responseHeaders() const;
    // Whether the head of an answer of the requested server was read; a
    // proxy that refused its tunnel leaves none.
    bool hasResponse() const;
    // Over which connection the answer came, and so whether it is the
    // requested host's own word or a proxy's. From the callback.
    AnswerConnection answerConnection() const;
    // Who could have written the answer: its connection, whether it came
    // inside TLS verified for its host, and whether a redirect was
    // followed before it. From the callback.
    AnswerSource answerSource() const;
    const void* transportObject() const;
    // The URL of the answer being read: the last one opened, so the
    // redirecting URL when a redirect was refused. From the callback.
    std::string answerUrl() const;
    bool isPaused();
    bool isCancelled();

private:
    typedef boost::asio::steady_timer Timer;
    typedef boost::function<void(const boost::system::error_code&)> TimerHandler;

    void open();
    void handleOpen(const boost::system::error_code& ec);
    void handleOpenError(const boost::system::error_code& ec);
    void handleRead(const boost::system::error_code& ec, std::size_t bytes);
    void processRead(const boost::system::error_code& ec, std::size_t bytes);
    void handleResume(const boost::system::error_code& held, std::size_t bytes,
                      const boost::system::error_code& ec);
    void handleTimeout(const boost::system::error_code& ec);
    void handleCancel(const boost::system::error_code& ec);
    bool handleRedirect(const std::string& previous, const std::string& url);
    void startRead();
    // Under the state lock, once per read time-out window of a pending read.
    bool bodyKeepsMoving();
    bool writeOutput(std::size_t bytes);
    void endOfBody();
    // The answer's head says a body follows (not HEAD, 1xx, 204 or 304).
    bool hasBody() const;

    bool notify(HttpDownloaderEvent::Event event, const boost::system::error_code& ec);
    bool doEventNotify(const Callback& callback, HttpDownloaderEvent::Event event,
                       const boost::system::error_code& ec);
    void finish(const boost::system::error_code& ec);
    // Closes the transport and cancels every timer; the events go on.
    void shutDown();
    void closeTransport();
    void dropTransport();
    void armTimer(Timer& timer, std::chrono::milliseconds duration, TimerHandler handler);
    void cancelTimer(Timer& timer);

    template <class... Args>
    void log(int severity, const char* format, const Args&... args);

    boost::asio::io_context& io_;
    boost::shared_ptr<DownloadStream> transport_;
    Timer timeoutTimer_;
    Timer pauseTimer_;
    Timer limitTimer_;
    Timer cancelTimer_;
    Timer retryTimer_;
    boost::shared_ptr<HttpConnectionSettings> settings_;
    std::string url_;
    boost::shared_ptr<OutputStream> output_;
    // The decoding pipeline in front of the caller's output, when any.
    boost::shared_ptr<detail::PipelineStreamImpl> pipeline_;
    Callback callback_;
    boost::recursive_mutex stateMutex_;
    // Recursive so that a callback may close its own downloader.
    boost::recursive_mutex callbackMutex_;
    // Under the callback lock: close() ended the events; a callback is
    // running (close() then leaves it in place).
    bool silenced_ = false;
    int notifying_ = 0;
    bool paused_ = false;
    bool cancelled_ = false;
    // Body bytes of one read: made at the first read, read whole at full
    // speed, 32768 bytes at a time under a bandwidth limit or an
    // interruption after a byte count, which are then kept closely.
    std::vector<char> buffer_;
    int retries_ = 0;
    // The transport's options as the first Start found them: a retried open
    // sends the request as it was given, not as the redirects of the failed
    // attempt left it (method, content, Cookie and Authorization fields).
    std::unique_ptr<const boost::property_tree::iptree> request_;
    boost::shared_ptr<HttpBandwidth> bandwidth_;
    std::int64_t written_ = 0;
    std::int64_t interruptAfterBytes_ = 0;
    bool interruptAfterHead_ = false;
    // The failure of a redirect hook, reported instead of the open's code.
    boost::system::error_code redirectError_;
    // An opening runs on the transport (I/O thread only).
    bool opening_ = false;
    // A body read is pending; the transport's byte count when its current
    // time-out window began. Under the state lock.
    bool reading_ = false;
    std::uint64_t windowStart_ = 0;
    std::uint64_t tag_;
    boost::shared_ptr<HttpSessionEmulator> session_;
    logger_t<false> logger_;
};

}  // namespace http
}  // namespace corvane
