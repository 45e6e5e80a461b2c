// The route of a plain or TLS stream's connection, chosen from its proxy
// options: directly to the URL's host, to a plain HTTP proxy that reads the
// request (opaque), or end to end through a CONNECT tunnel, a SOCKS4 or a
// SOCKS5 proxy (transparent).
#pragma once

#include "Completion.h"
#include "HttpStreams.h"

#include <string>

namespace corvane {
namespace http {
namespace detail {

// Kinds of proxy in the option proxy.type; absent means a plain HTTP proxy.
enum ProxyType { httpProxy = 0, httpsProxy = 1, socks4Proxy = 2, socks5Proxy = 3 };

// Sets the stream's transparent flag and starts the connecting child with
// `handler`, under `lock`. Posts EINPROGRESS for a stream that was
// connected before and EOPNOTSUPP for an unknown proxy type. A TLS stream
// reaches every HTTP proxy through a CONNECT tunnel, so that its request
// never travels in clear. The children are compiled once, in Connect.cpp.
// Whether a failed connect is the proxy's refusal of the tunnel: a CONNECT
// answered with another status than 200, or a SOCKS refusal.
bool isProxyRefusal(const boost::system::error_code& ec);

void connectStream(HttpBase& stream, StateLock& lock, TcpSocket& socket, const std::string& host,
                   const std::string& service, bool tls, Completion handler);

}  // namespace detail
}  // namespace http
}  // namespace corvane
