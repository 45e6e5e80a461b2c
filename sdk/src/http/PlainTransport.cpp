// The coroutines of a plain stream, compiled once: the opening, the header
// exchange over the socket, the body read and the close.
#include "CloseCoro.h"
#include "HttpOpenCoro.h"
#include "HttpStreams.h"
#include "ReadCoro.h"
#include "ReadHeadersCoro.h"

namespace corvane {
namespace http {
namespace detail {

// The caller must already hold the lock. It goes on by reference, so the coroutine can release it
// once its step is under way.
void exchangeHeaders(Completion handler, GuardedStream<TcpSocket>& stream,
                     boost::shared_ptr<HttpBase> owner, StateLock& lock, std::string target,
                     const void* tag) {
    ReadHeadersCoro<Completion, GuardedStream<TcpSocket>>(
        std::move(handler), stream, std::move(owner), lock, std::move(target), tag);
}

// The caller holds the lock here as well, as asyncRead() does. The buffer does not own its memory,
// which must stay valid until the handler has run.
void readBody(const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              GuardedStream<TcpSocket>& stream, boost::asio::mutable_buffer buffer,
              DownloadStream::ReadHandler handler) {
    ReadCoro<DownloadStream::ReadHandler, GuardedStream<TcpSocket>>(std::move(handler), owner, lock,
                                                                    stream, buffer);
}

void HttpStream::asyncOpen(std::string host, std::string service, std::string target,
                           const void* tag, DownloadStream::Resume resume) {
    StateLock lock(mutex_);
    // self() is typed as the base, while the open coroutine works on the concrete stream; the
    // unchecked cast holds because the object is this HttpStream.
    const auto owner = boost::static_pointer_cast<HttpStream>(self());
    // The unnamed coroutine object dies at the end of this statement, so whatever outlasts the
    // call must have been moved out of it.
    HttpOpenCoro<DownloadStream::Resume>(std::move(resume), owner, lock, socket_, std::move(host),
                                         std::move(service), std::move(target), tag);
}

void HttpStream::asyncRead(boost::asio::mutable_buffer buffer,
                           DownloadStream::ReadHandler handler) {
    StateLock lock(mutex_);
    readBody(self(), lock, guarded_, buffer, std::move(handler));
}

void HttpStream::asyncClose(const void* tag, DownloadStream::Resume resume) {
    // Taken before the socket is handed over, so that closing cannot overlap a step that another
    // operation runs under the same mutex.
    StateLock lock(mutex_);
    CloseCoro<DownloadStream::Resume, TcpSocket>(std::move(resume), self(), lock, socket_, tag);
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
