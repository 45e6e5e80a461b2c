// Opens a plain stream: connects its socket as the options choose
// (directly, to a plain HTTP proxy, or through SOCKS) and runs the request
// and header exchange. Holds the stream weakly.
#pragma once

#include "ConnectionChoice.h"
#include "CoroLog.h"
#include "HeaderExchange.h"
#include "HttpStreams.h"
#include "OpenCoroBase.h"
#include "corvane/http/uri.h"

namespace corvane {
namespace http {
namespace detail {

// The steps are one stackless coroutine: each yield moves the whole object into the completion
// handler of the operation it starts, and operator() continues after that point. The object
// therefore has to stay movable, and whatever must last across a yield belongs in a member or in
// data_, not in a local of step().
template <class Handler>
class HttpOpenCoro : public OpenCoroBase<HttpOpenCoro<Handler>, Handler, HttpStream> {
    typedef OpenCoroBase<HttpOpenCoro<Handler>, Handler, HttpStream> Base;
    friend Base;

public:
    HttpOpenCoro(Handler&& handler, const boost::shared_ptr<HttpStream>& owner, StateLock& lock,
                 TcpSocket& socket, std::string host, std::string service, std::string target,
                 const void* tag)
        : Base(std::move(handler), owner, socket, std::move(host), std::move(service),
               std::move(target), "HttpOpen", tag),
          socket_(socket) {
        this->start(owner, lock);
    }

    HttpOpenCoro(HttpOpenCoro&&) = default;

    void operator()(boost::system::error_code ec) { this->resume(ec); }

private:
    void step(const boost::shared_ptr<HttpStream>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation) {
        // Bound on each entry, before a yield moves this object away. The data sits behind data_,
        // so the reference still holds while the yielding call's other arguments are read.
        auto& data = *this->data_;
        auto& logger = this->logger_;
        BOOST_ASIO_CORO_REENTER(*this) {
            logFormatted(logger, 0, "connection to %1%@%2%", data.service, data.host);
            BOOST_ASIO_CORO_YIELD connectStream(*owner, lock, socket_, data.host, data.service,
                                                false, Completion(std::move(*this)));
            // owner may be null when the stream has gone, so it is tested before each use.
            if (ec && owner && isProxyRefusal(ec)) owner->proxyRefused_ = true;
            if (ec || !owner) return this->finish(lock, ec, continuation);
            logFormatted(logger, 0, "%1% connection",
                         *owner->transparent_ ? "transparent" : "opaque");
            // An opaque connection is one where the proxy sees the request itself, so it needs the
            // original URL as its target instead of the path alone. transparent_ is dereferenced
            // here and must have been set by the connecting step.
            if (!*owner->transparent_)
                data.target = owner->options_.get<std::string>("original_url", "/");
            logFormatted(logger, 0, "reading headers, url = %1%", hideUrlPassword(data.target));
            BOOST_ASIO_CORO_YIELD exchangeHeaders(Completion(std::move(*this)), owner->guarded(),
                                                  owner->self(), lock, data.target, owner->tag_);
            this->finish(lock, ec, continuation);
        }
    }

    TcpSocket& socket_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
