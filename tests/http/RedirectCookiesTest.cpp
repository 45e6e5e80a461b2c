// A redirect to another host carries the session's cookies of that host
// only: neither the session's cookies of the host it leaves nor the cookies
// the caller gave for that host go along. Through the single downloader,
// the synchronous request, the pool and the multi-part downloader;
// 127.0.0.1 and localhost are the two hosts. An open retried after a broken
// TLS handshake at the redirect target sends the request as it was given.
#include "DownloadTestSupport.h"
#include "RequestTestSupport.h"
#include "corvane/http/application_context.h"
#include "corvane/http/cookie_session.h"
#include "corvane/http/downloader.h"
#include "corvane/http/downloader_multi.h"
#include "corvane/http/http_request.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/requests_pool.h"

#include <gtest/gtest.h>
#include <boost/beast/http/verb.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <mutex>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpSimpleResponse;
using corvane::http::StringMap;
using namespace corvane_test;

namespace {

// "/first" on 127.0.0.1 sends the client to "/second" on localhost.
class TwoHostPeer {
public:
    TwoHostPeer()
        : peer_([this](boost::asio::ip::tcp::socket& socket, const std::string& request) {
              const std::string answer =
                  request.rfind("GET /first", 0) == 0
                      ? "HTTP/1.1 302 Found\r\nLocation: " + second() +
                            "\r\nContent-Length: 0\r\n\r\n"
                      : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
              boost::system::error_code ec;
              boost::asio::write(socket, boost::asio::buffer(answer), ec);
          }) {}

    std::string first() const { return peer_.url("/first"); }
    std::string second() const {
        return "http://localhost:" + std::to_string(peer_.port()) + "/second";
    }
    std::vector<std::string> requests() const { return peer_.requests(); }

private:
    RawPeer peer_;
};

// The cookies of a request's Cookie fields.
StringMap cookiesOf(const std::string& request) {
    StringMap cookies;
    for (std::size_t at = request.find("\r\nCookie: "); at != std::string::npos;
         at = request.find("\r\nCookie: ", at + 1)) {
        const std::size_t start = at + 10;
        corvane::http::insertMapValues(cookies, corvane::http::cookiesFromText(request.substr(
                                                    start, request.find("\r\n", start) - start)));
    }
    return cookies;
}

// "/first" on 127.0.0.1 answers its first request with a redirect of the
// given status to a TLS peer on localhost, and later ones with "ok". The TLS
// peer sends a server hello and then a record of application data where the
// certificate belongs: OpenSSL's "unexpected record", after which the
// downloader opens the first address again.
class BrokenHandshakePeers {
public:
    explicit BrokenHandshakePeers(int status)
        : tls_([this](boost::asio::ip::tcp::socket& socket,
                      const std::string&) { breakHandshake(socket); },
               false),
          first_([this, status](boost::asio::ip::tcp::socket& socket, const std::string& head) {
              serveFirst(socket, head, status);
          }) {}

    std::string first() const { return first_.url("/first"); }
    std::string broken() const {
        return "https://localhost:" + std::to_string(tls_.port()) + "/second";
    }
    // The requests to the first address, each with its body.
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    int handshakes() const { return handshakes_; }

private:
    void breakHandshake(boost::asio::ip::tcp::socket& socket) {
        ++handshakes_;
        boost::system::error_code ec;
        unsigned char head[5];
        boost::asio::read(socket, boost::asio::buffer(head), ec);
        std::string hello((head[3] << 8) | head[4], '\0');
        if (!ec) boost::asio::read(socket, boost::asio::buffer(&hello[0], hello.size()), ec);
        if (ec) return;
        const std::string answer = std::string(
                                       "\x16\x03\x03\x00\x31"       // handshake record
                                       "\x02\x00\x00\x2d\x03\x03",  // server hello, TLS 1.2
                                       11) +
                                   std::string(32, '\x01') +  // random
                                   std::string(
                                       "\x00\xc0\x2f\x00"  // ECDHE-RSA-AES128-GCM-SHA256
                                       "\x00\x05\xff\x01\x00\x01\x00"  // secure renegotiation
                                       "\x17\x03\x03\x00\x02ok",       // application data
                                       18);
        boost::asio::write(socket, boost::asio::buffer(answer), ec);
        // Until the client gives up on the handshake and hangs up.
        char byte;
        while (!ec) socket.read_some(boost::asio::buffer(&byte, 1), ec);
    }

    void serveFirst(boost::asio::ip::tcp::socket& socket, std::string request, int status) {
        const std::size_t end = request.find("\r\n\r\n");
        const std::size_t at = request.find("\r\nContent-Length: ");
        if (end != std::string::npos && at != std::string::npos && at < end) {
            const std::size_t length = std::stoul(request.substr(at + 18));
            const std::size_t have = request.size() - end - 4;
            if (length > have) {
                std::string rest(length - have, '\0');
                boost::system::error_code ec;
                boost::asio::read(socket, boost::asio::buffer(&rest[0], rest.size()), ec);
                request += rest;
            }
        }
        bool redirect;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            redirect = requests_.size() == 1;
        }
        const std::string answer =
            redirect ? "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + broken() +
                           "\r\nContent-Length: 0\r\n\r\n"
                     : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        boost::system::error_code ec;
        boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::atomic<int> handshakes_{0};
    RawPeer tls_;
    RawPeer first_;
};

class RedirectCookies : public ::testing::Test {
protected:
    RedirectCookies() {
        session->processHeaders(peer.first(), {{"Set-Cookie", "first=A; Path=/"}});
        session->processHeaders(peer.second(), {{"Set-Cookie", "second=B; Path=/"}});
        context.setSession(session);
    }

    // The first host gets its session cookie and the caller's; the second
    // host its own session cookie alone.
    void expectCookiesKeptToTheirHost() {
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[1].find("\r\nHost: localhost:"), std::string::npos) << requests[1];
        EXPECT_EQ(cookiesOf(requests[0]), StringMap({{"first", "A"}, {"own", "1"}})) << requests[0];
        EXPECT_EQ(cookiesOf(requests[1]), StringMap({{"second", "B"}})) << requests[1];
    }

    TwoHostPeer peer;
    boost::shared_ptr<corvane::http::HttpSessionEmulator> session =
        corvane::http::createLockedCookieSession(corvane::http::cookie_store());
    HttpApplicationContext context{{}};
    const StringMap own{{"own", "1"}};
};

}  // namespace

TEST_F(RedirectCookies, SingleDownloader) {
    auto text = boost::make_shared<std::stringstream>();
    auto recorder = EventRecorder::create();
    auto downloader = boost::make_shared<corvane::http::HttpDownloaderImpl>(
        context.ioContext(), context.connectionSettings(), peer.first(),
        boost::make_shared<corvane::StringOutputStream>(text), recorder->callback(), session);
    // As its users do: the request's own cookies and the session's.
    downloader->addHeaders(corvane::http::withSessionHeaders(
        session, peer.first(), corvane::http::withCookieHeader({}, own)));
    downloader->Start();
    ASSERT_TRUE(recorder->waitFinished());
    EXPECT_EQ(recorder->finalCode(), boost::asio::error::eof);
    EXPECT_EQ(text->str(), "ok");
    expectCookiesKeptToTheirHost();
}

TEST_F(RedirectCookies, SynchronousRequest) {
    auto request = corvane::http::HttpRequest::fromContext(context);
    EXPECT_TRUE(request.get(peer.first(), own, false)) << request.error().message();
    EXPECT_EQ(request.content(), "ok");
    expectCookiesKeptToTheirHost();
}

TEST_F(RedirectCookies, Pool) {
    corvane::http::HttpRequestsPool pool(context, 1);
    auto request = requestOf(peer.first());
    request.cookies = own;
    ResponseSlot answer;
    pool.performRequest(request, true,
                        [&answer](const HttpSimpleResponse& response) { answer.set(response); });
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.at(0).content, "ok");
    expectCookiesKeptToTheirHost();
}

TEST_F(RedirectCookies, MultiPartDownloader) {
    auto text = boost::make_shared<std::stringstream>();
    MultiRun run =
        startMulti(context, peer.first(), boost::make_shared<corvane::StringOutputStream>(text), 0,
                   corvane::http::unboundedRange, nullptr, own);
    ASSERT_TRUE(run.status->waitEnd());
    EXPECT_EQ(run.status->codes().back(), 2);
    EXPECT_EQ(text->str(), "ok");
    expectCookiesKeptToTheirHost();
}

// The redirect of the failed attempt left the other host's session cookie in
// the request, dropped the caller's cookie and credentials, and after a 303
// turned a POST into a bodiless GET; the retry sends the request as given.
TEST_F(RedirectCookies, RetriedOpenSendsTheRequestAsGiven) {
    struct Case {
        int status;
        boost::beast::http::verb method;
        std::string content;
    };
    for (const Case& c : {Case{302, boost::beast::http::verb::get, ""},
                          Case{303, boost::beast::http::verb::post, "x=1"}}) {
        SCOPED_TRACE(c.status);
        BrokenHandshakePeers peers(c.status);
        auto text = boost::make_shared<std::stringstream>();
        auto recorder = EventRecorder::create();
        auto downloader = boost::make_shared<corvane::http::HttpDownloaderImpl>(
            context.ioContext(), context.connectionSettings(), peers.first(),
            boost::make_shared<corvane::StringOutputStream>(text), recorder->callback(), session);
        downloader->setMethod(static_cast<int>(c.method));
        if (!c.content.empty()) downloader->setContent(c.content);
        downloader->addHeaders(corvane::http::withSessionHeaders(
            session, peers.first(),
            corvane::http::withCookieHeader({{"Authorization", "Bearer own"}}, own)));
        downloader->Start();
        ASSERT_TRUE(recorder->waitFinished());
        EXPECT_EQ(recorder->finalCode(), boost::asio::error::eof);
        EXPECT_EQ(text->str(), "ok");
        EXPECT_EQ(peers.handshakes(), 1);

        const auto requests = peers.requests();
        ASSERT_EQ(requests.size(), 2u);
        const std::string line = std::string(boost::beast::http::to_string(c.method)) + " /first ";
        EXPECT_EQ(requests[0].rfind(line, 0), 0u) << requests[0];
        EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer own\r\n"), std::string::npos);
        EXPECT_EQ(cookiesOf(requests[0]), StringMap({{"first", "A"}, {"own", "1"}}));
        EXPECT_EQ(requests[0].substr(requests[0].find("\r\n\r\n") + 4), c.content);
        EXPECT_EQ(requests[1], requests[0]);
    }
}
