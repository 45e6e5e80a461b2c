// The opening of a TLS stream, compiled once: connection, handshake and
// the start of the header exchange over TLS (TlsExchange.cpp).
#include "HttpSOpenCoro.h"
#include "HttpStreams.h"

namespace corvane {
namespace http {
namespace detail {

void HttpSStream::asyncOpen(std::string host, std::string service, std::string target,
                            const void* tag, DownloadStream::Resume resume) {
    StateLock lock(mutex_);
    const auto owner = boost::static_pointer_cast<HttpSStream>(self());
    HttpSOpenCoro<DownloadStream::Resume>(std::move(resume), owner, lock, tls_, std::move(host),
                                          std::move(service), std::move(target), tag);
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
