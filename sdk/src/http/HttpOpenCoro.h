// Opens a plain stream: connects its socket as the options choose
// (directly, or to a plain HTTP proxy) and runs the request and header
// exchange. Holds the stream weakly.
#pragma once

#include "CoroLog.h"
#include "DirectConnectCoro.h"
#include "HttpStreams.h"
#include "ReadHeadersCoro.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

namespace corvane {
namespace http {
namespace detail {

// Chooses the route from the proxy options, sets the stream's transparent
// flag and starts the connecting child with `handler`. Posts EINPROGRESS
// for a stream that was connected before and EOPNOTSUPP for a proxy type
// this stream cannot use.
template <class Handler>
void connectPlain(HttpBase& stream, StateLock& lock, TcpSocket& socket, const std::string& host,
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
    const auto owner = stream.self();
    const auto& options = stream.options_;

    if (!options.get<bool>("proxy", false)) {
        connect::DirectConnectCoro<Handler>(std::move(handler), owner, lock, socket,
                                            *stream.resolver_, host, service, stream.tag_);
        return;
    }
    const auto type = options.get_optional<int>("proxy.type");
    if (!type || *type == 0 || *type == 1) {
        stream.transparent_ = false;
        connect::DirectConnectCoro<Handler>(
            std::move(handler), owner, lock, socket, *stream.resolver_,
            options.get<std::string>("proxy.address", "localhost"),
            options.get<std::string>("proxy.port", "http"), stream.tag_);
        return;
    }
    // SOCKS proxies are not reachable through this stream yet.
    post(EOPNOTSUPP);
}

template <class Handler>
class HttpOpenCoro : public boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>,
                     public boost::asio::coroutine {
    struct Data {
        std::string host;
        std::string service;
        std::string target;
    };

public:
    HttpOpenCoro(Handler&& handler, const boost::shared_ptr<HttpStream>& owner, StateLock& lock,
                 TcpSocket& socket, std::string host, std::string service, std::string target,
                 const void* tag)
        : boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>(
              std::move(handler), socket.get_executor()),
          owner_(owner),
          socket_(socket),
          data_(&boost::beast::allocate_stable<Data>(
              *this, Data{std::move(host), std::move(service), std::move(target)})),
          logger_(makeCoroLogger("HttpOpen", tag, owner.get())) {
        logger_.write(0, "starting coro");
        boost::system::error_code ec;
        if (!owner)
            ec = badDescriptor();
        else if (owner->isOpen(lock))
            ec = boost::asio::error::already_open;
        if (ec) {
            logFormatted(logger_, 3,
                         "bad owner or stream was already opened, host = %1%, service = %2%, "
                         "target = %3%",
                         data_->host, data_->service, data_->target);
            lock.unlock();
            this->complete(false, ec);
            return;
        }
        step(owner, lock, {}, false);
    }

    HttpOpenCoro(HttpOpenCoro&&) = default;

    void operator()(boost::system::error_code ec) {
        StateLock lock;
        const auto owner = lockForStep(owner_, lock, ec);
        step(owner, lock, ec, true);
    }

private:
    void step(const boost::shared_ptr<HttpStream>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation) {
        BOOST_ASIO_CORO_REENTER(*this) {
            logFormatted(logger_, 0, "connection to %1%@%2%", data_->service, data_->host);
            BOOST_ASIO_CORO_YIELD connectPlain(*owner, lock, socket_, data_->host, data_->service,
                                               std::move(*this));
            if (ec || !owner) return finish(lock, ec, continuation);
            logFormatted(logger_, 0, "%1% connection",
                         *owner->transparent_ ? "transparent" : "opaque");
            if (!*owner->transparent_)
                data_->target = owner->options_.get<std::string>("original_url", "/");
            logFormatted(logger_, 0, "reading headers, url = %1%", data_->target);
            BOOST_ASIO_CORO_YIELD ReadHeadersCoro<HttpOpenCoro, GuardedStream<TcpSocket>>(
                std::move(*this), owner->guarded(), owner->self(), lock, data_->target,
                owner->tag_);
            finish(lock, ec, continuation);
        }
    }

    void finish(StateLock& lock, const boost::system::error_code& ec, bool continuation) {
        if (lock.owns_lock()) lock.unlock();
        if (ec)
            logFinished(logger_,
                        "coro finished with ec = %1%, %2%, host = %3%, service = %4%, "
                        "target = %5%",
                        ec, data_->host, data_->service, data_->target);
        this->complete(continuation, ec);
    }

    boost::weak_ptr<HttpStream> owner_;
    TcpSocket& socket_;
    Data* data_;
    CoroLogger logger_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
