// The request and response header exchange that ends every opening of a
// plain or TLS stream (ReadHeadersCoro.h), started through one function
// per stream type, each compiled once.
#pragma once

#include "Completion.h"
#include "HttpStreams.h"

#include <boost/beast/http/message.hpp>

#include <string>

namespace corvane {
namespace http {
namespace detail {

// The header of a request as it goes out, with credential values hidden.
std::string requestDump(const boost::beast::http::request_header<>& request);
// The response header with Set-Cookie values hidden.
std::string responseDump(const boost::beast::http::response_header<>& header);

// Writes the request for `target` and reads the response header into the
// stream's response parser; `lock` holds the owner's state mutex and is
// released. Completes once into `handler`.
void exchangeHeaders(Completion handler, GuardedStream<TcpSocket>& stream,
                     boost::shared_ptr<HttpBase> owner, StateLock& lock, std::string target,
                     const void* tag);
void exchangeHeaders(Completion handler, GuardedStream<TlsStream>& stream,
                     boost::shared_ptr<HttpBase> owner, StateLock& lock, std::string target,
                     const void* tag);

}  // namespace detail
}  // namespace http
}  // namespace corvane
