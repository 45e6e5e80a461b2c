// Connects a TLS stream's socket to its target through an HTTP proxy's
// CONNECT tunnel: the target's service is turned into a port here, the
// target goes to the proxy as host and port, unresolved, and only status
// 200 opens the tunnel. The exchange runs on the plain socket, before any TLS.
#pragma once

#include "ProxyBase.h"
#include "ReadHeadersCoro.h"
#include "corvane/http/basic_authorization.h"
#include "corvane/http/error_categories.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace corvane {
namespace http {
namespace detail {
namespace connect {

// The largest response header a proxy may send for a CONNECT.
constexpr std::size_t tunnelHeaderLimit = 4096;

// Success for 200; 417 of "corvane.http" for another 2xx status, which
// opens no tunnel; any other status as it is in "corvane.http".
boost::system::error_code tunnelStatus(unsigned status);

template <class Handler>
class TunnelConnectCoro : public ProxyCoro<TunnelConnectCoro<Handler>, Handler> {
    typedef ProxyCoro<TunnelConnectCoro<Handler>, Handler> Base;
    friend Base;
    typedef boost::beast::http::request<boost::beast::http::empty_body> Request;

    struct Data {
        Request request;
        boost::beast::flat_buffer buffer{tunnelHeaderLimit};
        boost::beast::http::response_parser<boost::beast::http::empty_body> parser;
    };

public:
    TunnelConnectCoro(Handler&& handler, const boost::weak_ptr<HttpBase>& owner, StateLock& lock,
                      TcpSocket& socket, Resolver& resolver, const std::string& address,
                      const std::string& port, const std::string& user, const std::string& password,
                      const std::string& host, const std::string& service, const void* tag)
        : Base(std::move(handler), owner, lock, socket, resolver, address, port, user,
               "TunnelConnect", tag),
          password_(password),
          host_(host),
          service_(service),
          data_(&boost::beast::allocate_stable<Data>(*this)) {
        data_->request.version(11);
        this->start(lock);
    }

    TunnelConnectCoro(TunnelConnectCoro&&) = default;

private:
    // The target as host and port; an IPv6 literal in brackets.
    void updateHost(const Resolver::results_type* results, const char* overload) {
        if (!this->resolved(results, overload, "TunnelConnectCoro::updateHost") || results->empty())
            return;
        if (host_.find(':') != std::string::npos) host_ = "[" + host_ + "]";
        host_ += ":" + std::to_string(results->begin()->endpoint().port());
    }

    Request makeConnectRequest() const {
        Request request(boost::beast::http::verb::connect, host_, 11);
        request.keep_alive(true);
        request.set(boost::beast::http::field::host, host_);
        request.set(boost::beast::http::field::proxy_connection, "keep-alive");
        if (!this->proxy_->user.empty())
            request.set(boost::beast::http::field::proxy_authorization,
                        makeBasicAuthorization(this->proxy_->user, password_));
        request.prepare_payload();
        return request;
    }

    void step(const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation,
              const Resolver::results_type* results, const char* overload) {
        BOOST_ASIO_CORO_REENTER(*this) {
            BOOST_ASIO_CORO_YIELD this->connectProxy(owner, lock);
            if (ec || !owner) return this->finish(lock, ec, continuation);

            logFormatted(this->logger_, 0, "starting async_resolve, service = %1%", service_);
            BOOST_ASIO_CORO_YIELD this->resolveService(lock, service_);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            updateHost(results, overload);

            data_->request = makeConnectRequest();
            logLazily(this->logger_, 0,
                      [&] { return "emitting connect request:\n" + requestDump(data_->request); });
            BOOST_ASIO_CORO_YIELD {
                StepMark mark(*owner);
                boost::beast::http::async_write(*this->io_, data_->request, std::move(*this));
                lock.unlock();
            }
            if (ec || !owner) return this->finish(lock, ec, continuation);

            BOOST_ASIO_CORO_YIELD {
                StepMark mark(*owner);
                boost::beast::http::async_read_header(*this->io_, data_->buffer, data_->parser,
                                                      std::move(*this));
                lock.unlock();
            }
            if (ec || !owner) return this->finish(lock, ec, continuation);
            logLazily(this->logger_, 0, [&] {
                return "got connect response:\n" + responseDump(data_->parser.get().base());
            });
            this->finish(lock, tunnelStatus(data_->parser.get().result_int()), continuation);
        }
    }

    void logBadOwner() { this->logBadOwnerLine(host_, service_); }
    void logEnd(const boost::system::error_code& ec) { this->logEndLine(ec, host_, service_); }

    std::string password_;
    std::string host_;
    std::string service_;
    Data* data_;
};

}  // namespace connect
}  // namespace detail
}  // namespace http
}  // namespace corvane
