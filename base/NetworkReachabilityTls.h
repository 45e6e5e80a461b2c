// The reachability probe's operations over TLS, compiled in a unit of their
// own: the TLS stream's composed operations are the heaviest templates of
// the probe. Each completes once with its handler, as the Asio and Beast
// operation it starts.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>

namespace Base {
namespace probe {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
using Done = std::function<void(boost::system::error_code)>;
using Transferred = std::function<void(boost::system::error_code, std::size_t)>;
using HeadRequest = boost::beast::http::request<boost::beast::http::empty_body>;
using HeadParser = boost::beast::http::response_parser<boost::beast::http::empty_body>;

void asyncHandshake(TlsStream& stream, Done done);
// `request` must stay valid until `done` runs.
void asyncWrite(TlsStream& stream, HeadRequest& request, Transferred done);
void asyncReadHeader(TlsStream& stream, boost::beast::flat_buffer& buffer, HeadParser& parser,
                     Transferred done);
void asyncShutdown(TlsStream& stream, Done done);

}  // namespace probe
}  // namespace Base
