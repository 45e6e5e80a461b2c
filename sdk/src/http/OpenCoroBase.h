// The frame the open coroutines of the plain and the TLS stream share: the
// start, which refuses a stream that has gone or is open already, the
// stable host, service and target, and the finish.
#pragma once

#include "CoroLog.h"
#include "HttpStreams.h"

#include <boost/asio/coroutine.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/async_base.hpp>

#include <string>

namespace corvane {
namespace http {
namespace detail {

// `Derived` provides step(owner, lock, ec, continuation).
template <class Derived, class Handler, class Stream>
class OpenCoroBase : public boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>,
                     public boost::asio::coroutine {
    typedef boost::beast::stable_async_base<Handler, boost::asio::any_io_executor> Base;

protected:
    struct Data {
        std::string host;
        std::string service;
        std::string target;
    };

    template <class IoObject>
    OpenCoroBase(Handler&& handler, const boost::shared_ptr<Stream>& owner, IoObject& io,
                 std::string host, std::string service, std::string target, const char* class_name,
                 const void* tag)
        : Base(std::move(handler), io.get_executor()),
          owner_(owner),
          data_(&boost::beast::allocate_stable<Data>(
              *this, Data{std::move(host), std::move(service), std::move(target)})),
          logger_(makeCoroLogger(class_name, tag, owner.get())) {}

    OpenCoroBase(OpenCoroBase&&) = default;

    // Runs the first step under the caller's lock, or posts EBADF for a
    // stream that has gone and the already-open error for an open one.
    void start(const boost::shared_ptr<Stream>& owner, StateLock& lock) {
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
        static_cast<Derived&>(*this).step(owner, lock, {}, false);
    }

    // Locks the stream for a resumption and runs the next step.
    void resume(boost::system::error_code ec) {
        StateLock lock;
        const boost::shared_ptr<Stream> owner = lockForStep(owner_, lock, ec);
        static_cast<Derived&>(*this).step(owner, lock, ec, true);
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

    boost::weak_ptr<Stream> owner_;
    Data* data_;
    CoroLogger logger_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
