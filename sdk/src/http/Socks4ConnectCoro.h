// Connects a stream's socket to its target through a SOCKS4 proxy: the
// target is resolved here and sent as an IPv4 address with the proxy user
// as user id; a refused address is followed by the target's next IPv4
// address on the same connection.
#pragma once

#include "ProxyBase.h"
#include "corvane/http/error_categories.h"

#include <array>

namespace corvane {
namespace http {
namespace detail {
namespace connect {

// The CONNECT request for `user`, port and address still zero.
Bytes socks4Request(const std::string& user);
// Writes the endpoint's port and IPv4 address into a request. Throws
// boost::asio::ip::bad_address_cast for an endpoint that is not IPv4.
void socks4SetDestination(Bytes& request, const boost::asio::ip::tcp::endpoint& endpoint);

template <class Handler>
class Socks4ConnectCoro : public ProxyCoro<Socks4ConnectCoro<Handler>, Handler> {
    typedef ProxyCoro<Socks4ConnectCoro<Handler>, Handler> Base;
    friend Base;

    struct Data {
        Bytes request;
        Bytes reply = Bytes(8, 0);
    };

public:
    Socks4ConnectCoro(Handler&& handler, const boost::weak_ptr<HttpBase>& owner, StateLock& lock,
                      TcpSocket& socket, Resolver& resolver, const std::string& address,
                      const std::string& port, const std::string& user, const std::string& host,
                      const std::string& service, const void* tag)
        : Base(std::move(handler), owner, lock, socket, resolver, address, port, user,
               "Socks4Connect", tag),
          host_(host),
          service_(service),
          data_(&boost::beast::allocate_stable<Data>(*this)) {
        this->start(lock);
    }

    Socks4ConnectCoro(Socks4ConnectCoro&&) = default;

private:
    void updateEndpoints(const Resolver::results_type* results, const char* overload) {
        if (!this->resolved(results, overload, "Socks4ConnectCoro::updateEndpoints")) return;
        endpoints_ = *results;
        current_ = endpoints_.begin();
    }

    void step(const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              boost::system::error_code ec, bool continuation,
              const Resolver::results_type* results, const char* overload) {
        BOOST_ASIO_CORO_REENTER(*this) {
            BOOST_ASIO_CORO_YIELD this->connectProxy(owner, lock);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            data_->request = socks4Request(this->proxy_->user);

            BOOST_ASIO_CORO_YIELD this->resolveTarget(lock, host_, service_);
            if (ec || !owner) return this->finish(lock, ec, continuation);
            updateEndpoints(results, overload);

            for (;;) {
                while (current_ != endpoints_.end() && !current_->endpoint().address().is_v4())
                    ++current_;
                if (current_ == endpoints_.end()) {
                    // No request goes out for a target without IPv4.
                    ec = refusal_ ? refusal_ : boost::asio::error::address_family_not_supported;
                    break;
                }
                socks4SetDestination(data_->request, current_->endpoint());
                this->logDump("emitting connect request: ", data_->request);
                BOOST_ASIO_CORO_YIELD this->writeAll(*owner, lock, data_->request);
                if (ec || !owner) break;

                BOOST_ASIO_CORO_YIELD this->readExactly(*owner, lock, data_->reply);
                if (ec || !owner) break;
                this->logDump("got connect response: ", data_->reply);
                ec = checkReply();
                if (!ec || ec.category() != error::socks4Category()) break;
                // Refused: ask again for the next address.
                refusal_ = ec;
                ++current_;
            }
            this->finish(lock, ec, continuation);
        }
    }

    // Success for 90; the refusals 91 to 93 in "corvane.http.socks4";
    // anything else breaks the protocol.
    boost::system::error_code checkReply() const {
        const Bytes& reply = data_->reply;
        if (reply[0] != 0) return protocolError();
        if (reply[1] == 90) return {};
        if (reply[1] >= 91 && reply[1] <= 93)
            return boost::system::error_code(reply[1], error::socks4Category());
        return protocolError();
    }

    void logBadOwner() { this->logBadOwnerLine(host_, service_); }
    void logEnd(const boost::system::error_code&) {}

    std::string host_;
    std::string service_;
    Resolver::results_type endpoints_;
    Resolver::results_type::const_iterator current_;
    boost::system::error_code refusal_;
    Data* data_;
};

}  // namespace connect
}  // namespace detail
}  // namespace http
}  // namespace corvane
