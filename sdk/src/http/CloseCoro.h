// Orderly close of a plain or TLS stream: TLS shutdown first on a TLS
// connection, then the sending side's shutdown, a wait for the peer's
// answer or end, a cancel of whatever is pending when bytes are left
// unread, the receiving side's shutdown and the socket's close. Only the
// close's own failure reaches the handler; the steps before it are logged
// at debug and passed over.
#pragma once

#include "CoroLog.h"
#include "HttpStreams.h"
#include "corvane/http/http_utils.h"

#include <boost/asio/coroutine.hpp>
#include <boost/beast/core/async_base.hpp>

#include <type_traits>

namespace corvane {
namespace http {
namespace detail {

template <class Handler, class Stream>
class CloseCoro : public boost::beast::async_base<Handler, boost::asio::any_io_executor>,
                  public boost::asio::coroutine {
    static constexpr bool tls = std::is_same<Stream, TlsStream>::value;

public:
    CloseCoro(Handler&& handler, const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              Stream& stream, const void* tag)
        : boost::beast::async_base<Handler, boost::asio::any_io_executor>(std::move(handler),
                                                                          stream.get_executor()),
          owner_(owner),
          stream_(stream),
          logger_(makeCoroLogger(tls ? "HttpSClose" : "HttpClose", tag, owner.get())) {
        logger_.write(0, "starting coro");
        if (!owner) {
            lock.unlock();
            this->complete(false, badDescriptor());
            return;
        }
        step(owner, lock, {}, false);
    }

    CloseCoro(CloseCoro&&) = default;

    void operator()(boost::system::error_code ec) {
        // Dropped only after the step has released the state mutex.
        const boost::shared_ptr<HttpBase> shutting_down = std::move(shutting_down_);
        StateLock lock;
        const auto owner = lockForStep(owner_, lock, ec);
        step(owner, lock, ec, true);
    }

private:
    TcpSocket& socket() {
        if constexpr (tls)
            return stream_.next_layer().next_layer();
        else
            return stream_;
    }

    // The TLS stream must outlive its shutdown: the stream is held until
    // the shutdown resumes this coroutine.
    void shutdownTls(const boost::shared_ptr<HttpBase>& owner) {
        if constexpr (tls) {
            shutting_down_ = owner;
            StepMark mark(*owner);
            stream_.async_shutdown(std::move(*this));
        }
    }

    void debug(const char* format, const boost::system::error_code& ec) {
        logFormatted(logger_, 1, format, ec, ec.message());
    }

    void step(const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation) {
        BOOST_ASIO_CORO_REENTER(*this) {
            if (owner->resolver_) owner->resolver_->cancel();
            if (!socket().is_open()) return finish(lock, {}, continuation);

            if (tls && owner->transparent_.value_or(false)) {
                BOOST_ASIO_CORO_YIELD {
                    shutdownTls(owner);
                    lock.unlock();
                    return;
                }
                if (!owner) {
                    debug("ssl::async_shutdown finished with ec = %1%, %2%", ec);
                    return finish(lock, ec, continuation);
                }
                if (ec && !isStreamTruncated(ec)) {
                    debug("ssl::async_shutdown finished with ec = %1%, %2%", ec);
                    // A reset connection takes no half-close.
                    reset_ = ec == boost::system::errc::connection_reset;
                }
            }

            if (!reset_) {
                socket().shutdown(TcpSocket::shutdown_send, ec);
                if (ec) debug("socket::shutdown.send finished with ec = %1%, %2%", ec);
                BOOST_ASIO_CORO_YIELD {
                    socket().async_wait(TcpSocket::wait_read, std::move(*this));
                    lock.unlock();
                    return;
                }
                if (!owner) {
                    debug("socket::async_wait finished with ec = %1%, %2%", ec);
                    return finish(lock, ec, continuation);
                }
                if (ec) {
                    debug("socket::async_wait finished with ec = %1%, %2%", ec);
                } else {
                    const std::size_t unread = socket().available(ec);
                    if (!ec && unread != 0) {
                        logger_.write(1, "socket::read_buffer length = " + std::to_string(unread));
                        socket().cancel(ec);
                        if (ec) debug("socket::cancel finished with ec = %1%, %2%", ec);
                    }
                    socket().shutdown(TcpSocket::shutdown_receive, ec);
                    if (ec) debug("socket::shutdown.receive finished with ec = %1%, %2%", ec);
                }
            }
            socket().close(ec);
            finish(lock, ec, continuation);
        }
    }

    void finish(StateLock& lock, const boost::system::error_code& ec, bool continuation) {
        if (lock.owns_lock()) lock.unlock();
        if (ec) logFinished(logger_, "coro finished with ec = %1%, %2%", ec);
        this->complete(continuation, ec);
    }

    boost::weak_ptr<HttpBase> owner_;
    Stream& stream_;
    CoroLogger logger_;
    bool reset_ = false;
    boost::shared_ptr<HttpBase> shutting_down_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
