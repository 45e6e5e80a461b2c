/*
 * Checks the SOCKS4 and SOCKS5 exchanges in two ways. Real proxy processes relay http and https
 * bodies from a local nginx, while RawPeer scripts play the proxy's side byte by byte to test
 * requests, broken replies and refusals. Scripts hand what they read to the test through a promise
 * and then wait for the client to close. The test of field lengths goes without a peer and
 * constructs the SOCKS5 coroutine directly on a stream whose mutex it holds.
 */
#include "corvane/http/download_stream.h"

#include "../../sdk/src/http/Socks5ConnectCoro.h"
#include "HttpTestServers.h"
#include "TlsProxyServers.h"
#include "TransportTestSupport.h"
#include "corvane/http/error_categories.h"
#include "corvane/utils.h"

using namespace corvane_test;
using corvane::http::error::socks4Category;
using corvane::http::error::socks5Category;

namespace {

// The numbers are the values of the proxy.type option, so they can't be changed here alone.
enum Socks { socks4 = 2, socks5 = 3 };

// An empty user or password leaves its option unset, which is not the same as setting it to an
// empty string.
void useSocks(DownloadStream& stream, Socks kind, unsigned short port, const std::string& user = "",
              const std::string& password = "") {
    stream.setOption("proxy", true);
    stream.setOption("proxy.type", static_cast<int>(kind));
    stream.setOption("proxy.address", std::string("127.0.0.1"));
    stream.setOption("proxy.port", std::to_string(port));
    if (!user.empty()) stream.setOption("proxy.user", user);
    if (!password.empty()) stream.setOption("proxy.password", password);
}

boost::system::error_code systemCode(int value) {
    return boost::system::error_code(value, boost::system::system_category());
}

// Appends value by value so that zero bytes are kept. A plain string literal would end at the
// first of them.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) text += static_cast<char>(value);
    return text;
}

// Gives back fewer bytes than asked for if the client closes early. Callers that index into the
// result have to check its size first.
std::string readBytes(boost::asio::ip::tcp::socket& socket, std::size_t size) {
    std::string data(size, '\0');
    boost::system::error_code ec;
    data.resize(boost::asio::read(socket, boost::asio::buffer(&data[0], size), ec));
    return data;
}

// The peer's side of a SOCKS5 CONNECT request after its first four bytes.
std::string readSocks5Connect(boost::asio::ip::tcp::socket& socket) {
    std::string request = readBytes(socket, 4);
    if (request.size() < 4) return request;
    const int type = static_cast<unsigned char>(request[3]);
    // An IPv4 address (type 1) takes 4 bytes and the port 2, which makes 6. For IPv6 (type 4) it
    // is 16 + 2 = 18.
    std::size_t rest = type == 1 ? 6 : type == 4 ? 18 : 0;
    if (type == 3) {
        // A name (type 3) starts with its length in one byte. For "localhost" that is 9, so 9 + 2
        // port bytes follow. The cast keeps lengths above 127 from turning negative.
        request += readBytes(socket, 1);
        rest = static_cast<unsigned char>(request.back()) + 2u;
    }
    return request + readBytes(socket, rest);
}

// Lets the client go first, so that it never meets a reset.
void drain(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    char byte;
    while (!ec) socket.read_some(boost::asio::buffer(&byte, 1), ec);
}

// What a scripted peer received, handed over to the test once.
struct Received {
    std::promise<std::string> promise;
    // A promise gives out its future only once, so a second get() on the same object would throw.
    std::string get() { return Transport::wait(promise.get_future()); }
};

}  // namespace

TEST(TransportSocks, DanteRelaysHttpAndHttpsAndPassesOnItsRefusals) {
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeFile(nginx.file("a.bin"), patternBytes(20000));
    // Chosen before the proxy starts, because Dante is told in its constructor which port to
    // refuse.
    const unsigned short blocked = freePort();
    Dante dante(blocked);
    Transport transport;

    struct Case {
        Socks kind;
        boost::system::error_code refusal;
    };
    // One refusal has a different number in each protocol: 91 in SOCKS4 and 2 in SOCKS5. Separate
    // categories keep the numbers of the two apart.
    const Case cases[] = {
        {socks4, boost::system::error_code(91, socks4Category())},
        {socks5, boost::system::error_code(2, socks5Category())},
    };
    for (const auto& c : cases) {
        for (const std::string& url :
             {nginx.url("/a.bin"), TlsSites::url("localhost", sites.sni, "/a.bin")}) {
            const auto stream = transport.make();
            useSocks(*stream, c.kind, dante.port());
            ASSERT_FALSE(transport.open(stream, url)) << url << "\n" << dante.log();
            std::string body;
            transport.readAll(stream, &body);
            EXPECT_EQ(body, patternBytes(20000)) << url;
        }
        const auto refused = transport.make();
        useSocks(*refused, c.kind, dante.port());
        EXPECT_EQ(transport.open(refused, "http://127.0.0.1:" + std::to_string(blocked) + "/"),
                  c.refusal);
    }
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}

// The last two targets are names that only the proxy resolves.
TEST(TransportSocks, MicrosocksTakesUserAndPasswordAndResolvesTheTarget) {
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeFile(nginx.file("a.bin"), patternBytes(3000));
    Microsocks proxy("socks-user", "socks-secret", proxyOnlyHosts());
    // If this machine could resolve the name, the last two openings would not show that the proxy
    // does it.
    ASSERT_FALSE(resolvesHere(proxyOnlyName));
    Transport transport;
    LogCapture capture;

    const std::string name = proxyOnlyName;
    for (const std::string& url :
         {nginx.url("/a.bin"), TlsSites::url("localhost", sites.sni, "/a.bin"),
          "http://" + name + ":" + std::to_string(nginx.port()) + "/a.bin",
          TlsSites::url(name, sites.proxy_only, "/a.bin")}) {
        const auto stream = transport.make();
        useSocks(*stream, socks5, proxy.port(), "socks-user", "socks-secret");
        const boost::system::error_code error = transport.open(stream, url);
        ASSERT_FALSE(error) << url << ": " << error.message() << "\n" << proxy.log();
        std::string body;
        transport.readAll(stream, &body);
        EXPECT_EQ(body, patternBytes(3000)) << url;
    }
    const auto wrong = transport.make();
    useSocks(*wrong, socks5, proxy.port(), "socks-user", "wrong");
    // Compared with a generic condition, so the caller learns of a wrong password without knowing
    // any SOCKS number.
    EXPECT_EQ(transport.open(wrong, nginx.url("/a.bin")), boost::system::errc::permission_denied);

    // Looks for the dump as well as for the missing secrets, since a log without the request would
    // prove nothing.
    EXPECT_TRUE(dumpedWithout(capture, "emitting user/password request:",
                              {"socks-secret", corvane::base64_encode("socks-user:socks-secret")}));
}

TEST(TransportSocks, RepliesThatBreakOrRefuse) {
    struct Case {
        const char* name;
        Socks kind;
        std::string reply;
        boost::system::error_code expected;
    };
    // Replies that break the protocol give ENOPROTOOPT, an address type that can't be handled
    // gives EOPNOTSUPP, and a proper refusal keeps its own number: 0x5c is 92. Several SOCKS5
    // replies stop after two bytes while the peer keeps the connection open, so the client has to
    // judge the version and code at once and not wait for the rest.
    const Case cases[] = {
        {"SOCKS4 result 0", socks4, bytes({0, 0, 0, 0, 0, 0, 0, 0}), systemCode(ENOPROTOOPT)},
        {"SOCKS4 reply version 4", socks4, bytes({4, 0x5a, 0, 0, 0, 0, 0, 0}),
         systemCode(ENOPROTOOPT)},
        {"SOCKS4 refusal", socks4, bytes({0, 0x5c, 0, 0, 0, 0, 0, 0}),
         boost::system::error_code(92, socks4Category())},
        {"SOCKS5 reply version 4", socks5, bytes({4, 0}), systemCode(ENOPROTOOPT)},
        {"SOCKS5 reply code 9", socks5, bytes({5, 9}), systemCode(ENOPROTOOPT)},
        {"SOCKS5 bound address type 2", socks5, bytes({5, 0, 0, 2}), systemCode(EOPNOTSUPP)},
        {"SOCKS5 connection refused", socks5, bytes({5, 5}),
         boost::system::error_code(5, socks5Category())},
    };
    for (const auto& c : cases) {
        // The closing false keeps the peer from waiting for an HTTP request first, because the
        // client opens with SOCKS bytes.
        RawPeer proxy(
            [&](boost::asio::ip::tcp::socket& socket, const std::string&) {
                boost::system::error_code ignored;
                if (c.kind == socks4) {
                    // A SOCKS4 request without a user is 8 bytes of fixed fields and the zero that
                    // ends the empty user id.
                    readBytes(socket, 9);
                } else {
                    readBytes(socket, 4);
                    // Selects method 0, no authentication, so the client goes straight on to its
                    // CONNECT request.
                    boost::asio::write(socket, boost::asio::buffer(bytes({5, 0})), ignored);
                    readSocks5Connect(socket);
                }
                boost::asio::write(socket, boost::asio::buffer(c.reply), ignored);
                drain(socket);
            },
            false);
        Transport transport;
        const auto stream = transport.make();
        useSocks(*stream, c.kind, proxy.port());
        EXPECT_EQ(transport.open(stream, "http://127.0.0.1:9/"), c.expected) << c.name;
    }
    // Refusals also equal the matching generic conditions, so callers can test for
    // connection_refused or permission_denied whatever the proxy type.
    EXPECT_EQ(boost::system::error_code(5, socks5Category()),
              boost::system::errc::connection_refused);
    EXPECT_EQ(boost::system::error_code(92, socks4Category()),
              boost::system::errc::permission_denied);
}

TEST(TransportSocks, Socks5SendsNamesAsNamesAndLeavesWhatFollowsTheReply) {
    // The reply's bound address as an IPv4 address and as an empty name.
    const std::string replies[] = {bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}),
                                   bytes({5, 0, 0, 3, 0, 0, 80})};
    // The client has to take exactly the reply and no more: 4 + 4 + 2 = 10 bytes for the IPv4
    // address, 4 + 1 + 0 + 2 = 7 for the empty name. One byte too many or too few would damage the
    // HTTP answer right behind it.
    for (const auto& reply : replies) {
        Received received;
        RawPeer proxy(
            [&](boost::asio::ip::tcp::socket& socket, const std::string&) {
                boost::system::error_code ignored;
                // The greeting is version 5, a count of 2 and the methods 0 and 2, no
                // authentication and user with password.
                std::string seen = readBytes(socket, 4);
                boost::asio::write(socket, boost::asio::buffer(bytes({5, 0})), ignored);
                seen += readSocks5Connect(socket);
                // The target's answer comes with the reply.
                boost::asio::write(
                    socket,
                    boost::asio::buffer(reply + "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"),
                    ignored);
                std::string request;
                boost::asio::read_until(socket, boost::asio::dynamic_buffer(request), "\r\n\r\n",
                                        ignored);
                // Handed over before drain(), which returns only when the client lets go, and the
                // test still holds the stream while it waits for this value.
                received.promise.set_value(seen + request);
                drain(socket);
            },
            false);
        Transport transport;
        const auto stream = transport.make();
        useSocks(*stream, socks5, proxy.port());
        ASSERT_FALSE(transport.open(stream, "http://localhost:9/x"));
        std::string body;
        transport.readAll(stream, &body);
        EXPECT_EQ(body, "body");
        // The first 20 bytes are the greeting (4), the fixed CONNECT fields with type 3 and length
        // 9 (5), the name (9) and port 9 (2). The name goes out as text, so it wasn't looked up
        // here.
        EXPECT_EQ(received.get().substr(0, 20),
                  bytes({5, 2, 0, 2, 5, 1, 0, 3, 9}) + "localhost" + bytes({0, 9}));
    }
}

// SOCKS4 carries only an address, so its target is still looked up here.
TEST(TransportSocks, Socks4TargetWithoutLocalIpv4SendsNothing) {
    // An IPv6 literal and a name unknown to this machine: neither yields the IPv4 address that a
    // SOCKS4 request needs.
    const std::string urls[] = {"http://[::1]:9/", std::string("http://") + proxyOnlyName + ":9/"};
    for (const auto& url : urls) {
        Received received;
        RawPeer proxy(
            [&](boost::asio::ip::tcp::socket& socket, const std::string&) {
                // Whatever arrives before the client lets go.
                std::string seen;
                boost::system::error_code ec;
                // Reads to the end of the connection, so even a single stray byte would show up in
                // the comparison.
                boost::asio::read(socket, boost::asio::dynamic_buffer(seen), ec);
                received.promise.set_value(seen);
            },
            false);
        Transport transport;
        auto stream = transport.make();
        useSocks(*stream, socks4, proxy.port());
        EXPECT_TRUE(transport.open(stream, url)) << url;
        // Must come before get(): the peer's read ends only when the client lets go of its
        // connection.
        stream.reset();
        EXPECT_EQ(received.get(), "") << url;
    }
}

TEST(TransportSocks, Socks5FieldsOver255BytesFailAtOnce) {
    using namespace corvane::http::detail;
    typedef std::function<void(boost::system::error_code)> Handler;
    struct Case {
        std::size_t user, password, host;
        bool refused;
    };
    // SOCKS5 sends each length in one byte, so 255 is the most a field can hold. Three cases
    // exceed it in one field each, and the last has all three exactly at the limit.
    const Case cases[] = {
        {256, 0, 9, true}, {0, 256, 9, true}, {0, 0, 256, true}, {255, 255, 255, false}};
    for (const auto& c : cases) {
        boost::asio::io_context io;
        const auto stream = HttpStream::create(io, DownloadStream::Options(), nullptr);
        // The coroutine takes a resolver by reference. The test skips the normal opening, so it
        // has to put one in place itself.
        stream->resolver_.emplace(io);
        int calls = 0;
        boost::system::error_code code;
        {
            // The coroutine starts with the stream's mutex held and must have released it on
            // return, whether it refuses or goes on to connect.
            StateLock lock(stream->mutex_);
            connect::Socks5ConnectCoro<Handler>(
                [&](boost::system::error_code ec) {
                    ++calls;
                    code = ec;
                },
                stream, lock, stream->socket(), *stream->resolver_, "127.0.0.1", "9",
                std::string(c.user, 'u'), std::string(c.password, 'p'), std::string(c.host, 'h'),
                "80", nullptr);
            EXPECT_FALSE(lock.owns_lock());
        }
        // io.run() isn't called in this test, so a count of 1 means that the refusal reached the
        // handler during construction. The accepted case has only started its work and stays at 0.
        EXPECT_EQ(calls, c.refused ? 1 : 0) << c.user << " " << c.password << " " << c.host;
        if (!c.refused) continue;
        EXPECT_EQ(code, systemCode(ENOPROTOOPT));
        EXPECT_FALSE(stream->isOpen());
    }
}

TEST(TransportSocks, UnknownProxyTypesAreRefusedOnBothStreams) {
    Transport transport;
    // -1 lies below the known types and 4 is the first number after socks5. No proxy address is
    // set, so the type has to be rejected before one is needed.
    for (const int type : {-1, 4}) {
        for (const char* url : {"http://127.0.0.1:9/", "https://127.0.0.1:9/"}) {
            const auto stream = transport.make();
            stream->setOption("proxy", true);
            stream->setOption("proxy.type", type);
            EXPECT_EQ(transport.open(stream, url), systemCode(EOPNOTSUPP)) << type << " " << url;
        }
    }
}

TEST(TransportSocks, Socks4SendsAddressPortAndUserIdAndTakesARefusal) {
    Received received;
    RawPeer proxy(
        [&](boost::asio::ip::tcp::socket& socket, const std::string&) {
            const std::string head = readBytes(socket, 8);
            std::string user;
            boost::system::error_code ignored;
            // The user id has no length field, only a closing zero, so the peer reads up to that
            // byte.
            boost::asio::read_until(socket, boost::asio::dynamic_buffer(user), '\0', ignored);
            received.promise.set_value(head + user);
            boost::asio::write(socket, boost::asio::buffer(bytes({0, 0x5b, 0, 0, 0, 0, 0, 0})),
                               ignored);
            drain(socket);
        },
        false);
    Transport transport;
    const auto stream = transport.make();
    // SOCKS4 has no place for a password. The comparison of the whole request below shows that it
    // isn't sent.
    useSocks(*stream, socks4, proxy.port(), "bob", "ignored-password");
    EXPECT_EQ(transport.open(stream, "http://127.0.0.1:8080/"),
              boost::system::error_code(91, socks4Category()));
    // Version 4, command 1, then the port before the address: 0x1f90 is 31 * 256 + 144 = 8080. The
    // refusal 0x5b above is the 91 expected from the opening.
    EXPECT_EQ(received.get(), bytes({4, 1, 0x1f, 0x90, 127, 0, 0, 1}) + "bob" + bytes({0}));
}
