// Over which connection an answer came, and so who could have written it.
#pragma once

namespace corvane {
namespace http {

enum class AnswerConnection {
    // No answer head was read: a failure before one, or a file.
    none,
    // The client's own connection to the host of the address.
    direct,
    // TLS verified for the host of the address, through a proxy's tunnel
    // (CONNECT or SOCKS).
    tunnel,
    // Plain HTTP relayed by a SOCKS proxy: nothing shows that the proxy
    // did not write it.
    socksRelay,
    // A plain-HTTP request that an HTTP proxy read and forwarded: the
    // proxy's answer.
    forwarded,
    // The proxy refused the tunnel: a CONNECT answered with another status
    // than 200, or a SOCKS refusal. No head of the host's.
    proxyRefusal,
};

// Whether the answer is the word of the host of the address: it came over
// the client's own connection to that host, or inside TLS verified for it.
inline bool fromAddressedHost(AnswerConnection connection) {
    return connection == AnswerConnection::direct || connection == AnswerConnection::tunnel;
}

// What the connection shows of who wrote an answer.
struct AnswerSource {
    AnswerConnection connection = AnswerConnection::none;
    // It came inside TLS verified for the host of the URL that answered.
    bool tls = false;
    // A redirect was followed before it: another URL than the one asked
    // for answered.
    bool redirected = false;
};

// Whether the answer is the own word of the address asked for: that
// address answered it itself, with no redirect before it, inside TLS
// verified for its host, over the client's own connection or through a
// proxy's tunnel. Plain HTTP proves no speaker: whatever is on the way (a
// captive portal, a transparent proxy) may answer for any host.
inline bool fromAskedAddress(const AnswerSource& source) {
    return !source.redirected && source.tls && fromAddressedHost(source.connection);
}

// "none", "direct", "tunnel", "socks relay", "forwarded", "proxy refusal".
inline const char* describe(AnswerConnection connection) {
    switch (connection) {
        case AnswerConnection::direct:
            return "direct";
        case AnswerConnection::tunnel:
            return "tunnel";
        case AnswerConnection::socksRelay:
            return "socks relay";
        case AnswerConnection::forwarded:
            return "forwarded";
        case AnswerConnection::proxyRefusal:
            return "proxy refusal";
        default:
            return "none";
    }
}

}  // namespace http
}  // namespace corvane
