// Opens a TLS stream: connects its socket as the options choose (directly,
// through a CONNECT tunnel or through SOCKS), makes the TLS handshake with
// the origin server, checking its certificate chain and host name and
// naming the host (SNI), and runs the request and header exchange over
// TLS. Holds the stream weakly, but strongly while the handshake runs: the
// TLS stream must outlive its pending operations.
#pragma once

#include "ConnectionChoice.h"
#include "CoroLog.h"
#include "HttpStreams.h"
#include "ReadHeadersCoro.h"

#include <openssl/ssl.h>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/rfc2818_verification.hpp>

namespace corvane {
namespace http {
namespace detail {

template <class Handler>
class HttpSOpenCoro : public boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>,
                      public boost::asio::coroutine {
    struct Data {
        std::string host;
        std::string service;
        std::string target;
    };

public:
    HttpSOpenCoro(Handler&& handler, const boost::shared_ptr<HttpSStream>& owner, StateLock& lock,
                  TlsStream& tls, std::string host, std::string service, std::string target,
                  const void* tag)
        : boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>(
              std::move(handler), tls.get_executor()),
          owner_(owner),
          tls_(tls),
          data_(&boost::beast::allocate_stable<Data>(
              *this, Data{std::move(host), std::move(service), std::move(target)})),
          logger_(makeCoroLogger("HttpSOpen", tag, owner.get())) {
        logger_.write(0, "starting coro");
        boost::system::error_code ec;
        if (!owner)
            ec = badDescriptor();
        else if (owner->isOpen(lock))
            ec = boost::asio::error::already_open;
        if (ec) {
            logFormatted(logger_, 3,
                         "bad owner or stream was already opened, host = %1%, service = %2%, "
                         "target = %3%",
                         data_->host, data_->service, data_->target);
            lock.unlock();
            this->complete(false, ec);
            return;
        }
        step(owner, lock, {}, false);
    }

    HttpSOpenCoro(HttpSOpenCoro&&) = default;

    void operator()(boost::system::error_code ec) {
        // Dropped only after the step has released the state mutex.
        const boost::shared_ptr<HttpBase> handshaking = std::move(handshaking_);
        StateLock lock;
        const auto owner = lockForStep(owner_, lock, ec);
        step(owner, lock, ec, true);
    }

private:
    void step(const boost::shared_ptr<HttpSStream>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation) {
        BOOST_ASIO_CORO_REENTER(*this) {
            logFormatted(logger_, 0, "connecting to %1%@%2%", data_->service, data_->host);
            BOOST_ASIO_CORO_YIELD connectStream<true>(*owner, lock, owner->socket(), data_->host,
                                                      data_->service, std::move(*this));
            if (ec || !owner) return finish(lock, ec, continuation);
            logFormatted(logger_, 0, "%1% connection",
                         *owner->transparent_ ? "transparent" : "opaque");

            tls_.set_verify_callback(boost::asio::ssl::rfc2818_verification(data_->host), ec);
            if (ec) return finish(lock, ec, continuation);
            // A name the library refuses only loses the server name.
            SSL_set_tlsext_host_name(tls_.native_handle(), data_->host.c_str());
            logger_.write(0, "making handshake");
            BOOST_ASIO_CORO_YIELD {
                handshaking_ = owner;
                StepMark mark(*owner);
                tls_.async_handshake(boost::asio::ssl::stream_base::client, std::move(*this));
                lock.unlock();
            }
            if (ec || !owner) return finish(lock, ec, continuation);

            logFormatted(logger_, 0, "reading headers, url = %1%", data_->target);
            BOOST_ASIO_CORO_YIELD ReadHeadersCoro<HttpSOpenCoro, GuardedStream<TlsStream>>(
                std::move(*this), owner->guardedTls(), owner->self(), lock, data_->target,
                owner->tag_);
            finish(lock, ec, continuation);
        }
    }

    void finish(StateLock& lock, const boost::system::error_code& ec, bool continuation) {
        if (lock.owns_lock()) lock.unlock();
        if (ec)
            logFinished(logger_,
                        "coro finished with ec = %1%, %2%, host = %3%, service = %4%, "
                        "target = %5%",
                        ec, data_->host, data_->service, data_->target);
        this->complete(continuation, ec);
    }

    boost::weak_ptr<HttpSStream> owner_;
    TlsStream& tls_;
    Data* data_;
    CoroLogger logger_;
    boost::shared_ptr<HttpBase> handshaking_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
