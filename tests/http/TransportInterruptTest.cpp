#include "corvane/http/download_stream.h"

#include "HttpTestServers.h"
#include "TransportTestSupport.h"

using namespace corvane_test;

namespace {

// Reads `size` bytes of what the client sends first, tells the test, then
// waits until the client lets go.
RawPeer::Serve stallAfter(std::size_t size, std::promise<void>& reached) {
    return [size, &reached](boost::asio::ip::tcp::socket& socket, const std::string&) {
        std::string data(size, '\0');
        boost::system::error_code ec;
        boost::asio::read(socket, boost::asio::buffer(&data[0], size), ec);
        reached.set_value();
        char byte;
        while (!ec) socket.read_some(boost::asio::buffer(&byte, 1), ec);
    };
}

}  // namespace

// A stream closed from another thread, or dropped, while its TLS handshake
// or its proxy exchange waits for the peer: the opening ends once, with an
// error.
TEST(TransportInterrupt, HandshakesAndProxyExchangesEndOnceWhenInterrupted) {
    struct Case {
        const char* name;
        std::size_t first;  // bytes the peer takes before it stalls
        int proxy_type;     // -1 for none
        const char* scheme;
        bool drop;  // drop the download stream instead of closing it
    };
    const Case cases[] = {
        {"TLS handshake, closed", 1, -1, "https", false},
        {"CONNECT exchange, closed", 0, 1, "https", false},
        {"SOCKS4 exchange, dropped", 9, 2, "http", true},
        {"SOCKS5 exchange, closed", 4, 3, "https", false},
        {"SOCKS5 exchange, dropped", 4, 3, "http", true},
    };
    for (const auto& c : cases) {
        std::promise<void> reached;
        // A CONNECT request is read whole by the peer before it stalls.
        RawPeer peer(stallAfter(c.first, reached), c.proxy_type == 1);
        Transport transport;
        auto stream = transport.make();
        std::string url =
            std::string(c.scheme) + "://127.0.0.1:" + std::to_string(peer.port()) + "/";
        if (c.proxy_type >= 0) {
            stream->setOption("proxy", true);
            stream->setOption("proxy.type", c.proxy_type);
            stream->setOption("proxy.address", std::string("127.0.0.1"));
            stream->setOption("proxy.port", std::to_string(peer.port()));
            url = std::string(c.scheme) + "://127.0.0.1:9/";
        }

        std::mutex mutex;
        std::vector<boost::system::error_code> codes;
        std::promise<void> done;
        auto handler = [&](const boost::system::error_code& ec) {
            std::lock_guard<std::mutex> lock(mutex);
            codes.push_back(ec);
            if (codes.size() == 1) done.set_value();
        };
        auto open =
            boost::make_shared<DownloadStream::OpenCoro<decltype(handler)>>(stream, url, handler);
        (*open)();
        Transport::wait(reached.get_future());

        std::thread interrupter([&stream, &c] {
            if (c.drop)
                stream.reset();
            else
                stream->close();
        });
        interrupter.join();
        Transport::wait(done.get_future());
        stream.reset();  // lets the peer go
        EXPECT_TRUE(transport.eachHandlerRanOnce());
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(codes.size(), 1u) << c.name;
        EXPECT_TRUE(codes[0]) << c.name;
    }
}
