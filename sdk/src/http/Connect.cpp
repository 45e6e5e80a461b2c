// The connecting coroutines, compiled once for every stream type and
// caller: each completes into a Completion.
#include "ConnectionChoice.h"

#include "DirectConnectCoro.h"
#include "Socks4ConnectCoro.h"
#include "Socks5ConnectCoro.h"
#include "TunnelConnectCoro.h"
#include "corvane/http/error_categories.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

namespace corvane {
namespace http {
namespace detail {

// Looks only at the category, not at the value, so a default-constructed success code, which is in
// the system category, gives false.
bool isProxyRefusal(const boost::system::error_code& ec) {
    // The tunnel's status comes in the HTTP category, a SOCKS refusal in
    // the SOCKS ones; nothing else of the connect does.
    return ec.category() == httpCategory() || ec.category() == error::socks4Category() ||
           ec.category() == error::socks5Category();
}

void connectStream(HttpBase& stream, StateLock& lock, TcpSocket& socket, const std::string& host,
                   const std::string& service, bool tls, Completion handler) {
    // Releases the state mutex first and completes through the socket's executor, so the handler
    // does not run inside this call. It moves `handler` away, so the function has to end after
    // using it.
    auto post = [&](int error) {
        lock.unlock();
        boost::asio::post(socket.get_executor(),
                          boost::beast::bind_front_handler(
                              std::move(handler),
                              boost::system::error_code(error, boost::system::system_category())));
    };
    // An emplaced resolver doubles as the mark that a connect was started. Nothing in this
    // function resets it, so a second call gets EINPROGRESS even when the first connect failed.
    if (stream.resolver_) return post(EINPROGRESS);
    stream.resolver_.emplace(socket.get_executor());
    stream.transparent_ = true;
    stream.route_ = AnswerConnection::direct;
    const boost::shared_ptr<HttpBase> owner = stream.self();
    auto& resolver = *stream.resolver_;
    const auto& options = stream.options_;

    if (!options.get<bool>("proxy", false)) {
        connect::DirectConnectCoro<Completion>(std::move(handler), owner, lock, socket, resolver,
                                               host, service, stream.tag_);
        return;
    }
    const std::string address = options.get<std::string>("proxy.address", "localhost");
    const std::string port = options.get<std::string>("proxy.port", "http");
    const std::string user = options.get<std::string>("proxy.user", "");
    const std::string password = options.get<std::string>("proxy.password", "");
    const int type = options.get<int>("proxy.type", httpProxy);
    // Only TLS verified for the host shows that the host wrote what comes
    // through a proxy.
    stream.route_ = tls ? AnswerConnection::tunnel : AnswerConnection::socksRelay;

    // Both HTTP proxy types take the same path; what decides is `tls`, which asks for a tunnel to
    // the host instead of a forwarded request.
    if (type == httpProxy || type == httpsProxy) {
        if (tls) {
            connect::TunnelConnectCoro<Completion>(std::move(handler), owner, lock, socket,
                                                   resolver, address, port, user, password, host,
                                                   service, stream.tag_);
            return;
        }
        // The proxy reads the request itself, so only its own address is connected to here, and
        // the relay route set above is replaced.
        stream.transparent_ = false;
        stream.route_ = AnswerConnection::forwarded;
        connect::DirectConnectCoro<Completion>(std::move(handler), owner, lock, socket, resolver,
                                               address, port, stream.tag_);
    } else if (type == socks4Proxy) {
        // SOCKS4 is given the user but no password, unlike the SOCKS5 branch below.
        connect::Socks4ConnectCoro<Completion>(std::move(handler), owner, lock, socket, resolver,
                                               address, port, user, host, service, stream.tag_);
    } else if (type == socks5Proxy) {
        connect::Socks5ConnectCoro<Completion>(std::move(handler), owner, lock, socket, resolver,
                                               address, port, user, password, host, service,
                                               stream.tag_);
    } else {
        // A proxy.type of 7, for example, ends here. The resolver is already emplaced by then, so
        // trying again on the same stream gives EINPROGRESS.
        post(EOPNOTSUPP);
    }
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
