/*
 * Starts the handshake, request write, header read and shutdown of a TLS probe by handing each
 * straight to Asio or Beast; no call blocks, and the stream, buffer and parser must stay alive
 * until the handler runs.
 */
#include "base/NetworkReachabilityTls.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <utility>

namespace Base {
namespace probe {

void asyncHandshake(TlsStream& stream, Done done) {
    stream.async_handshake(boost::asio::ssl::stream_base::client, std::move(done));
}

void asyncWrite(TlsStream& stream, HeadRequest& request, Transferred done) {
    boost::beast::http::async_write(stream, request, std::move(done));
}

// Bytes received beyond the header stay in `buffer`.
void asyncReadHeader(TlsStream& stream, boost::beast::flat_buffer& buffer, HeadParser& parser,
                     Transferred done) {
    boost::beast::http::async_read_header(stream, buffer, parser, std::move(done));
}

void asyncShutdown(TlsStream& stream, Done done) {
    stream.async_shutdown(std::move(done));
}

}  // namespace probe
}  // namespace Base
