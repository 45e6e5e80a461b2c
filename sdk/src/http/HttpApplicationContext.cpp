/*
 * Holds what HTTP requests of one application share: an I/O thread, a bandwidth meter, connection
 * settings, headers and a session. IoContextWithThread runs the I/O context on its own thread
 * until it is destroyed, and passes exceptions that escape from handlers to a callback.
 * HttpApplicationContext creates that thread first and then starts the meter on it. A copied
 * context uses the same thread and meter but gets its own settings and its own clone of the
 * session.
 */
#include "corvane/http/application_context.h"

#include "corvane/join_when_ended.h"
#include "corvane/log_sources.h"
#include "corvane/make_shared_helper.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <utility>

namespace corvane {
namespace http {

// The fields are listed by hand, here and in the assignment. A field added to the class must go
// into both lists, or copies will not carry it over.
HttpConnectionSettings::HttpConnectionSettings(const HttpConnectionSettings& other)
    : proxy(other.proxy),
      openTimeout(other.openTimeout),
      readTimeout(other.readTimeout),
      lowSpeedBytes(other.lowSpeedBytes),
      limitDelay(other.limitDelay),
      maxRedirects(other.maxRedirects),
      maxContentSize(other.maxContentSize) {}

HttpConnectionSettings& HttpConnectionSettings::operator=(const HttpConnectionSettings& other) {
    proxy = other.proxy;
    openTimeout = other.openTimeout;
    readTimeout = other.readTimeout;
    lowSpeedBytes = other.lowSpeedBytes;
    limitDelay = other.limitDelay;
    maxRedirects = other.maxRedirects;
    maxContentSize = other.maxContentSize;
    return *this;
}

HttpConnectionSettings::~HttpConnectionSettings() = default;

// What the I/O thread uses: it keeps its own reference, so that a thread
// left to end by itself still has its I/O context and handler.
struct IoContextWithThread::Core {
    // One thread runs this context, hence the hint of 1. The handler is declared before the
    // context and so outlives it during destruction.
    explicit Core(ExceptionHandler handler) : handler(std::move(handler)), io(1) {}
    ExceptionHandler handler;
    boost::asio::io_context io;
};

namespace {

void runIoThread(const std::shared_ptr<IoContextWithThread::Core>& core) {
    for (;;) {
        // Without a work guard run() would return as soon as no handler is pending, and the thread
        // would end. A fresh guard is made for each round of the loop.
        auto work = boost::asio::make_work_guard(core->io);
        try {
            const std::size_t handlers = core->io.run();
            log_trivial(2,
                        (boost::format("IO thread: %1% handlers were executed") % handlers).str());
            work.reset();
            // A normal return means the context was stopped. After an exception the loop calls
            // run() again, which Asio allows without a restart; if stop() came in the meantime,
            // that call returns at once and the thread ends here.
            return;
        } catch (...) {
            work.reset();
            const boost::exception_ptr error = boost::current_exception();
            std::string message = "<empty>";
            if (error) {
                try {
                    // Describing the error may itself throw; the message then stays "<empty>" and
                    // the loop goes on.
                    message = boost::current_exception_diagnostic_information();
                } catch (...) {
                }
            }
            log_trivial(4, "IO thread exception: " + message);
            if (core->handler) {
                try {
                    // Runs on the I/O thread, so other handlers wait until it returns. An
                    // exception from it must not leave the thread function, which would end the
                    // process.
                    core->handler(error);
                } catch (...) {
                    log_trivial(4, "IO thread exception handler failed");
                }
            }
        }
    }
}

}  // namespace

IoContextWithThread::IoContextWithThread(ExceptionHandler handler)
    : core_(std::make_shared<Core>(std::move(handler))) {
    // The thread gets its own reference and never touches this object, which may be destroyed
    // while the thread still runs.
    std::shared_ptr<Core> core = core_;
    worker_ = boost::thread([core]() mutable {
        runIoThread(core);
        // A thread left to end by itself may hold the last reference: the
        // I/O context and what its handlers own go now, while the thread's
        // own storage (the log's among it) still exists.
        core.reset();
    });
}

IoContextWithThread::~IoContextWithThread() {
    // Makes run() return once the current handler is done. Handlers still queued are not run; they
    // are destroyed together with the context.
    core_->io.stop();
    if (!worker_.joinable()) return;
    if (onIoThread()) {
        // The worker cannot join itself: it ends once the current handler
        // returns, and its reference to the core frees the I/O context.
        join_when_ended(std::move(worker_));
    } else {
        worker_.join();
    }
}

boost::asio::io_context& IoContextWithThread::ioContext() {
    return core_->io;
}

// True inside handlers of this context. The destructor uses it to choose between joining and
// leaving the thread to end by itself.
bool IoContextWithThread::onIoThread() const {
    return boost::this_thread::get_id() == worker_.get_id();
}

// Members are destroyed from last to first, so their order matters: the meter's timer and the
// session go before the reference to the I/O thread.
struct HttpApplicationContext::State {
    boost::shared_ptr<IoContextWithThread> ioThread;
    boost::shared_ptr<HttpBandwidth> bandwidth;
    boost::shared_ptr<HttpConnectionSettings> settings;
    HttpHeaders headers;
    // Released first; the I/O thread last.
    boost::shared_ptr<HttpSessionEmulator> session;
};

HttpApplicationContext::HttpApplicationContext(ExceptionHandler handler) : state_(new State) {
    state_->ioThread =
        boost::make_shared<MakeSharedHelper<IoContextWithThread>>(std::move(handler));
    state_->settings = boost::make_shared<HttpConnectionSettings>();
    auto meter = boost::make_shared<HttpBandwidthImpl>(state_->ioThread->ioContext(), 1000);
    // The meter's timer takes a shared reference to it, so it can start only once a shared pointer
    // owns it.
    meter->start();
    state_->bandwidth = meter;
}

HttpApplicationContext::HttpApplicationContext(const HttpApplicationContext& other)
    : state_(new State) {
    const State& source = *other.state_;
    state_->ioThread = source.ioThread;
    state_->bandwidth = source.bandwidth;
    // The settings pointer may be null, since setConnectionSettings accepts any pointer. The copy
    // then has none either.
    if (source.settings)
        state_->settings = boost::make_shared<HttpConnectionSettings>(*source.settings);
    if (source.session) state_->session = source.session->clone();
}

HttpApplicationContext::HttpApplicationContext(HttpApplicationContext&& other) noexcept = default;

HttpApplicationContext& HttpApplicationContext::operator=(const HttpApplicationContext& other) {
    if (this != &other) {
        // Copying first and swapping afterwards leaves this context unchanged if the copy throws.
        // The old state goes away with the local object.
        HttpApplicationContext copy(other);
        state_.swap(copy.state_);
    }
    return *this;
}

HttpApplicationContext& HttpApplicationContext::operator=(HttpApplicationContext&& other) noexcept {
    // Holds the old state until the new one is in place, because releasing it may have to join an
    // I/O thread. The other context is left without state and may only be assigned to or
    // destroyed.
    std::unique_ptr<State> previous(std::move(state_));
    state_ = std::move(other.state_);
    return *this;
}

HttpApplicationContext::~HttpApplicationContext() = default;

boost::shared_ptr<HttpConnectionSettings> HttpApplicationContext::connectionSettings() const {
    return state_->settings;
}

void HttpApplicationContext::setConnectionSettings(
    boost::shared_ptr<HttpConnectionSettings> settings) {
    state_->settings = std::move(settings);
}

// Returns the pointer itself by reference, so a caller can replace the session through it.
boost::shared_ptr<HttpSessionEmulator>& HttpApplicationContext::session() {
    return state_->session;
}

void HttpApplicationContext::setSession(boost::shared_ptr<HttpSessionEmulator> session) {
    state_->session = std::move(session);
}

HttpHeaders& HttpApplicationContext::headers() {
    return state_->headers;
}

const HttpHeaders& HttpApplicationContext::headers() const {
    return state_->headers;
}

void HttpApplicationContext::setHeaders(HttpHeaders headers) {
    state_->headers = std::move(headers);
}

std::string HttpApplicationContext::userAgent() const {
    return headerValue(state_->headers, "user-agent");
}

// Changes an entry that is already there, so repeated calls do not pile up headers.
void HttpApplicationContext::setUserAgent(const std::string& agent) {
    const auto found = findHeader(state_->headers, "User-Agent");
    if (found != state_->headers.end())
        found->second = agent;
    else
        state_->headers.emplace_back("User-Agent", agent);
}

// The reference does not keep the context alive; a caller that may outlast this object should hold
// ioThread() as well.
boost::asio::io_context& HttpApplicationContext::ioContext() const {
    return state_->ioThread->ioContext();
}

boost::shared_ptr<HttpBandwidth> HttpApplicationContext::bandwidth() const {
    return state_->bandwidth;
}

boost::shared_ptr<IoContextWithThread> HttpApplicationContext::ioThread() const {
    return state_->ioThread;
}

}  // namespace http
}  // namespace corvane
