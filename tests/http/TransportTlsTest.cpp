#include "corvane/http/download_stream.h"

#include "../support/LogCapture.h"
#include "HttpTestServers.h"
#include "TlsProxyServers.h"
#include "TransportTestSupport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>

using namespace corvane_test;

namespace {

// A plain HTTP peer's answer to any request.
void answerOk(boost::asio::ip::tcp::socket& socket, const std::string&) {
    boost::system::error_code ignored;
    boost::asio::write(
        socket, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")),
        ignored);
}

}  // namespace

TEST(TransportTls, FilesArriveWholeAndEachServerNameGetsItsCertificate) {
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeFile(nginx.file("big.bin"), patternBytes(100000));
    Transport transport;

    // Only the certificate chosen by the server name passes the checks: the
    // one for "localhost" has no address entry; an address goes without
    // server name and gets the one for 127.0.0.1, which has no name, while
    // any other name would get a certificate for another name.
    struct Case {
        std::string host;
        std::string serverName;  // as nginx logs it
    };
    const Case cases[] = {{"localhost", "localhost"}, {"127.0.0.1", "-"}};
    for (const auto& c : cases) {
        const std::string path = "/big.bin?" + c.host;
        const auto stream = transport.make();
        ASSERT_FALSE(transport.open(stream, TlsSites::url(c.host, sites.sni, path))) << c.host;
        std::string body;
        const auto reads = transport.readAll(stream, &body);
        EXPECT_EQ(reads.back().ec, boost::asio::error::eof) << c.host;
        EXPECT_EQ(body, patternBytes(100000)) << c.host;
        // A port other than 443 goes into the Host field.
        EXPECT_EQ(nginx.namesLine(path), path + " host=" + c.host + ":" +
                                             std::to_string(sites.sni) + " sni=" + c.serverName);
    }
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}

TEST(TransportTls, HandshakesThatMustFail) {
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeFile(nginx.file("a.bin"), "a");
    Transport transport;
    LogCapture capture;

    struct Case {
        const char* name;
        unsigned short port;
        bool certificate;  // refused by the certificate checks
    };
    const Case cases[] = {
        {"certificate for another name", sites.wrong_name, true},
        {"certificate from an unknown CA", sites.unknown_ca, true},
        {"server speaking TLS 1.3 only", sites.tls13, false},
    };
    for (const auto& c : cases) {
        const auto stream = transport.make();
        const auto ec = transport.open(stream, TlsSites::url("localhost", c.port, "/a.bin"));
        ASSERT_EQ(ec.category(), boost::asio::error::get_ssl_category()) << c.name << ": " << ec;
        if (c.certificate) {
            EXPECT_EQ(ERR_GET_REASON(ec.value()), SSL_R_CERTIFICATE_VERIFY_FAILED) << c.name;
        }

        const std::string where =
            "host = localhost, service = " + std::to_string(c.port) + ", target = /a.bin";
        bool warned = false;
        for (const auto& record : capture.records())
            if (record.class_name == std::string("HttpSOpen") && record.severity == 3 &&
                record.message.find(where) != std::string::npos)
                warned = true;
        EXPECT_TRUE(warned) << c.name;
    }
}

TEST(TransportTls, RedirectToPlainHttpOnTheSameHostDropsTheCookie) {
    RawPeer plain(answerOk);
    const TlsSites sites;
    Nginx nginx("", sites.servers("    location = /to-plain { return 302 " + plain.url("/plain") +
                                  "; }\n"));
    Transport transport;

    const auto stream = transport.make();
    stream->setOption("max_redirects", 1);
    stream->addHeader("Cookie", "session=secret-77");
    ASSERT_FALSE(transport.open(stream, TlsSites::url("127.0.0.1", sites.sni, "/to-plain")));
    EXPECT_NE(nginx.logLine("/to-plain").find("cookie=session=secret-77"), std::string::npos);
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].rfind("GET /plain HTTP/1.1\r\n", 0), 0u) << plain.requests()[0];
    EXPECT_EQ(plain.requests()[0].find("secret-77"), std::string::npos) << plain.requests()[0];
}

// A TLS peer whose answer is a redirect; when the client's close-notify
// arrives it ends the connection without its own: with a FIN, or with a
// reset.
TEST(TransportTls, ClosingAfterAPeerThatSkipsItsCloseNotify) {
    RawPeer plain(answerOk);
    const auto& pki = TestPki::get();
    for (const bool reset : {false, true}) {
        RawPeer peer(
            [&](boost::asio::ip::tcp::socket& socket, const std::string&) {
                boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
                context.use_certificate_chain_file(pki.cert("localhost"));
                context.use_private_key_file(pki.key("localhost"), boost::asio::ssl::context::pem);
                boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls(socket, context);
                boost::system::error_code ec;
                tls.handshake(boost::asio::ssl::stream_base::server, ec);
                std::string request;
                boost::asio::read_until(tls, boost::asio::dynamic_buffer(request), "\r\n\r\n", ec);
                const std::string answer = "HTTP/1.1 302 Found\r\nLocation: " + plain.url("/") +
                                           "\r\nContent-Length: 0\r\n\r\n";
                boost::asio::write(tls, boost::asio::buffer(answer), ec);
                char byte;
                socket.read_some(boost::asio::buffer(&byte, 1), ec);  // the close-notify
                if (reset) {
                    socket.set_option(boost::asio::socket_base::linger(true, 0), ec);
                    socket.close(ec);
                    return;
                }
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
                while (!ec) socket.read_some(boost::asio::buffer(&byte, 1), ec);
            },
            false);
        Transport transport;
        LogCapture capture;
        const auto stream = transport.make();
        stream->setOption("max_redirects", 1);
        ASSERT_FALSE(transport.open(stream, TlsSites::url("127.0.0.1", peer.port(), "/")));

        // Only a reset is worth a line about the TLS shutdown.
        std::vector<std::string> lines;
        for (const auto& record : capture.records())
            if (record.class_name == std::string("HttpSClose") &&
                record.message.rfind("ssl::", 0) == 0)
                lines.push_back(record.message);
        if (reset) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("ssl::async_shutdown finished with ec = system:104", 0), 0u)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
}
