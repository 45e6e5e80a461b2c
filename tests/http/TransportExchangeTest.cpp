/*
 * Runs a download stream against scripted loopback peers and checks the exact bytes it sends and
 * the codes and bytes it reports. In most tests a RawPeer takes a lambda as its server side, a
 * Transport makes a stream and opens it on the peer's URL, and the test then looks at the recorded
 * request, the returned code or the reads. The read tests open first and only then start the log
 * capture or the pending read, so the opening doesn't blur the result. The Host field test needs
 * no peer: it hands options straight to HttpBase::makeRequest.
 */
#include "corvane/http/download_stream.h"

#include "../../sdk/src/http/HttpStreams.h"
#include "../support/LogCapture.h"
#include "HttpTestServers.h"
#include "TransportTestSupport.h"
#include "corvane/http/error_categories.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

using namespace corvane_test;
namespace beast_http = boost::beast::http;
typedef boost::asio::ip::tcp::socket Socket;

namespace {

// The explicit zero length completes the response with its header, so an opening succeeds without
// the connection having to close.
const std::string emptyOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// Takes the error_code overload because a client that has already gone must not make the peer's
// lambda throw. The tests judge the client's side alone.
void answer(Socket& socket, const std::string& bytes) {
    boost::system::error_code ignored;
    boost::asio::write(socket, boost::asio::buffer(bytes), ignored);
}

// Cuts after the blank line that ends the header, so a body such as "abc" stays out of the
// comparison. The request must contain that blank line: otherwise find gives npos, npos + 4 wraps
// round to 3 and three characters remain.
std::string headerBlockOf(const std::string& request) {
    return request.substr(0, request.find("\r\n\r\n") + 4);
}

}  // namespace

// Compares whole header blocks as strings, so the order, spelling and absence of fields all count.
// One peer serves the cases in turn, which is why the newest recorded request is the one checked.
TEST(TransportExchange, RequestFieldsGoOutInOrder) {
    RawPeer peer([](Socket& socket, const std::string&) { answer(socket, emptyOk); });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n";
    const std::string tail = "Accept: */*\r\nAccept-Encoding: gzip, deflate\r\n";
    struct Case {
        const char* name;
        std::function<void(DownloadStream&)> configure;
        std::string path;
        std::string header;
    };
    const Case cases[] = {
        {"defaults", [](DownloadStream&) {}, "/", "GET / HTTP/1.1\r\n" + host + tail + "\r\n"},
        {"post with content",
         [](DownloadStream& s) {
             // The three bytes of "abc" become Content-Length: 3. The put case after this one has
             // no content and still announces a length of 0, while the GET cases carry no length
             // field.
             s.setOption("method", beast_http::verb::post);
             s.setOption("content", std::string("abc"));
         },
         "/p?q=1", "POST /p?q=1 HTTP/1.1\r\n" + host + tail + "Content-Length: 3\r\n\r\n"},
        {"put without content",
         [](DownloadStream& s) { s.setOption("method", beast_http::verb::put); }, "/",
         "PUT / HTTP/1.1\r\n" + host + tail + "Content-Length: 0\r\n\r\n"},
        {"keep-alive off on 1.1, repeated and own accept fields",
         [](DownloadStream& s) {
             s.setOption("keep_alive", false);
             s.addHeader("X-A", "1");
             // The caller's accept field replaces the default one despite its lower case and keeps
             // its spelling. It is added between the two X-A fields but expected after both,
             // because fields of one name stay together.
             s.addHeader("accept", "text/html");
             s.addHeader("X-A", "2");
         },
         "/",
         "GET / HTTP/1.1\r\nConnection: close\r\n" + host +
             "X-A: 1\r\nX-A: 2\r\naccept: text/html\r\nAccept-Encoding: gzip, deflate\r\n\r\n"},
        {"keep-alive on 1.0",
         [](DownloadStream& s) {
             // Beast writes HTTP/1.0 as 10. That version closes connections by default, so keeping
             // one alive takes an explicit field, whereas 1.1 needs a field only to turn it off.
             s.setOption("version", 10);
             s.setOption("keep_alive", true);
         },
         "/", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n" + host + tail + "\r\n"},
        {"no proxy authorization without a proxy",
         [](DownloadStream& s) { s.setOption("proxy.user", std::string("u")); }, "/",
         "GET / HTTP/1.1\r\n" + host + tail + "\r\n"},
    };
    Transport transport;
    for (const auto& c : cases) {
        const auto stream = transport.make();
        c.configure(*stream);
        ASSERT_FALSE(transport.open(stream, peer.url(c.path))) << c.name;
        ASSERT_FALSE(peer.requests().empty());
        EXPECT_EQ(headerBlockOf(peer.requests().back()), c.header) << c.name;
    }
}

TEST(TransportExchange, RequestToAProxyNamesTheWholeUrlAndCarriesItsAuthorization) {
    RawPeer proxy([](Socket& socket, const std::string&) { answer(socket, emptyOk); });
    Transport transport;
    const auto stream = transport.make();
    stream->setOption("proxy", true);
    stream->setOption("proxy.address", std::string("127.0.0.1"));
    stream->setOption("proxy.port", std::to_string(proxy.port()));
    stream->setOption("proxy.user", std::string("user"));
    stream->setOption("proxy.password", std::string("secret"));
    // Names under .invalid resolve nowhere, so the opening can succeed only if the stream connects
    // to the proxy and leaves the name to it.
    const std::string url = "http://origin.invalid:8080/a?b=1";
    ASSERT_FALSE(transport.open(stream, url));
    // The Host field names the origin and its port, not the proxy. Basic authorization is the
    // Base64 form of user and password joined by a colon.
    EXPECT_EQ(headerBlockOf(proxy.requests().at(0)),
              "GET " + url +
                  " HTTP/1.1\r\nHost: origin.invalid:8080\r\nProxy-Authorization: Basic "
                  "dXNlcjpzZWNyZXQ=\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate\r\n\r\n");
}

TEST(TransportExchange, PeersThatFailTheHeader) {
    struct Case {
        const char* name;
        RawPeer::Serve serve;
        boost::system::error_code expected;
    };
    // A connection that ends before any response byte gives end_of_stream, and one that ends after
    // some bytes gives partial_message. The other two peers send complete lines that the parser
    // itself rejects, for their size or their version.
    const Case cases[] = {
        {"close after the request", [](Socket& socket, const std::string&) { socket.close(); },
         beast_http::error::end_of_stream},
        {"close inside the header",
         [](Socket& socket, const std::string&) { answer(socket, "HTTP/1.1 200 OK\r\nX-A: "); },
         beast_http::error::partial_message},
        {"40 KB header",
         [](Socket& socket, const std::string&) {
             answer(socket, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(40000, 'x') +
                                "\r\nContent-Length: 0\r\n\r\n");
         },
         beast_http::error::header_limit},
        {"not http", [](Socket& socket, const std::string&) { answer(socket, "SSH-2.0\r\n\r\n"); },
         beast_http::error::bad_version},
    };
    Transport transport;
    for (const auto& c : cases) {
        RawPeer peer(c.serve);
        const auto stream = transport.make();
        EXPECT_EQ(transport.open(stream, peer.url("/")), c.expected) << c.name;
        EXPECT_EQ(stream->response().result_int(), 200u) << c.name;  // the empty header
        std::vector<char> buffer(16);
        // A failed opening leaves nothing to read from, so the read reports not_connected and
        // doesn't repeat the code of the opening.
        EXPECT_EQ(transport.read(stream, buffer).ec, boost::system::errc::not_connected) << c.name;
    }
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}

// Beast turns a number outside its status enumeration into status::unknown, which is 0, and an
// error_code with value 0 would normally pass for success. The raw number therefore has to reach
// the code: 299 must arrive as 299.
TEST(TransportExchange, StatusNumbersBeastDoesNotKnowStillEndTheOpening) {
    Transport transport;
    for (const int status : {299, 418, 600}) {
        RawPeer peer([status](Socket& socket, const std::string&) {
            answer(socket,
                   "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 0\r\n\r\n");
        });
        const auto stream = transport.make();
        const auto ec = transport.open(stream, peer.url("/"));
        EXPECT_EQ(ec, boost::system::error_code(status, corvane::http::detail::httpCategory()));
        // Checked apart from the equality because 299 lies in the 2xx range and must count as a
        // failure all the same.
        EXPECT_TRUE(ec.failed());
    }
}

TEST(TransportExchange, BodyCutShortIsAPartialMessageWithOneWarning) {
    RawPeer peer([](Socket& socket, const std::string&) {
        answer(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'b'));
        socket.close();
    });
    Transport transport;
    const auto stream = transport.make();
    ASSERT_FALSE(transport.open(stream, peer.url("/")));
    // Started after the opening, so the records counted below come from the reads.
    LogCapture capture;
    std::string body;
    const auto reads = transport.readAll(stream, &body);
    // The 100 bytes and the error arrive in one result. A caller has to use the byte count even
    // when the code is set, or it loses the end of what was received.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].ec, beast_http::error::partial_message);
    EXPECT_EQ(reads[0].bytes, 100u);
    EXPECT_EQ(body, std::string(100, 'b'));
    int warnings = 0;
    for (const auto& record : capture.records()) {
        if (record.severity != 3) continue;
        ++warnings;
        EXPECT_EQ(record.message, "coro finished with ec = beast.http:2, partial message");
        EXPECT_EQ(record.class_name, std::string("ReadCoro"));
    }
    EXPECT_EQ(warnings, 1);
}

TEST(TransportExchange, CloseFromAnotherThreadCancelsAPendingRead) {
    // Holds the peer's connection open until the test is done or the wait bound passes. If the
    // peer closed earlier, the read would end by itself and prove nothing about close().
    std::promise<void> release;
    // A shared future can be copied into the peer's lambda, whereas a plain one would make the
    // lambda move-only.
    auto released = release.get_future().share();
    RawPeer peer([released](Socket& socket, const std::string&) {
        answer(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'c'));
        released.wait_for(corvane_test::kRequestWaitBound);
    });
    Transport transport;
    const auto stream = transport.make();
    ASSERT_FALSE(transport.open(stream, peer.url("/")));

    // Larger than the whole announced body of 1000 bytes, so the read can't finish by filling the
    // buffer. With 10 bytes at hand it has to wait for the rest.
    std::vector<char> buffer(32768);
    std::promise<ReadResult> done;
    stream->asyncRead(boost::asio::buffer(buffer),
                      [&](const boost::system::error_code& ec, std::size_t n) {
                          done.set_value({ec, n});
                      });
    auto result = done.get_future();
    // The ten bytes came with the header; the read now waits for more.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    std::thread closer([&] { EXPECT_FALSE(stream->close()); });
    closer.join();
    const ReadResult read = Transport::wait(std::move(result));
    EXPECT_EQ(read.ec, boost::asio::error::operation_aborted);
    // Bytes taken before the cancellation are still counted next to operation_aborted.
    EXPECT_EQ(read.bytes, 10u);
    EXPECT_FALSE(stream->isOpen());
    // Lets the peer's lambda end now instead of after its full wait bound.
    release.set_value();
}

TEST(TransportExchange, MakeRequestHostFields) {
    using corvane::http::detail::HttpBase;
    struct Case {
        const char* name;
        std::function<void(DownloadStream::Options&)> configure;
        std::vector<std::string> hosts;
    };
    const Case cases[] = {
        {"no host option", [](DownloadStream::Options&) {}, {}},
        {"name", [](DownloadStream::Options& o) { o.put("host", "example.org"); }, {"example.org"}},
        {"IPv6 literal in brackets",
         [](DownloadStream::Options& o) { o.put("host", "::1"); },
         {"[::1]"}},
        {"own Host field after the option's",
         [](DownloadStream::Options& o) {
             o.put("host", "a");
             o.add("additional.Host", "b");
         },
         {"a", "b"}},
        {"a URL's own port is left out",
         [](DownloadStream::Options& o) {
             // The upper-case scheme shows that its own port, 443, is recognised without regard to
             // case.
             o.put("scheme", "HTTPS");
             o.put("host", "h");
             o.put("service", "443");
         },
         {"h"}},
        {"a URL without port",
         [](DownloadStream::Options& o) {
             o.put("scheme", "http");
             o.put("host", "h");
             // The service may be a name instead of a number, and http counts as that scheme's own
             // port.
             o.put("service", "http");
         },
         {"h"}},
        {"another port follows the host",
         [](DownloadStream::Options& o) {
             o.put("scheme", "http");
             o.put("host", "h");
             o.put("service", "8080");
         },
         {"h:8080"}},
        {"the other scheme's port is not the own one",
         [](DownloadStream::Options& o) {
             o.put("scheme", "https");
             o.put("host", "h");
             o.put("service", "80");
         },
         {"h:80"}},
        {"IPv6 literal with a port",
         [](DownloadStream::Options& o) {
             o.put("scheme", "http");
             o.put("host", "::1");
             // The port is written as a number and not copied as text, so 0081 comes out as 81.
             o.put("service", "0081");
         },
         {"[::1]:81"}},
    };
    for (const auto& c : cases) {
        DownloadStream::Options options;
        c.configure(options);
        const auto request = HttpBase::makeRequest("", options, false);
        EXPECT_EQ(request.target(), "/") << c.name;
        std::vector<std::string> hosts;
        // Walks over the fields because a lookup by name would give just the first of two Host
        // fields.
        for (const auto& field : request.base())
            if (field.name() == beast_http::field::host) hosts.emplace_back(field.value());
        EXPECT_EQ(hosts, c.hosts) << c.name;
    }
}
