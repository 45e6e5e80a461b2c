/*
 * Builds the byte messages that the SOCKS4 and SOCKS5 connect coroutines send to a proxy, and
 * turns proxy answers into error codes. The functions keep no state: the coroutine owns the byte
 * vectors, passes them in and does the sending and receiving itself. An empty error code means
 * that it may go on.
 */
#include "Socks4ConnectCoro.h"
#include "Socks5ConnectCoro.h"
#include "TunnelConnectCoro.h"

#include <arpa/inet.h>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/log/utility/manipulators/dump.hpp>

#include <sstream>

namespace corvane {
namespace http {
namespace detail {
namespace connect {

namespace {

// High byte first: port 8080 (0x1F90) is appended as 1F 90.
void appendPort(Bytes& bytes, unsigned short port) {
    bytes.push_back(static_cast<unsigned char>(port >> 8));
    bytes.push_back(static_cast<unsigned char>(port & 0xFF));
}

void appendText(Bytes& bytes, const std::string& text) {
    // The length must fit in one byte, so text may hold at most 255; Socks5ConnectCoro refuses
    // longer fields before it builds a request.
    bytes.push_back(static_cast<unsigned char>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

}  // namespace

std::string dumpBytes(const char* text, const unsigned char* data, std::size_t size) {
    std::ostringstream dump;
    dump << text << boost::log::dump(data, size);
    return dump.str();
}

Bytes socks4Request(const std::string& user) {
    Bytes request{0x04, 0x01, 0, 0, 0, 0, 0, 0};
    request.insert(request.end(), user.begin(), user.end());
    request.push_back(0x00);
    return request;
}

void socks4SetDestination(Bytes& request, const boost::asio::ip::tcp::endpoint& endpoint) {
    // Converted first, so that an endpoint that is not IPv4 throws before the request changes.
    // Bytes 2 to 7 are overwritten in place, so the same request can serve the next address.
    const auto address = endpoint.address().to_v4().to_bytes();
    request[2] = static_cast<unsigned char>(endpoint.port() >> 8);
    request[3] = static_cast<unsigned char>(endpoint.port() & 0xFF);
    std::copy(address.begin(), address.end(), request.begin() + 4);
}

Bytes socks5AuthRequest(const std::string& user, const std::string& password) {
    Bytes request{0x01};
    appendText(request, user);
    appendText(request, password);
    return request;
}

std::string socks5AuthDump(const Bytes& request, std::size_t password_size) {
    // The password is the last field, so it is cut off the end.
    return dumpBytes("emitting user/password request: ", request.data(),
                     request.size() - password_size) +
           " " + hiddenValue;
}

Bytes socks5ConnectRequest(const std::string& host, unsigned short port) {
    Bytes request{0x05, 0x01, 0x00};
    unsigned char v4[4];
    boost::system::error_code ec;
    // Only a full dotted quad counts as IPv4; 127.1 is sent as a name.
    if (inet_pton(AF_INET, host.c_str(), v4) == 1) {
        request.push_back(0x01);
        request.insert(request.end(), v4, v4 + 4);
    } else if (const auto v6 = boost::asio::ip::make_address_v6(host, ec); !ec) {
        const auto bytes = v6.to_bytes();
        request.push_back(0x04);
        request.insert(request.end(), bytes.begin(), bytes.end());
    } else {
        request.push_back(0x03);
        appendText(request, host);
    }
    appendPort(request, port);
    return request;
}

// Needs at least two bytes. 05 05 gives code 5 in the SOCKS5 category, 05 09 a protocol error.
boost::system::error_code socks5CheckReply(const Bytes& head) {
    if (head[0] != 0x05) return protocolError();
    if (head[1] == 0) return {};
    if (head[1] <= 8) return boost::system::error_code(head[1], error::socks5Category());
    return protocolError();
}

boost::system::error_code tunnelStatus(unsigned status) {
    if (status == 200) return {};
    // 204 comes back as 417, while 407 stays 407.
    if (status > 200 && status < 300) return boost::system::error_code(417, httpCategory());
    return boost::system::error_code(static_cast<int>(status), httpCategory());
}

}  // namespace connect
}  // namespace detail
}  // namespace http
}  // namespace corvane
