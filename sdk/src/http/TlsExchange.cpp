// The header exchange of a TLS stream after its handshake, compiled once.
#include "HttpStreams.h"
#include "ReadHeadersCoro.h"

namespace corvane {
namespace http {
namespace detail {

void exchangeHeaders(Completion handler, GuardedStream<TlsStream>& stream,
                     boost::shared_ptr<HttpBase> owner, StateLock& lock, std::string target,
                     const void* tag) {
    ReadHeadersCoro<Completion, GuardedStream<TlsStream>>(
        std::move(handler), stream, std::move(owner), lock, std::move(target), tag);
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
