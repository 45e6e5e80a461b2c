// A redirect to another host carries the session's cookies of that host
// only: neither the session's cookies of the host it leaves nor the cookies
// the caller gave for that host go along. Through the single downloader,
// the synchronous request, the pool and the multi-part downloader;
// 127.0.0.1 and localhost are the two hosts.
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
#include <boost/make_shared.hpp>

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
