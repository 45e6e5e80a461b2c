// The route of a plain or TLS stream's connection, chosen from its proxy
// options: directly to the URL's host, to a plain HTTP proxy that reads the
// request (opaque), or end to end through a CONNECT tunnel, a SOCKS4 or a
// SOCKS5 proxy (transparent).
#pragma once

#include "DirectConnectCoro.h"
#include "HttpStreams.h"
#include "Socks4ConnectCoro.h"
#include "Socks5ConnectCoro.h"
#include "TunnelConnectCoro.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

namespace corvane {
namespace http {
namespace detail {

// Kinds of proxy in the option proxy.type; absent means a plain HTTP proxy.
enum ProxyType { httpProxy = 0, httpsProxy = 1, socks4Proxy = 2, socks5Proxy = 3 };

// Sets the stream's transparent flag and starts the connecting child with
// `handler`, under `lock`. Posts EINPROGRESS for a stream that was
// connected before and EOPNOTSUPP for an unknown proxy type. A TLS stream
// reaches every HTTP proxy through a CONNECT tunnel, so that its request
// never travels in clear.
template <bool Tls, class Handler>
void connectStream(HttpBase& stream, StateLock& lock, TcpSocket& socket, const std::string& host,
                   const std::string& service, Handler&& handler) {
    auto post = [&](int error) {
        lock.unlock();
        boost::asio::post(socket.get_executor(),
                          boost::beast::bind_front_handler(
                              std::move(handler),
                              boost::system::error_code(error, boost::system::system_category())));
    };
    if (stream.resolver_) return post(EINPROGRESS);
    stream.resolver_.emplace(socket.get_executor());
    stream.transparent_ = true;
    const boost::shared_ptr<HttpBase> owner = stream.self();
    auto& resolver = *stream.resolver_;
    const auto& options = stream.options_;

    if (!options.get<bool>("proxy", false)) {
        connect::DirectConnectCoro<Handler>(std::move(handler), owner, lock, socket, resolver, host,
                                            service, stream.tag_);
        return;
    }
    const std::string address = options.get<std::string>("proxy.address", "localhost");
    const std::string port = options.get<std::string>("proxy.port", "http");
    const std::string user = options.get<std::string>("proxy.user", "");
    const std::string password = options.get<std::string>("proxy.password", "");
    const int type = options.get<int>("proxy.type", httpProxy);

    if (type == httpProxy || type == httpsProxy) {
        if constexpr (Tls) {
            connect::TunnelConnectCoro<Handler>(std::move(handler), owner, lock, socket, resolver,
                                                address, port, user, password, host, service,
                                                stream.tag_);
            return;
        }
        stream.transparent_ = false;
        connect::DirectConnectCoro<Handler>(std::move(handler), owner, lock, socket, resolver,
                                            address, port, stream.tag_);
    } else if (type == socks4Proxy) {
        connect::Socks4ConnectCoro<Handler>(std::move(handler), owner, lock, socket, resolver,
                                            address, port, user, host, service, stream.tag_);
    } else if (type == socks5Proxy) {
        connect::Socks5ConnectCoro<Handler>(std::move(handler), owner, lock, socket, resolver,
                                            address, port, user, password, host, service,
                                            stream.tag_);
    } else {
        post(EOPNOTSUPP);
    }
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
