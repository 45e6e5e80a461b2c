/*
 * Opens downloads through Tinyproxy, a SOCKS5 server and scripted peers, and checks how HTTPS is
 * tunnelled with CONNECT, which error code a proxy's refusal turns into, and what the stream then
 * tells about the connection its answer came over. A stream gets its proxy options before
 * transport.open(), and its body is read only after an opening without error. The servers keep
 * logs or received requests, so the tests can also check what was sent and not just what the
 * client returned.
 */
#include "corvane/http/download_stream.h"

#include "HttpTestServers.h"
#include "TlsProxyServers.h"
#include "TransportTestSupport.h"
#include "corvane/http/error_categories.h"
#include "corvane/utils.h"

#include <boost/beast/http/error.hpp>
#include <boost/optional.hpp>

using namespace corvane_test;
using corvane::http::detail::httpCategory;

namespace {

// Sets only options, so it has to run before the stream is opened.
void useHttpProxy(DownloadStream& stream, unsigned short port, boost::optional<int> type,
                  const std::string& user, const std::string& password) {
    stream.setOption("proxy", true);
    stream.setOption("proxy.address", std::string("127.0.0.1"));
    stream.setOption("proxy.port", std::to_string(port));
    // Without a type the option stays unset, and the stream's own default is what gets tested.
    if (type) stream.setOption("proxy.type", *type);
    // An empty user leaves both credentials unset, whatever the password is.
    if (!user.empty()) {
        stream.setOption("proxy.user", user);
        stream.setOption("proxy.password", password);
    }
}

}  // namespace

TEST(TransportTunnel, HttpsGoesThroughTinyproxysTunnelForEveryHttpProxyType) {
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeFile(nginx.file("a.bin"), patternBytes(5000));
    // Once Tinyproxy has a ConnectPort line it refuses CONNECT to ports not listed, so the TLS
    // site's port has to be named.
    Tinyproxy proxy("user", "pass-word", "ConnectPort " + std::to_string(sites.sni) + "\n");
    Transport transport;
    LogCapture capture;

    // The first entry leaves the type unset; 0 and 1 set it explicitly. All three must end in the
    // same kind of tunnel.
    const boost::optional<int> types[] = {boost::none, 0, 1};
    for (const auto& type : types) {
        // The query differs per type (-1, 0 and 1), so the log lookup below cannot be satisfied by
        // the request of an earlier round.
        const std::string path = "/a.bin?type=" + std::to_string(type.value_or(-1));
        const auto stream = transport.make();
        useHttpProxy(*stream, proxy.port(), type, "user", "pass-word");
        // open() returns an error code, so false means success; the assertion stops the test
        // before a body is read from a stream that never opened.
        ASSERT_FALSE(transport.open(stream, TlsSites::url("localhost", sites.sni, path)));
        std::string body;
        transport.readAll(stream, &body);
        EXPECT_EQ(body, patternBytes(5000));
        // The only listener on that port speaks TLS.
        EXPECT_NE(nginx.logLine(path), "");
    }
    // The tunnel is asked for by host name and port. The log is searched once, after the loop, so
    // this shows that a CONNECT was made but not for which type.
    EXPECT_NE(proxy.log().find("CONNECT localhost:" + std::to_string(sites.sni)), std::string::npos)
        << proxy.log();

    // This proxy refuses missing credentials with 407 and a wrong password
    // with 401; the opening ends with the proxy's status either way.
    const auto without = transport.make();
    useHttpProxy(*without, proxy.port(), 1, "", "");
    EXPECT_EQ(transport.open(without, TlsSites::url("localhost", sites.sni, "/a.bin")),
              boost::system::error_code(407, httpCategory()));
    const auto wrong = transport.make();
    useHttpProxy(*wrong, proxy.port(), 1, "user", "wrong");
    EXPECT_EQ(transport.open(wrong, TlsSites::url("localhost", sites.sni, "/a.bin")),
              boost::system::error_code(401, httpCategory()));
    // The two refused openings count here too: a failure must also complete its handler exactly
    // once.
    EXPECT_TRUE(transport.eachHandlerRanOnce());

    // Basic credentials are only base64 of user:password, which anyone can decode, so the logged
    // request must lack that form as well as the plain password.
    EXPECT_TRUE(dumpedWithout(capture, "emitting connect request:",
                              {"pass-word", corvane::base64_encode("user:pass-word")}));
}

// The peer sends a fixed answer to the CONNECT request, and the opening must end with the matching
// error before any TLS starts.
TEST(TransportTunnel, ProxyAnswersThatOpenNoTunnel) {
    struct Case {
        const char* name;
        std::string answer;
        boost::system::error_code expected;
    };
    // Only the 204 changes its number, to 417; the 418 is passed on as it came. The filler makes a
    // header of 5031 bytes (17 for the status line, 10 for the field name, 5000 and two line
    // ends), well over the 4096 limit. The empty answer makes the client meet the end of the
    // connection instead of a status.
    const Case cases[] = {
        {"another 2xx status", "HTTP/1.1 204 No Content\r\n\r\n",
         boost::system::error_code(417, httpCategory())},
        {"a status without a name", "HTTP/1.1 418 Teapot\r\nContent-Length: 0\r\n\r\n",
         boost::system::error_code(418, httpCategory())},
        {"a header beyond 4096 bytes",
         "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(5000, 'a') + "\r\n\r\n",
         boost::beast::http::error::buffer_overflow},
        {"no answer at all", "", boost::beast::http::error::end_of_stream},
    };
    for (const auto& c : cases) {
        // The handler refers to c, which outlives the proxy: the proxy is destroyed at the end of
        // each round.
        RawPeer proxy([&](boost::asio::ip::tcp::socket& socket, const std::string&) {
            // The client may hang up before the long header is fully written. The error overload
            // keeps that from throwing inside the peer.
            boost::system::error_code ignored;
            boost::asio::write(socket, boost::asio::buffer(c.answer), ignored);
        });
        Transport transport;
        const auto stream = transport.make();
        useHttpProxy(*stream, proxy.port(), 1, "", "password-without-user");
        EXPECT_EQ(transport.open(stream, "https://127.0.0.1/x"), c.expected) << c.name;
        // The service name becomes the port; no user, no authorization.
        ASSERT_EQ(proxy.requests().size(), 1u) << c.name;
        // The whole request is compared, so an additional header would fail the test too.
        EXPECT_EQ(proxy.requests()[0],
                  "CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n"
                  "Proxy-Connection: keep-alive\r\n\r\n")
            << c.name;
    }
}

// The peer itself is reached over IPv4; the IPv6 address only appears as the target in the
// request. The 403 merely ends the opening, since the request text is what matters.
TEST(TransportTunnel, AnIpv6TargetIsWrittenInBrackets) {
    RawPeer proxy([](boost::asio::ip::tcp::socket& socket, const std::string&) {
        boost::system::error_code ignored;
        boost::asio::write(socket, boost::asio::buffer(std::string("HTTP/1.1 403 No\r\n\r\n")),
                           ignored);
    });
    Transport transport;
    const auto stream = transport.make();
    useHttpProxy(*stream, proxy.port(), 1, "", "");
    const auto ec = transport.open(stream, "https://[::1]:8443/x");
    // No request at the proxy means the opening failed before the tunnel was asked for, which says
    // nothing about the brackets, so the test is skipped rather than failed.
    if (proxy.requests().empty()) GTEST_SKIP() << "::1 does not resolve here: " << ec;
    // This compares with a generic condition, not with a code of the HTTP category: a 403 has to
    // count as permission_denied.
    EXPECT_EQ(ec, boost::system::errc::permission_denied);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // later headers are left open.
    EXPECT_EQ(proxy.requests()[0].rfind("CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n", 0),
              0u)
        << proxy.requests()[0];
}

TEST(TransportTunnel, ReachesANameOnlyTheProxyResolves) {
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeFile(nginx.file("a.bin"), patternBytes(3000));
    Tinyproxy proxy("user", "pass-word", "", proxyOnlyHosts());
    // If the name resolved on this machine, a successful download would not prove that the proxy
    // did the resolving.
    ASSERT_FALSE(resolvesHere(proxyOnlyName));
    Transport transport;

    const auto stream = transport.make();
    useHttpProxy(*stream, proxy.port(), 1, "user", "pass-word");
    ASSERT_FALSE(transport.open(stream, TlsSites::url(proxyOnlyName, sites.proxy_only, "/a.bin")))
        << proxy.log();
    std::string body;
    transport.readAll(stream, &body);
    EXPECT_EQ(body, patternBytes(3000));
    const std::string target = std::string(proxyOnlyName) + ":" + std::to_string(sites.proxy_only);
    EXPECT_NE(proxy.log().find("CONNECT " + target), std::string::npos) << proxy.log();
    // Through the tunnel the site must see the name and not an address: with the port in the Host
    // header, without it in the TLS server name.
    EXPECT_EQ(nginx.namesLine("/a.bin"), "/a.bin host=" + target + " sni=" + proxyOnlyName);
}

// Every answer tells over which connection it came, whether inside TLS and
// whether a redirect came before it: only the host's own connection, or TLS
// for the host inside a proxy's tunnel, carries the host's word, and only
// the address asked for speaks for itself. A proxy speaks in its refusals
// of a tunnel and in what it answers to a plain request it forwards; a
// SOCKS relay of plain HTTP shows nothing of who wrote it. Marks in the
// head change none of this.
TEST(TransportTunnel, EachAnswerTellsOverWhichConnectionItCame) {
    using corvane::http::AnswerConnection;
    const TlsSites sites;
    // A 404 marked as a delivery network marks every answer; a redirect to
    // it, and a chain of two.
    const std::string marked =
        "    location = /marked { add_header Via \"1.1 varnish\" always; "
        "add_header X-Cache \"HIT from cache-x\" always; return 404; }\n"
        "    location = /moved { return 302 /marked; }\n"
        "    location = /moved-twice { return 301 /moved; }\n";
    // The same locations go to the plain server and to the TLS sites, so the marked and redirected
    // rows work over both.
    Nginx nginx(marked, sites.servers(marked));
    writeFile(nginx.file("a.bin"), patternBytes(100));
    Tinyproxy tinyproxy("user", "pass-word", "ConnectPort " + std::to_string(sites.sni) + "\n");
    // The SOCKS5 server is given this port as the one it refuses; the row for its refusal asks for
    // exactly that port.
    const unsigned short blocked = freePort();
    Dante dante(blocked);
    Transport transport;
    // Both HTTP proxy kinds use the one Tinyproxy; they differ only in the proxy.type set in the
    // loop, 1 for tunnelProxy and 0 for forwardProxy.
    enum Proxy { none, tunnelProxy, forwardProxy, socks5 };
    const std::string tls = TlsSites::url("localhost", sites.sni, "/a.bin");
    const std::string tlsMarked = TlsSites::url("localhost", sites.sni, "/marked");
    const std::string tlsMoved = TlsSites::url("localhost", sites.sni, "/moved");
    const std::string tlsMovedTwice = TlsSites::url("localhost", sites.sni, "/moved-twice");
    // Names for the boolean columns, so that a table row can be read without counting fields.
    const bool plain = false, inTls = true, asked = false, redirected = true;
    // The wrong_name site serves two rows. Through Tinyproxy its port is missing from ConnectPort,
    // so the proxy answers 403 and the connection is proxyRefusal. Reached directly, the
    // certificate check fails, so no answer exists and the connection is none. Neither row counts
    // as TLS, although both URLs are https.
    const struct {
        const char* what;
        Proxy proxy;
        std::string url;
        int status;  // 0 for success, -1 for a failure without a status
        AnswerConnection connection;
        bool tls;
        bool redirected;
        // True in just those rows that are both inside TLS and not redirected; a tunnel does not
        // take this away, a redirect does.
        bool askedAddressSpoke;
    } cases[] = {
        {"plain, direct", none, nginx.url("/a.bin"), 0, AnswerConnection::direct, plain, asked,
         false},
        {"plain, direct, a 404 after a redirect", none, nginx.url("/moved"), 404,
         AnswerConnection::direct, plain, redirected, false},
        {"TLS, direct", none, tls, 0, AnswerConnection::direct, inTls, asked, true},
        {"TLS, direct, a marked 404", none, tlsMarked, 404, AnswerConnection::direct, inTls, asked,
         true},
        {"TLS, direct, a 404 after a redirect", none, tlsMoved, 404, AnswerConnection::direct,
         inTls, redirected, false},
        {"TLS, direct, a 404 after two redirects", none, tlsMovedTwice, 404,
         AnswerConnection::direct, inTls, redirected, false},
        {"TLS through a CONNECT tunnel", tunnelProxy, tls, 0, AnswerConnection::tunnel, inTls,
         asked, true},
        {"TLS through a CONNECT tunnel, a marked 404", tunnelProxy, tlsMarked, 404,
         AnswerConnection::tunnel, inTls, asked, true},
        {"TLS through a CONNECT tunnel, a 404 after a redirect", tunnelProxy, tlsMoved, 404,
         AnswerConnection::tunnel, inTls, redirected, false},
        {"TLS through SOCKS5", socks5, tls, 0, AnswerConnection::tunnel, inTls, asked, true},
        {"TLS through SOCKS5, a marked 404", socks5, tlsMarked, 404, AnswerConnection::tunnel,
         inTls, asked, true},
        {"TLS through SOCKS5, a 404 after two redirects", socks5, tlsMovedTwice, 404,
         AnswerConnection::tunnel, inTls, redirected, false},
        {"plain, forwarded by an HTTP proxy", forwardProxy, nginx.url("/a.bin"), 0,
         AnswerConnection::forwarded, plain, asked, false},
        {"plain, a 404 forwarded by an HTTP proxy", forwardProxy, nginx.url("/missing"), 404,
         AnswerConnection::forwarded, plain, asked, false},
        {"plain, relayed by SOCKS5", socks5, nginx.url("/a.bin"), 0, AnswerConnection::socksRelay,
         plain, asked, false},
        {"a tunnel the HTTP proxy refuses", tunnelProxy,
         TlsSites::url("localhost", sites.wrong_name, "/a.bin"), 403,
         AnswerConnection::proxyRefusal, plain, asked, false},
        {"a tunnel the SOCKS5 proxy refuses", socks5,
         "https://127.0.0.1:" + std::to_string(blocked) + "/a.bin", -1,
         AnswerConnection::proxyRefusal, plain, asked, false},
        {"TLS with a certificate for another name", none,
         TlsSites::url("localhost", sites.wrong_name, "/a.bin"), -1, AnswerConnection::none, plain,
         asked, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto stream = transport.make();
        if (c.proxy == tunnelProxy || c.proxy == forwardProxy)
            useHttpProxy(*stream, tinyproxy.port(), c.proxy == tunnelProxy ? 1 : 0, "user",
                         "pass-word");
        if (c.proxy == socks5) {
            stream->setOption("proxy", true);
            // Type 3 selects SOCKS5; no credentials are set for this proxy.
            stream->setOption("proxy.type", 3);
            stream->setOption("proxy.address", std::string("127.0.0.1"));
            stream->setOption("proxy.port", std::to_string(dante.port()));
        }
        // Above the two redirects of the longest chain, so no row fails for running out of them.
        stream->setOption("max_redirects", 5);
        const boost::system::error_code ec = transport.open(stream, c.url);
        // A positive status must arrive as that HTTP code. For -1 there must be an error from some
        // other category, since no HTTP status was received.
        if (c.status == 0)
            EXPECT_FALSE(ec) << ec.message();
        else if (c.status > 0)
            EXPECT_EQ(ec, boost::system::error_code(c.status, httpCategory()));
        else
            EXPECT_TRUE(ec && ec.category() != httpCategory()) << ec.message();
        EXPECT_EQ(stream->answerConnection(), c.connection)
            << corvane::http::describe(stream->answerConnection());
        // The source is asked for after failed openings too, and must agree with
        // answerConnection() there as well.
        const corvane::http::AnswerSource source = stream->answerSource();
        EXPECT_EQ(source.connection, c.connection);
        EXPECT_EQ(source.tls, c.tls);
        EXPECT_EQ(source.redirected, c.redirected);
        EXPECT_EQ(corvane::http::fromAskedAddress(source), c.askedAddressSpoke);
        // The rows expected to open without error all fetch a.bin, hence the one expected body of
        // 100 bytes.
        if (!ec) {
            std::string body;
            transport.readAll(stream, &body);
            EXPECT_EQ(body, patternBytes(100));
        }
    }
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}
