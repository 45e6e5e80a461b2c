// What the three proxy exchanges (CONNECT tunnel, SOCKS4, SOCKS5) share:
// the stream's lock, socket and resolver, the proxy's address, port and
// user, the resumption under the owner lock, and the composed reads and
// writes of an exchange whose stream is held weakly.
#pragma once

#include "Completion.h"
#include "CoroLog.h"
#include "DirectConnectCoro.h"
#include "HttpStreams.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/coroutine.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace http {
namespace detail {
namespace connect {

typedef boost::asio::ip::tcp::resolver Resolver;
typedef std::vector<unsigned char> Bytes;

// "<text>" followed by the bytes as two lower-case hex digits each,
// separated by spaces.
std::string dumpBytes(const char* text, const unsigned char* data, std::size_t size);
inline std::string dumpBytes(const char* text, const Bytes& bytes) {
    return dumpBytes(text, bytes.data(), bytes.size());
}

// ENOPROTOOPT of the system category: a proxy that breaks its protocol, or
// a value it cannot carry.
inline boost::system::error_code protocolError() {
    return boost::system::error_code(ENOPROTOOPT, boost::system::system_category());
}

class ProxyBase {
public:
    struct ProxyData {
        boost::weak_ptr<HttpBase> owner;
        std::string address;
        std::string port;
        std::string user;
    };

    virtual ~ProxyBase() = default;

protected:
    ProxyBase(boost::mutex* mutex, TcpSocket& socket, Resolver& resolver, ProxyData* proxy,
              const void* tag)
        : mutex_(mutex), socket_(&socket), resolver_(&resolver), proxy_(proxy), tag_(tag) {}
    ProxyBase(ProxyBase&&) = default;

    boost::mutex* mutex_;
    TcpSocket* socket_;
    Resolver* resolver_;
    ProxyData* proxy_;
    const void* tag_;
};

// The stream's socket for the composed reads and writes of an exchange on
// a stream held weakly: each read or write starts under the stream's state
// mutex while the stream lives, and ends with EBADF, without touching the
// socket, once the stream has gone, or with operation_aborted once it has
// been closed.
class ProxySocket {
public:
    typedef TcpSocket::executor_type executor_type;

    ProxySocket(TcpSocket& socket, boost::weak_ptr<HttpBase> owner)
        : socket_(socket), executor_(socket.get_executor()), owner_(std::move(owner)) {}

    executor_type get_executor() { return executor_; }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        start(handler, [&] { socket_.async_read_some(buffers, std::move(handler)); });
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        start(handler, [&] { socket_.async_write_some(buffers, std::move(handler)); });
    }

private:
    template <class Handler, class Start>
    void start(Handler& handler, Start start) {
        const boost::shared_ptr<HttpBase> owner = owner_.lock();
        if (!owner) return end(handler, badDescriptor());
        if (StepMark::holds(*owner)) return start();
        StateLock lock(owner->mutex_);
        // Closed between two reads or writes of one operation.
        if (!socket_.is_open()) return end(handler, boost::asio::error::operation_aborted);
        StepMark mark(*owner);
        start();
    }

    template <class Handler>
    void end(Handler& handler, const boost::system::error_code& ec) {
        boost::asio::post(executor_,
                          boost::beast::bind_front_handler(std::move(handler), ec, std::size_t(0)));
    }

    TcpSocket& socket_;
    executor_type executor_;
    boost::weak_ptr<HttpBase> owner_;
};

// The frame of a proxy exchange. `Derived` provides
//   step(owner, lock, ec, continuation, results, overload): the steps;
//   logBadOwner(): the line for a stream gone at start;
//   logEnd(ec): the line for a failed exchange.
template <class Derived, class Handler>
class ProxyCoro : public boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>,
                  public boost::asio::coroutine,
                  public ProxyBase {
    typedef boost::beast::stable_async_base<Handler, boost::asio::any_io_executor> Base;

public:
    ProxyCoro(ProxyCoro&&) = default;

    void operator()(boost::system::error_code ec) { resume(ec, nullptr, "void"); }
    void operator()(boost::system::error_code ec, std::size_t) {
        resume(ec, nullptr, "unsigned long");
    }
    void operator()(boost::system::error_code ec, const Resolver::results_type& results) {
        resume(ec, &results, nullptr);
    }

protected:
    ProxyCoro(Handler&& handler, const boost::weak_ptr<HttpBase>& owner, StateLock& lock,
              TcpSocket& socket, Resolver& resolver, const std::string& address,
              const std::string& port, const std::string& user, const char* class_name,
              const void* tag)
        : Base(std::move(handler), socket.get_executor()),
          ProxyBase(lock.mutex(), socket, resolver,
                    &boost::beast::allocate_stable<ProxyData>(
                        *this, ProxyData{owner, address, port, user}),
                    tag),
          io_(&boost::beast::allocate_stable<ProxySocket>(*this, socket, owner)),
          logger_(makeCoroLogger(class_name, tag, owner.lock().get())) {}

    // Runs the first step under the caller's lock, or completes with EBADF
    // through the executor when the stream has gone.
    void start(StateLock& lock) {
        logger_.write(0, "starting coro");
        const boost::shared_ptr<HttpBase> owner = proxy_->owner.lock();
        if (!owner) {
            derived().logBadOwner();
            lock.unlock();
            this->complete(false, badDescriptor());
            return;
        }
        derived().step(owner, lock, {}, false, nullptr, "void");
    }

    // Connects the socket to the proxy; resumes with the connection's code.
    void connectProxy(const boost::shared_ptr<HttpBase>& owner, StateLock& lock) {
        // Read before the move, which leaves this coroutine empty.
        TcpSocket& socket = *socket_;
        Resolver& resolver = *resolver_;
        const ProxyData& proxy = *proxy_;
        const void* tag = tag_;
        DirectConnectCoro<Completion>(Completion(std::move(derived())), owner, lock, socket,
                                      resolver, proxy.address, proxy.port, tag);
    }

    // Resolves the target on the stream's resolver; resumes with the
    // results.
    void resolveTarget(StateLock& lock, const std::string& host, const std::string& service) {
        resolver_->async_resolve(host, service, Resolver::address_configured, std::move(derived()));
        lock.unlock();
    }

    // Turns the service into a port without looking up any host: the
    // target's name is the proxy's to resolve. Resumes with results that
    // carry the port.
    void resolveService(StateLock& lock, const std::string& service) {
        resolver_->async_resolve(boost::asio::ip::tcp::v4(), "", service, Resolver::passive,
                                 std::move(derived()));
        lock.unlock();
    }

    // The resolver's results of this resumption; null, after the
    // wrong-overload line naming `step`, for any other resumption.
    const Resolver::results_type* resolved(const Resolver::results_type* results,
                                           const char* overload, const char* step) {
        if (!results) logWrongOverload(logger_, step, overload);
        return results;
    }

    // Writes all of `bytes`, or reads exactly `bytes.size()` bytes into
    // them; resumes with the code and the count. `bytes` must be stable.
    void writeAll(HttpBase& owner, StateLock& lock, const Bytes& bytes) {
        StepMark mark(owner);
        boost::asio::async_write(*io_, boost::asio::buffer(bytes), std::move(derived()));
        lock.unlock();
    }
    void readExactly(HttpBase& owner, StateLock& lock, Bytes& bytes) {
        StepMark mark(owner);
        boost::asio::async_read(*io_, boost::asio::buffer(bytes),
                                boost::asio::transfer_exactly(bytes.size()), std::move(derived()));
        lock.unlock();
    }

    // Releases the lock, logs a failure and completes: through the executor
    // when `continuation` is false, else at once.
    void finish(StateLock& lock, const boost::system::error_code& ec, bool continuation) {
        if (lock.owns_lock()) lock.unlock();
        if (ec) derived().logEnd(ec);
        this->complete(continuation, ec);
    }

    void logBadOwnerLine(const std::string& host, const std::string& service) {
        logFormatted(logger_, 3, "bad owner, proxy = %1%:%2%, host = %3%, service = %4%",
                     proxy_->address, proxy_->port, host, service);
    }
    void logEndLine(const boost::system::error_code& ec, const std::string& host,
                    const std::string& service) {
        logFinished(logger_,
                    "coro finished with ec = %1%, %2%, proxy = %3%:%4%, host = %5%, service = %6%",
                    ec, proxy_->address, proxy_->port, host, service);
    }
    void logDump(const char* text, const Bytes& bytes) {
        logLazily(logger_, 0, [&] { return dumpBytes(text, bytes); });
    }

    ProxySocket* io_;
    CoroLogger logger_;

private:
    Derived& derived() { return static_cast<Derived&>(*this); }

    void resume(boost::system::error_code ec, const Resolver::results_type* results,
                const char* overload) {
        StateLock lock;
        const boost::shared_ptr<HttpBase> owner = lockForStep(proxy_->owner, lock, ec);
        derived().step(owner, lock, ec, true, results, overload);
    }
};

}  // namespace connect
}  // namespace detail
}  // namespace http
}  // namespace corvane
