// The HTTP application context: the one object every HTTP user of the
// application is handed. It owns the I/O thread on which all HTTP work of
// the context runs, the bandwidth meter, the shared connection settings, the
// default request headers (the user agent among them) and a slot for a
// session emulator. It sends nothing itself.
//
// Copies share the I/O thread and the meter; each copy has its own settings
// (copied), an empty default header list and a clone of the session. The
// accessors take no lock: the owner configures a context before handing it
// out.
#pragma once

#include "corvane/http/bandwidth.h"
#include "corvane/http/connection_settings.h"
#include "corvane/http/headers.h"
#include "corvane/http/session_emulator.h"

#include <boost/asio/io_context.hpp>
#include <boost/core/noncopyable.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <memory>
#include <string>

namespace corvane {
namespace http {

// An I/O context run by a thread of its own until the last holder lets go.
// An exception out of a handler is logged ("IO thread exception: ...") and
// handed to the exception handler; the thread runs on while work is pending.
// Made only by boost::make_shared through MakeSharedHelper.
class IoContextWithThread : private boost::noncopyable {
public:
    typedef boost::function<void(boost::exception_ptr)> ExceptionHandler;

    // Stops the I/O context and joins the thread. Released on the I/O thread
    // itself, it stops the context and lets the thread end by itself; the
    // handlers still queued are dropped either way.
    ~IoContextWithThread();

    boost::asio::io_context& ioContext();
    // Whether the caller runs on the I/O thread.
    bool onIoThread() const;

    // What the thread runs with; the thread holds it too.
    struct Core;

protected:
    explicit IoContextWithThread(ExceptionHandler handler);

private:
    std::shared_ptr<Core> core_;
    boost::thread worker_;
};

class HttpApplicationContext {
public:
    typedef IoContextWithThread::ExceptionHandler ExceptionHandler;

    // Starts the I/O thread and the meter (tick 1000 ms). Thread creation
    // failures leave as Boost exceptions.
    explicit HttpApplicationContext(ExceptionHandler handler);
    HttpApplicationContext(const HttpApplicationContext& other);
    HttpApplicationContext(HttpApplicationContext&& other) noexcept;
    HttpApplicationContext& operator=(const HttpApplicationContext& other);
    HttpApplicationContext& operator=(HttpApplicationContext&& other) noexcept;
    ~HttpApplicationContext();

    // The shared object itself.
    boost::shared_ptr<HttpConnectionSettings> connectionSettings() const;
    void setConnectionSettings(boost::shared_ptr<HttpConnectionSettings> settings);
    boost::shared_ptr<HttpSessionEmulator>& session();
    void setSession(boost::shared_ptr<HttpSessionEmulator> session);
    HttpHeaders& headers();
    const HttpHeaders& headers() const;
    void setHeaders(HttpHeaders headers);
    // The first default header named user-agent (any case), or "".
    std::string userAgent() const;
    // Replaces that header's value in place, or appends "User-Agent".
    void setUserAgent(const std::string& agent);
    boost::asio::io_context& ioContext() const;
    boost::shared_ptr<HttpBandwidth> bandwidth() const;
    boost::shared_ptr<IoContextWithThread> ioThread() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace http
}  // namespace corvane
