// Resolves a host and service and connects the stream's socket to the
// first endpoint that accepts, with TCP_NODELAY set. The lowest step of
// every connection; its handler is always the parent coroutine.
#pragma once

#include "CoroLog.h"
#include "HttpStreams.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/coroutine.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/async_base.hpp>

namespace corvane {
namespace http {
namespace detail {
namespace connect {

// The object is the handler of its own operations: each yield moves it into the operation started
// there, which calls operator() to resume it. The owner is held weakly, so a pending connect does
// not keep the stream alive, and the raw socket and resolver pointers are used only in a step that
// holds the owner.
template <class Handler>
class DirectConnectCoro : public boost::beast::async_base<Handler, boost::asio::any_io_executor>,
                          public boost::asio::coroutine {
    typedef boost::asio::ip::tcp::resolver Resolver;

public:
    DirectConnectCoro(Handler&& handler, const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
                      TcpSocket& socket, Resolver& resolver, std::string host, std::string service,
                      const void* tag)
        : boost::beast::async_base<Handler, boost::asio::any_io_executor>(std::move(handler),
                                                                          socket.get_executor()),
          owner_(owner),
          socket_(&socket),
          resolver_(&resolver),
          host_(std::move(host)),
          service_(std::move(service)),
          logger_(makeCoroLogger("DirectConnect", tag, owner.get())) {
        logger_.write(0, "starting coro");
        if (!owner) {
            logFormatted(logger_, 3, "bad owner, host = %1%, service = %2%", host_, service_);
            // The mutex is released before completing. The false tells async_base that this is
            // still the initiating call, so the handler is posted instead of being run inside the
            // constructor.
            lock.unlock();
            this->complete(false, badDescriptor());
            return;
        }
        step(owner, lock, {}, false);
    }

    DirectConnectCoro(DirectConnectCoro&&) = default;

    // async_connect resumes with the code alone and async_resolve with the results as well, so the
    // coroutine needs both overloads to serve as handler for either.
    void operator()(boost::system::error_code ec) { resume(ec, nullptr, "void"); }
    void operator()(boost::system::error_code ec, const Resolver::results_type& results) {
        resume(ec, &results, nullptr);
    }

private:
    // `results` is the resolver's answer when this resumption carries one;
    // `overload` names the arguments of any other resumption.
    void resume(boost::system::error_code ec, const Resolver::results_type* results,
                const char* overload) {
        StateLock lock;
        const auto owner = lockForStep(owner_, lock, ec);
        step(owner, lock, ec, true, results, overload);
    }

    // Without results the endpoint list stays empty, so the loop in step() does not run and the
    // connect ends with not_found.
    void setEndpoints(const Resolver::results_type* results, const char* overload) {
        if (results)
            endpoints_ = *results;
        else
            logWrongOverload(logger_, "DirectConnectCoro::setEndpoints", overload);
    }

    // Resolves, then tries the endpoints in order, each on a freshly opened
    // socket, until one accepts; every attempt starts inside a step, under
    // the state mutex.
    void step(const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation,
              const Resolver::results_type* results = nullptr, const char* overload = "void") {
        BOOST_ASIO_CORO_REENTER(*this) {
            logFormatted(logger_, 0, "starting async_resolve, host = %1%, service = %2%", host_,
                         service_);
            // address_configured leaves out address families the machine has no address for. The
            // object is moved from once the operation has started, so only the `lock` parameter is
            // touched before returning.
            BOOST_ASIO_CORO_YIELD {
                resolver_->async_resolve(host_, service_, Resolver::address_configured,
                                         std::move(*this));
                lock.unlock();
                return;
            }
            if (ec || !owner) return finish(lock, ec, continuation);
            setEndpoints(results, overload);
            logFormatted(logger_, 0, "starting async_connect, on %1% endpoints", endpoints_.size());
            // Stands as the result when there are no endpoints; otherwise open() overwrites it on
            // the first pass.
            ec = boost::asio::error::not_found;
            for (next_ = endpoints_.begin(); next_ != endpoints_.end(); ++next_) {
                {
                    // Drops the socket of the previous attempt, as open() fails on a socket that
                    // is already open. The braces keep this local out of the scope that the
                    // coroutine's switch jumps into when it resumes.
                    boost::system::error_code ignored;
                    socket_->close(ignored);
                }
                socket_->open(next_->endpoint().protocol(), ec);
                // Goes on without suspending, for example when the system does not support the
                // address family. The code is kept and reported if this was the last endpoint.
                if (ec) continue;
                BOOST_ASIO_CORO_YIELD {
                    socket_->async_connect(next_->endpoint(), std::move(*this));
                    lock.unlock();
                    return;
                }
                // With two endpoints, a refusal by the first moves on to the second, whose success
                // leaves the loop. An aborted attempt was cancelled on purpose, so no further
                // endpoint is tried.
                if (!owner || !ec || ec == boost::asio::error::operation_aborted) break;
            }
            // A failure to set the option becomes the result of the whole connect.
            if (!ec && owner) socket_->set_option(boost::asio::ip::tcp::no_delay(true), ec);
            finish(lock, ec, continuation);
        }
    }

    void finish(StateLock& lock, const boost::system::error_code& ec, bool continuation) {
        // On a continuation complete() calls the handler directly, so the mutex has to be free
        // before that.
        if (lock.owns_lock()) lock.unlock();
        if (ec)
            logFinished(logger_, "coro finished with ec = %1%, %2%, host = %3%, service = %4%", ec,
                        host_, service_);
        this->complete(continuation, ec);
    }

    boost::weak_ptr<HttpBase> owner_;
    TcpSocket* socket_;
    Resolver* resolver_;
    std::string host_;
    std::string service_;
    Resolver::results_type endpoints_;
    // Asio's result iterator shares ownership of the endpoint list, so it stays valid each time
    // the coroutine is moved into an operation.
    Resolver::results_type::const_iterator next_;
    CoroLogger logger_;
};

}  // namespace connect
}  // namespace detail
}  // namespace http
}  // namespace corvane
