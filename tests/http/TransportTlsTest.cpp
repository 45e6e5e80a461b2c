/*
 * Opens HTTPS downloads against local servers and checks the error codes, the bytes delivered,
 * what the servers saw and what the client logged. The first three tests take their TLS sites from
 * nginx; the other two write the TLS peer by hand, because they need an ill-timed shutdown or
 * renegotiation. Servers are built before the stream is opened, since their ports go into the
 * URLs, and a log capture is in place before the open whose records it must hold. The last test
 * also works on the client's own socket, which it can find because client and server share one
 * process.
 */
#include "corvane/http/download_stream.h"

#include "../support/LogCapture.h"
#include "HttpTestServers.h"
#include "TlsProxyServers.h"
#include "TransportTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace corvane_test;

namespace {

// A plain HTTP peer's answer to any request.
void answerOk(boost::asio::ip::tcp::socket& socket, const std::string&) {
    boost::system::error_code ignored;
    // The length of 2 matches the body "ok". A failed write is dropped here and has to show up on
    // the client's side.
    boost::asio::write(
        socket, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")),
        ignored);
}

}  // namespace

TEST(TransportTls, FilesArriveWholeAndEachServerNameGetsItsCertificate) {
    const TlsSites sites;
    // The sites come first because their server blocks become part of the nginx configuration.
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
    // The second column is what the log shows: nginx writes "-" for a variable without a value,
    // here the server name that is not sent for an address.
    const Case cases[] = {{"localhost", "localhost"}, {"127.0.0.1", "-"}};
    for (const auto& c : cases) {
        const std::string path = "/big.bin?" + c.host;
        const auto stream = transport.make();
        ASSERT_FALSE(transport.open(stream, TlsSites::url(c.host, sites.sni, path))) << c.host;
        std::string body;
        // With the default buffer of 32768 bytes, 100000 bytes take at least four reads. Reading
        // goes on while the code is need-buffer, so the last result carries the code that ended
        // the body.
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
    // The file exists, so a failed open cannot be put down to a missing target.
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
        // This has to hold before the value is taken apart below: ERR_GET_REASON makes sense only
        // for a packed OpenSSL error, not for a system error number.
        ASSERT_EQ(ec.category(), boost::asio::error::get_ssl_category()) << c.name << ": " << ec;
        if (c.certificate) {
            EXPECT_EQ(ERR_GET_REASON(ec.value()), SSL_R_CERTIFICATE_VERIFY_FAILED) << c.name;
        }

        // The capture lives through all the cases, so the port in this text is what ties a warning
        // to the current one.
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
    // Started before nginx because its URL is written into the redirect rule.
    RawPeer plain(answerOk);
    const TlsSites sites;
    Nginx nginx("", sites.servers("    location = /to-plain { return 302 " + plain.url("/plain") +
                                  "; }\n"));
    Transport transport;

    const auto stream = transport.make();
    // One redirect is all the route needs, from /to-plain to /plain.
    stream->setOption("max_redirects", 1);
    stream->addHeader("Cookie", "session=secret-77");
    ASSERT_FALSE(transport.open(stream, TlsSites::url("127.0.0.1", sites.sni, "/to-plain")));
    // Shows that the cookie did reach the first server; without this, its absence from the second
    // request would prove nothing.
    EXPECT_NE(nginx.logLine("/to-plain").find("cookie=session=secret-77"), std::string::npos);
    ASSERT_EQ(plain.requests().size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(plain.requests()[0].rfind("GET /plain HTTP/1.1\r\n", 0), 0u) << plain.requests()[0];
    // Looks for the value in the whole request, so the cookie would be found under any header
    // name.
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
                // The TLS stream merely refers to the socket, so the code below can go on using
                // the raw connection underneath it.
                boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls(socket, context);
                boost::system::error_code ec;
                tls.handshake(boost::asio::ssl::stream_base::server, ec);
                std::string request;
                boost::asio::read_until(tls, boost::asio::dynamic_buffer(request), "\r\n\r\n", ec);
                // An empty body completes the response with its header, leaving the client nothing
                // to read before it closes and follows the redirect.
                const std::string answer = "HTTP/1.1 302 Found\r\nLocation: " + plain.url("/") +
                                           "\r\nContent-Length: 0\r\n\r\n";
                boost::asio::write(tls, boost::asio::buffer(answer), ec);
                char byte;
                // Read beneath the TLS layer, so the engine never sees the close-notify and cannot
                // answer it. One byte is enough to know that it has arrived.
                socket.read_some(boost::asio::buffer(&byte, 1), ec);  // the close-notify
                if (reset) {
                    // Lingering with a timeout of zero makes close() send a reset instead of a
                    // FIN.
                    socket.set_option(boost::asio::socket_base::linger(true, 0), ec);
                    socket.close(ec);
                    return;
                }
                // Closes the sending side alone. The loop then takes in what the client still
                // sends until it closes, because closing a socket with unread bytes would cause a
                // reset and turn this case into the other.
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
                while (!ec) socket.read_some(boost::asio::buffer(&byte, 1), ec);
            },
            false);
        Transport transport;
        // A new capture per round keeps the lines of the first ending out of the second.
        LogCapture capture;
        const auto stream = transport.make();
        stream->setOption("max_redirects", 1);
        ASSERT_FALSE(transport.open(stream, TlsSites::url("127.0.0.1", peer.port(), "/")));

        // Only a reset is worth a line about the TLS shutdown.
        std::vector<std::string> lines;
        // The records are read as soon as the open has returned, so the shutdown of the first
        // connection must be logged before the open's handler runs.
        for (const auto& record : capture.records())
            if (record.class_name == std::string("HttpSClose") &&
                record.message.rfind("ssl::", 0) == 0)
                lines.push_back(record.message);
        if (reset) {
            ASSERT_EQ(lines.size(), 1u);
            // 104 is ECONNRESET on Linux, printed by Boost as category and value.
            EXPECT_EQ(lines[0].rfind("ssl::async_shutdown finished with ec = system:104", 0), 0u)
                << lines[0];
        } else {
            // The message is evaluated only if the check fails, so lines[0] is not touched when
            // the vector is empty.
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
}

namespace {

// The client socket of this process connected to `server` (an accepted
// socket): the test reaches under the transport to shrink and fill it.
int clientSocketOf(int server) {
    // The two ends of a connection have mirrored ports: if the accepted socket is local 5000 and
    // peer 40000, the client's is local 40000 and peer 5000. Ports stay in network order on both
    // sides, so they compare without conversion. The descriptor returned still belongs to the
    // client and must not be closed by the caller.
    sockaddr_in peer{}, local{};
    socklen_t length = sizeof peer;
    if (::getpeername(server, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
    // The calls overwrite the length, so it is set again before each one.
    length = sizeof local;
    if (::getsockname(server, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    // Tries the descriptor numbers one by one; closed ones and those that are not sockets fail
    // getsockname and are passed over. A client descriptor of 4096 or above would not be found.
    for (int fd = 0; fd < 4096; ++fd) {
        if (fd == server) continue;
        sockaddr_in mine{}, theirs{};
        length = sizeof mine;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length) != 0 ||
            mine.sin_family != AF_INET || mine.sin_port != peer.sin_port)
            continue;
        length = sizeof theirs;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length) == 0 &&
            theirs.sin_port == local.sin_port)
            return fd;
    }
    return -1;
}

// Slot 0 of the SSL object holds the address of the counter, which has to be stored there before
// the first handshake.
void countHandshakes(const SSL* ssl, int where, int) {
    if (where & SSL_CB_HANDSHAKE_DONE) ++*static_cast<std::atomic<int>*>(SSL_get_ex_data(ssl, 0));
}

// A TLS 1.2 server of one request that asks for a renegotiation in the
// middle of the body, at a moment the client's socket cannot take a byte:
// it shrinks the client's send buffer and fills it with bytes of its own,
// sends a body record and the HelloRequest in one segment, lets the client
// meet them, then takes its filler back and finishes the renegotiation
// before the rest of the body. A client that loses the engine's answer
// leaves the renegotiation hanging: the server gives up and drops.
class RenegotiatingServer {
public:
    RenegotiatingServer(std::size_t before, std::size_t after, std::function<bool()> clientWaits)
        : context_(SSL_CTX_new(TLS_server_method())),
          listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // TLS 1.3 has no renegotiation, so the version is capped.
        SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
        SSL_CTX_set_info_callback(context_, countHandshakes);
        SSL_CTX_use_certificate_chain_file(context_, TestPki::get().cert("localhost").c_str());
        SSL_CTX_use_PrivateKey_file(context_, TestPki::get().key("localhost").c_str(),
                                    SSL_FILETYPE_PEM);
        // Set before listen() so that accepted sockets inherit it. A small receive buffer means a
        // small window, which little filler can close.
        const int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0, so the kernel picks a free one and getsockname reads it back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, when the context, the listener and the port are ready for it.
        thread_ = std::thread([=] { serve(before, after, clientWaits); });
    }
    ~RenegotiatingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown above wakes an accept that is still waiting. Listener and context may be
        // released only after the join, because the thread uses both.
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }

    unsigned short port() const { return port_; }
    // Where the server stopped; "done" when it served the whole body.
    std::string outcome() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcome_;
    }
    std::string body() const { return patternBytes(size_); }

private:
    void serve(std::size_t before, std::size_t after, const std::function<bool()>& clientWaits) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return say("no connection");
        // Bounds blocking sends and receives to ten seconds each, so a silent client ends in an
        // outcome text instead of blocking the destructor's join.
        const timeval bound{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        std::atomic<int> handshakes{0};
        SSL* ssl = SSL_new(context_);
        SSL_set_ex_data(ssl, 0, &handshakes);
        SSL_set_fd(ssl, fd);
        // exchange returns early from many places; connection and SSL object are released here
        // whichever way it ends.
        say(exchange(ssl, fd, before, after, clientWaits, handshakes));
        SSL_free(ssl);
        ::close(fd);
    }

    std::string exchange(SSL* ssl, int fd, std::size_t before, std::size_t after,
                         const std::function<bool()>& clientWaits,
                         const std::atomic<int>& handshakes) {
        if (SSL_accept(ssl) != 1) return "handshake failed";
        std::string head;
        char c;
        // Takes single bytes to stop right at the blank line. Anything the client sent after it
        // would turn up later as unexpected data.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (SSL_read(ssl, &c, 1) != 1) return "no request";
            head += c;
        }
        const std::size_t mid = 1000;
        // With the test's 20000 and 50000 this makes 71000 bytes: 20000 go out with the header,
        // 1000 just before the HelloRequest, and 50000 after the renegotiation.
        const std::string body = patternBytes(before + mid + after);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            size_ = body.size();
        }
        const std::string first =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body.substr(0, before);
        if (SSL_write(ssl, first.data(), static_cast<int>(first.size())) <= 0)
            return "no first part";

        const int client = clientSocketOf(fd);
        if (client < 0) return "no client socket";
        const int tiny = 4096;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny);
        // Filled until the server's window has closed: nothing in flight
        // and bytes waiting unsent, so that no acknowledgement frees room.
        const auto queued = [client](unsigned long request) {
            int bytes = 0;
            // A failed query gives -1, which can never pass the "unsent > 0" test below.
            return ::ioctl(client, request, &bytes) == 0 ? bytes : -1;
        };
        std::size_t filled = 0;
        // Acknowledgements may free room after a fill, so filling is repeated once the queue has
        // settled, until a fill adds nothing. The total must be exact, as that many bytes are
        // taken back later.
        for (std::size_t more = fill(client); more > 0; more = fill(client)) {
            filled += more;
            if (!waitFor(
                    [&] {
                        // SIOCOUTQ counts all unacknowledged bytes, SIOCOUTQNSD those not yet
                        // sent. With 5000 and 3000, 2000 are in flight and their acknowledgement
                        // could free room; with 3000 and 3000 nothing is.
                        const int unsent = queued(SIOCOUTQNSD);
                        return unsent > 0 && queued(SIOCOUTQ) == unsent;
                    },
                    10))
                return "window never closed";
        }
        if (filled == 0) return "client socket not filled";

        // The cork holds back a partial segment, so the body record and the HelloRequest leave
        // together when it is removed.
        const int on = 1, off = 0;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        // The order counts: the body record first, then SSL_renegotiate, which just schedules the
        // request, then SSL_do_handshake, which writes it.
        if (SSL_write(ssl, body.data() + before, static_cast<int>(mid)) <= 0 ||
            SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1)
            return "no renegotiation request";
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
        // Has to run before the filler is drained, since draining gives the client room again. A
        // false result does not stop the exchange; it changes the wording of a later failure.
        const bool waited = clientWaits();

        std::vector<char> sink(filled);
        // The filler is not TLS, so it is received from the raw socket before SSL_read could trip
        // over it. Reading stops at the exact count, because the next bytes are the client's TLS
        // records.
        for (std::size_t got = 0; got < filled;) {
            const ssize_t n = ::recv(fd, sink.data() + got, filled - got, 0);
            if (n <= 0) return "filler lost";
            got += static_cast<std::size_t>(n);
        }
        if (std::string(sink.begin(), sink.end()) != std::string(filled, 'f'))
            return "client bytes among the filler";
        // The renegotiation runs inside reads; the client sends no data.
        // Handshakes done: the first, the HelloRequest, the renegotiation.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (;;) {
            const int read = SSL_read(ssl, &c, 1);
            if (read > 0) return "unexpected data";
            // Checked before the error, because the read that completes the handshake still
            // returns no data and would otherwise lead to another wait.
            if (handshakes >= 3) break;
            const int error = SSL_get_error(ssl, read);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return "renegotiation failed";
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 10000) <= 0)
                return std::string(waited ? "renegotiation stalled"
                                          : "renegotiation never answered") +
                       " in " + SSL_state_string_long(ssl) + " after " +
                       std::to_string(handshakes) + " handshakes";
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Starts at offset 21000 in the test, right behind the part sent with the HelloRequest.
        const std::string rest = body.substr(before + mid);
        if (SSL_write(ssl, rest.data(), static_cast<int>(rest.size())) <= 0) return "no rest";
        SSL_shutdown(ssl);
        return "done";
    }

    // Filler bytes written on `client` until it takes no more.
    static std::size_t fill(int client) {
        const std::string filler(4096, 'f');
        std::size_t filled = 0;
        for (;;) {
            // MSG_DONTWAIT makes a full buffer end the loop instead of blocking, and MSG_NOSIGNAL
            // turns a broken connection into an error instead of a SIGPIPE. Partial writes count
            // with the bytes actually taken.
            const ssize_t sent =
                ::send(client, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent <= 0) return filled;
            filled += static_cast<std::size_t>(sent);
        }
    }

    void say(const std::string& outcome) {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
    }

    SSL_CTX* context_;
    int listener_;
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    // The test polls until this value changes, so no final outcome may read the same.
    std::string outcome_ = "running";
    std::size_t size_ = 0;
    std::thread thread_;
};

}  // namespace

TEST(TransportTls, RenegotiationMidBodyMeetingAFullSendBufferKeepsTheStream) {
    // Declared before the server, whose thread calls engineWaits: the server's destructor joins
    // that thread while the capture still exists.
    LogCapture capture;
    const auto engineWaits = [&capture] {
        return waitFor(
            [&] {
                for (const auto& record : capture.records())
                    if (record.message.rfind("engine output waits for room", 0) == 0) return true;
                return false;
            },
            10);
    };
    RenegotiatingServer server(20000, 50000, engineWaits);
    Transport transport;
    const auto stream = transport.make();
    ASSERT_FALSE(transport.open(stream, TlsSites::url("localhost", server.port(), "/")));
    // Reads of our own: a client that loses the renegotiation waits until
    // the server gives up, longer than the harness's reads wait.
    auto buffer = std::make_shared<std::vector<char>>(32768);
    std::string body;
    // Starts as need-buffer so that the loop is entered.
    boost::system::error_code ec = boost::beast::http::error::need_buffer;
    while (ec == boost::beast::http::error::need_buffer) {
        auto done = std::make_shared<std::promise<ReadResult>>();
        stream->asyncRead(boost::asio::buffer(*buffer),
                          [done, buffer](const boost::system::error_code& ec, std::size_t n) {
                              done->set_value({ec, n});
                          });
        auto result = done->get_future();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const ReadResult read = result.get();
        body.append(buffer->data(), read.bytes);
        ec = read.ec;
    }
    EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not two bodies of 71000
    // bytes.
    EXPECT_TRUE(body == server.body()) << body.size() << " bytes";
    // The client can see the end of the body before the server's thread has stored its outcome.
    EXPECT_TRUE(waitFor([&] { return server.outcome() != "running"; }, 30));
    EXPECT_EQ(server.outcome(), "done");
}
