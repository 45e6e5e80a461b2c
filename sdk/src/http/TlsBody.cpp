// The body read and the close of a TLS stream, compiled once.
#include "CloseCoro.h"
#include "HttpStreams.h"
#include "ReadCoro.h"

namespace corvane {
namespace http {
namespace detail {

void HttpSStream::asyncRead(boost::asio::mutable_buffer buffer,
                            DownloadStream::ReadHandler handler) {
    StateLock lock(mutex_);
    if (transparent_.value_or(false))
        ReadCoro<DownloadStream::ReadHandler, GuardedStream<TlsStream>>(std::move(handler), self(),
                                                                        lock, guarded_tls_, buffer);
    else
        readBody(self(), lock, guarded(), buffer, std::move(handler));
}

void HttpSStream::asyncClose(const void* tag, DownloadStream::Resume resume) {
    StateLock lock(mutex_);
    CloseCoro<DownloadStream::Resume, TlsStream>(std::move(resume), self(), lock, tls_, tag);
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
