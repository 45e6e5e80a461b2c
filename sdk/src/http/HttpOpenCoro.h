// Opens a plain stream: connects its socket as the options choose
// (directly, to a plain HTTP proxy, or through SOCKS) and runs the request
// and header exchange. Holds the stream weakly.
#pragma once

#include "ConnectionChoice.h"
#include "CoroLog.h"
#include "HttpStreams.h"
#include "ReadHeadersCoro.h"

#include <boost/asio/error.hpp>

namespace corvane {
namespace http {
namespace detail {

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
            BOOST_ASIO_CORO_YIELD connectStream<false>(*owner, lock, socket_, data_->host,
                                                       data_->service, std::move(*this));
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
