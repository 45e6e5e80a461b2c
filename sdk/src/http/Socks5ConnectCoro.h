// Connects a stream's socket to its target through a SOCKS5 proxy: method
// selection, user name and password when the proxy asks for them, then a
// CONNECT for the target as an address or, for a host name, as the name
// itself. Reads exactly the reply's bytes, so whatever the target sends
// next stays in the socket for the stream.
#pragma once

#include "ProxyBase.h"
#include "corvane/http/error_categories.h"

namespace corvane {
namespace http {
namespace detail {
namespace connect {

// The longest user name, password or host name a request can carry.
constexpr std::size_t socks5FieldLimit = 255;

// 01, the user's length and bytes, the password's length and bytes.
Bytes socks5AuthRequest(const std::string& user, const std::string& password);
// 05 01 00, the address (type 01 IPv4, 04 IPv6 without its scope, or 03
// with the name as given) and the port.
Bytes socks5ConnectRequest(const std::string& host, unsigned short port);
// The code of a reply's first two bytes.
boost::system::error_code socks5CheckReply(const Bytes& head);
// The dump of an authentication request with the password left out.
std::string socks5AuthDump(const Bytes& request, std::size_t password_size);

template <class Handler>
class Socks5ConnectCoro : public ProxyCoro<Socks5ConnectCoro<Handler>, Handler> {
    typedef ProxyCoro<Socks5ConnectCoro<Handler>, Handler> Base;
    friend Base;

    struct Data {
        Bytes request;
        Bytes response;
        Bytes chunk;
    };

public:
    Socks5ConnectCoro(Handler&& handler, const boost::weak_ptr<HttpBase>& owner, StateLock& lock,
                      TcpSocket& socket, Resolver& resolver, const std::string& address,
                      const std::string& port, const std::string& user, const std::string& password,
                      const std::string& host, const std::string& service, const void* tag)
        : Base(std::move(handler), owner, lock, socket, resolver, address, port, user,
               "Socks5Connect", tag),
          password_(password),
          host_(host),
          service_(service),
          data_(&boost::beast::allocate_stable<Data>(*this)) {
        this->start(lock);
    }

    Socks5ConnectCoro(Socks5ConnectCoro&&) = default;

private:
    void updatePort(const Resolver::results_type* results, const char* overload) {
        if (!this->resolved(results, overload, "Socks5ConnectCoro::updatePort")) return;
        if (!results->empty()) port_ = results->begin()->endpoint().port();
    }

    // Reads the next `size` bytes of the reply into the chunk.
    void readChunk(HttpBase& owner, StateLock& lock, std::size_t size) {
        data_->chunk.assign(size, 0);
        this->readExactly(owner, lock, data_->chunk);
    }
    void keepChunk() {
        data_->response.insert(data_->response.end(), data_->chunk.begin(), data_->chunk.end());
    }

    void step(const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation,
              const Resolver::results_type* results, const char* overload) {
        BOOST_ASIO_CORO_REENTER(*this) {
            if (this->proxy_->user.size() > socks5FieldLimit ||
                password_.size() > socks5FieldLimit || host_.size() > socks5FieldLimit) {
                // Nothing is connected or sent; the handler runs at once.
                return this->finish(lock, protocolError(), true);
            }
            BOOST_ASIO_CORO_YIELD this->connectProxy(owner, lock);
            if (ec || !owner) return this->finish(lock, ec, continuation);

            data_->request = {0x05, 0x02, 0x00, 0x02};
            this->logDump("emitting method selection request: ", data_->request);
            BOOST_ASIO_CORO_YIELD this->writeAll(*owner, lock, data_->request);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            data_->response.assign(2, 0);
            BOOST_ASIO_CORO_YIELD this->readExactly(*owner, lock, data_->response);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            this->logDump("got method selection response: ", data_->response);
            if (data_->response[1] == 0xFF)
                return this->finish(lock, protocolError(), continuation);

            if (data_->response[1] == 0x02) {
                data_->request = socks5AuthRequest(this->proxy_->user, password_);
                logLazily(this->logger_, 0,
                          [&] { return socks5AuthDump(data_->request, password_.size()); });
                BOOST_ASIO_CORO_YIELD this->writeAll(*owner, lock, data_->request);
                if (ec || !owner) return this->finish(lock, ec, continuation);
                data_->response.assign(2, 0);
                BOOST_ASIO_CORO_YIELD this->readExactly(*owner, lock, data_->response);
                if (ec || !owner) return this->finish(lock, ec, continuation);
                this->logDump("got user/password response: ", data_->response);
                if (data_->response[1] != 0)
                    return this->finish(lock,
                                        boost::system::errc::make_error_code(
                                            boost::system::errc::permission_denied),
                                        continuation);
            }

            // A name goes to the proxy as it is: only the service is
            // turned into a port here.
            BOOST_ASIO_CORO_YIELD this->resolveService(lock, service_);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            updatePort(results, overload);

            data_->request = socks5ConnectRequest(host_, port_);
            this->logDump("emitting connect request: ", data_->request);
            BOOST_ASIO_CORO_YIELD this->writeAll(*owner, lock, data_->request);
            if (ec || !owner) return this->finish(lock, ec, continuation);

            data_->response.clear();
            BOOST_ASIO_CORO_YIELD readChunk(*owner, lock, 2);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            ec = socks5CheckReply(data_->chunk);
            if (ec) return this->finish(lock, ec, continuation);
            keepChunk();

            BOOST_ASIO_CORO_YIELD readChunk(*owner, lock, 2);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            keepChunk();
            // The bound address: IPv4, IPv6, or a name whose length
            // byte comes first.
            if (data_->chunk[1] == 0x01)
                tail_ = 4 + 2;
            else if (data_->chunk[1] == 0x04)
                tail_ = 16 + 2;
            else if (data_->chunk[1] == 0x03)
                tail_ = 0;
            else
                return this->finish(
                    lock, boost::system::error_code(EOPNOTSUPP, boost::system::system_category()),
                    continuation);
            if (tail_ == 0) {
                BOOST_ASIO_CORO_YIELD readChunk(*owner, lock, 1);
                if (ec || !owner) return this->finish(lock, ec, continuation);
                keepChunk();
                tail_ = std::size_t(data_->chunk[0]) + 2;
            }

            BOOST_ASIO_CORO_YIELD readChunk(*owner, lock, tail_);
            keepChunk();
            this->logDump("got connect response: ", data_->response);
            this->finish(lock, ec, continuation);
        }
    }

    void logBadOwner() { this->logger_.write(0, "bad owner"); }
    void logEnd(const boost::system::error_code& ec) { this->logEndLine(ec, host_, service_); }

    std::string password_;
    std::string host_;
    std::string service_;
    unsigned short port_ = 0;
    std::size_t tail_ = 0;
    Data* data_;
};

}  // namespace connect
}  // namespace detail
}  // namespace http
}  // namespace corvane
