// Opens a TLS stream: connects its socket as the options choose (directly,
// through a CONNECT tunnel or through SOCKS), makes the TLS handshake with
// the origin server, checking its certificate chain and host name and
// naming a host name (SNI), and runs the request and header exchange over
// TLS. Holds the stream weakly, but strongly while the handshake runs: the
// TLS stream must outlive its pending operations.
#pragma once

#include "ConnectionChoice.h"
#include "CoroLog.h"
#include "HeaderExchange.h"
#include "HttpStreams.h"
#include "OpenCoroBase.h"

#include <openssl/ssl.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/rfc2818_verification.hpp>

namespace corvane {
namespace http {
namespace detail {

// True for an IPv4 or IPv6 address text, with or without an IPv6 scope.
inline bool isAddressLiteral(const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

template <class Handler>
class HttpSOpenCoro : public OpenCoroBase<HttpSOpenCoro<Handler>, Handler, HttpSStream> {
    typedef OpenCoroBase<HttpSOpenCoro<Handler>, Handler, HttpSStream> Base;
    friend Base;

public:
    HttpSOpenCoro(Handler&& handler, const boost::shared_ptr<HttpSStream>& owner, StateLock& lock,
                  TlsStream& tls, std::string host, std::string service, std::string target,
                  const void* tag)
        : Base(std::move(handler), owner, tls, std::move(host), std::move(service),
               std::move(target), "HttpSOpen", tag),
          tls_(tls) {
        this->start(owner, lock);
    }

    HttpSOpenCoro(HttpSOpenCoro&&) = default;

    void operator()(boost::system::error_code ec) {
        // Dropped only after the step has released the state mutex.
        const boost::shared_ptr<HttpBase> handshaking = std::move(handshaking_);
        this->resume(ec);
    }

private:
    void step(const boost::shared_ptr<HttpSStream>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation) {
        auto& data = *this->data_;
        auto& logger = this->logger_;
        BOOST_ASIO_CORO_REENTER(*this) {
            logFormatted(logger, 0, "connecting to %1%@%2%", data.service, data.host);
            BOOST_ASIO_CORO_YIELD connectStream(*owner, lock, owner->socket(), data.host,
                                                data.service, true, Completion(std::move(*this)));
            if (ec && owner && isProxyRefusal(ec)) owner->proxyRefused_ = true;
            if (ec || !owner) return this->finish(lock, ec, continuation);
            logFormatted(logger, 0, "%1% connection",
                         *owner->transparent_ ? "transparent" : "opaque");

            tls_.set_verify_callback(boost::asio::ssl::rfc2818_verification(data.host), ec);
            if (ec) return this->finish(lock, ec, continuation);
            // A server name is a name: an address literal goes without.
            // A name the library refuses only loses the server name.
            if (!isAddressLiteral(data.host))
                SSL_set_tlsext_host_name(tls_.native_handle(), data.host.c_str());
            logger.write(0, "making handshake");
            BOOST_ASIO_CORO_YIELD {
                handshaking_ = owner;
                StepMark mark(*owner);
                tls_.async_handshake(boost::asio::ssl::stream_base::client, std::move(*this));
                lock.unlock();
            }
            if (ec || !owner) return this->finish(lock, ec, continuation);

            logFormatted(logger, 0, "reading headers, url = %1%", data.target);
            BOOST_ASIO_CORO_YIELD exchangeHeaders(Completion(std::move(*this)), owner->guardedTls(),
                                                  owner->self(), lock, data.target, owner->tag_);
            this->finish(lock, ec, continuation);
        }
    }

    TlsStream& tls_;
    boost::shared_ptr<HttpBase> handshaking_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
