#include "../support/LogCapture.h"
#include "DownloadTestSupport.h"
#include "RequestTestSupport.h"
#include "corvane/http/downloader_helper.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_request.h"
#include "corvane/http/request_perform.h"

#include <gtest/gtest.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <set>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpDownloaderHelperAsync;
using corvane::http::HttpHeaders;
using corvane::http::HttpRequest;
using corvane::http::HttpRequestPerformImpl;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using corvane::http::StringMap;
using namespace corvane_test;

namespace {

typedef boost::system::error_code ErrorCode;

ErrorCode httpStatus(int value) {
    return ErrorCode(value, corvane::http::detail::httpCategory());
}

std::string headerOf(const HttpHeaders& headers, const std::string& name) {
    for (const auto& header : headers)
        if (boost::iequals(header.first, name)) return header.second;
    return "";
}

// Answers 200 with a body that only the closing of the connection ends.
void closeDelimited(boost::asio::ip::tcp::socket& socket, const std::string&) {
    boost::asio::write(socket,
                       boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                                       "Set-Cookie: t=9\r\n\r\nuntil the end")));
}

class Requests : public ::testing::Test {
protected:
    HttpSimpleResponse viaPerformer(const HttpSimpleRequest& request, bool interrupt = false) {
        ResponseSlot slot;
        auto performer = HttpRequestPerformImpl::create(context, {}, interrupt);
        performer->perform(request, [&slot](HttpSimpleResponse&& r) { slot.set(std::move(r)); });
        EXPECT_TRUE(slot.wait()) << request.url;
        return slot.count() ? slot.at(0) : HttpSimpleResponse();
    }

    HttpSimpleResponse viaHelper(const HttpSimpleRequest& request, bool* flag = nullptr) {
        ResponseSlot slot;
        std::atomic<bool> ok{false};
        HttpDownloaderHelperAsync::create(context)->start(
            request, [&](boost::shared_ptr<HttpDownloaderHelperAsync> helper, bool success) {
                ok = success;
                slot.set(helper->toResponse());
            });
        EXPECT_TRUE(slot.wait()) << request.url;
        if (flag) *flag = ok;
        return slot.count() ? slot.at(0) : HttpSimpleResponse();
    }

    HttpApplicationContext context{{}};
};

}  // namespace

TEST_F(Requests, EachProducerFillsTheResponseItsOwnWay) {
    Nginx nginx(answerLocations());
    RawPeer peer(closeDelimited);
    writeFile(nginx.file("page.txt"), "page body");
    const StringMap fed{{"lang", "en"}, {"sid", "s1"}};
    const struct {
        std::string url;
        int method;
        ErrorCode performerError;  // the synchronous request's too
        std::string content;
        std::string syncContent;
        StringMap cookies;
        std::string performerUrl;  // the others report the requested URL
    } cases[] = {
        {nginx.url("/page.txt"), 2, {}, "page body", "page body", {}, nginx.url("/page.txt")},
        {nginx.url("/missing"), 2, httpStatus(404), "not here", "", {}, nginx.url("/missing")},
        {nginx.url("/r/one"), 2, {}, "echo", "echo", {}, nginx.url("/echo")},
        {nginx.url("/r/to-cookies"), 2, {}, "fed", "fed", fed, nginx.url("/cookies")},
        {nginx.url("/page.txt"), 3, {}, "", "", {}, nginx.url("/page.txt")},
        {peer.url("/close"),
         2,
         {},
         "until the end",
         "until the end",
         {{"t", "9"}},
         peer.url("/close")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " method " + std::to_string(c.method));
        const HttpSimpleRequest request = requestOf(c.url, c.method);

        const HttpSimpleResponse performed = viaPerformer(request);
        EXPECT_EQ(performed.error, c.performerError);
        EXPECT_FALSE(performed.httpError);
        EXPECT_EQ(performed.content, c.content);
        EXPECT_EQ(performed.cookies, c.cookies);
        EXPECT_EQ(performed.url, c.performerUrl);
        // The headers are the final answer's.
        EXPECT_FALSE(performed.headers.empty());
        EXPECT_EQ(headerOf(performed.headers, "Location"), "");
        // Over the client's own plain connection to the host, after a
        // redirect when another URL answered.
        EXPECT_EQ(performed.source.connection, corvane::http::AnswerConnection::direct);
        EXPECT_FALSE(performed.source.tls);
        EXPECT_EQ(performed.source.redirected, c.performerUrl != c.url);

        HttpRequest sync = HttpRequest::fromContext(context);
        EXPECT_EQ(sync.perform(request), !c.performerError);
        const HttpSimpleResponse synced = sync.toResponse();
        EXPECT_EQ(synced.error, c.performerError);
        EXPECT_FALSE(synced.httpError);
        EXPECT_EQ(synced.content, c.syncContent);
        EXPECT_EQ(synced.cookies, c.cookies);
        EXPECT_EQ(synced.url, c.url);
        EXPECT_EQ(headerOf(synced.headers, "Content-Length"),
                  headerOf(performed.headers, "Content-Length"));

        bool flag = false;
        const HttpSimpleResponse helped = viaHelper(request, &flag);
        EXPECT_TRUE(flag);
        EXPECT_EQ(helped.error, ErrorCode());
        ASSERT_TRUE(helped.httpError);
        EXPECT_EQ(*helped.httpError, c.performerError);
        EXPECT_EQ(helped.content, c.content);
        EXPECT_EQ(helped.cookies, c.cookies);
        EXPECT_EQ(helped.url, c.url);
        EXPECT_EQ(headerOf(helped.headers, "Content-Length"),
                  headerOf(performed.headers, "Content-Length"));
    }
}

TEST_F(Requests, AnInvalidUrlFailsEveryProducer) {
    const HttpSimpleRequest request = requestOf("http://[::1");
    const ErrorCode invalid(EINVAL, boost::system::generic_category());
    EXPECT_EQ(viaPerformer(request).error, invalid);
    HttpRequest sync = HttpRequest::fromContext(context);
    EXPECT_FALSE(sync.perform(request));
    EXPECT_EQ(sync.error(), invalid);
    bool flag = true;
    const HttpSimpleResponse helped = viaHelper(request, &flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(helped.error, invalid);
    ASSERT_TRUE(helped.httpError);
    EXPECT_EQ(*helped.httpError, ErrorCode());
}

// An open that fails before any response head, whatever the route, ends
// the request with its own code; no body is asked for.
TEST_F(Requests, AFailedOpenIsTheAnswersOwnError) {
    RawPeer silent(
        [](boost::asio::ip::tcp::socket& socket, const std::string&) { socket.close(); });
    RawPeer refusingProxy([](boost::asio::ip::tcp::socket& socket, const std::string&) {
        boost::asio::write(socket, boost::asio::buffer(std::string(
                                       "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")));
    });
    const std::string closed = "127.0.0.1:" + std::to_string(freePort());
    using corvane::http::AnswerConnection;
    const struct {
        std::string url;
        bool proxy;
        ErrorCode expected;
        AnswerConnection connection;
    } cases[] = {
        {"http://" + closed + "/", false, ErrorCode(ECONNREFUSED, boost::system::system_category()),
         AnswerConnection::none},
        {silent.url("/"), false, boost::beast::http::error::end_of_stream, AnswerConnection::none},
        // The proxy's refusal of the tunnel, not the host's 403.
        {"https://" + closed + "/", true, httpStatus(403), AnswerConnection::proxyRefusal},
    };
    const auto settings = context.connectionSettings();
    settings->proxy.type = corvane::http::ProxyType::HTTPS;
    settings->proxy.address = "127.0.0.1";
    settings->proxy.port = std::to_string(refusingProxy.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        settings->proxy.enabled = c.proxy;
        const HttpSimpleRequest request = requestOf(c.url);
        const HttpSimpleResponse performed = viaPerformer(request);
        EXPECT_EQ(performed.error, c.expected);
        EXPECT_EQ(performed.source.connection, c.connection);
        HttpRequest sync = HttpRequest::fromContext(context);
        EXPECT_FALSE(sync.perform(request));
        EXPECT_EQ(sync.error(), c.expected);
    }
}

TEST_F(Requests, LogsHideTheUrlsPassword) {
    Nginx nginx(answerLocations());
    LogCapture capture;
    const std::string url =
        "http://url-user:url-secret-88@127.0.0.1:" + std::to_string(nginx.port()) + "/missing";
    EXPECT_EQ(viaPerformer(requestOf(url)).error, httpStatus(404));

    // The start of the download at info level, the failed end at warning.
    std::set<int> shown;
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find("url-secret-88"), std::string::npos) << record.message;
        if (record.message.find("url-user:<hidden>@127.0.0.1") != std::string::npos)
            shown.insert(record.severity);
    }
    EXPECT_EQ(shown, (std::set<int>{2, 3}));
}

TEST_F(Requests, SynchronousErrorBodiesAreReadOnlyWhenAsked) {
    Nginx nginx(answerLocations());
    HttpRequest sync = HttpRequest::fromContext(context);
    EXPECT_FALSE(sync.get(nginx.url("/missing"), false));
    EXPECT_EQ(sync.content(), "");
    sync.setInterruptOnError(false);
    EXPECT_FALSE(sync.get(nginx.url("/missing"), false));
    EXPECT_EQ(sync.error(), httpStatus(404));
    EXPECT_EQ(sync.content(), "not here");
}

TEST_F(Requests, FailuresDuringTheBodyAreTheSynchronousRequestsError) {
    // A head promising more than ever comes, then silence or a hang-up.
    RawPeer silent([](boost::asio::ip::tcp::socket& socket, const std::string&) {
        boost::asio::write(
            socket,
            boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart")));
        char byte;
        boost::system::error_code ec;
        socket.read_some(boost::asio::buffer(&byte, 1), ec);  // until the client leaves
    });
    RawPeer hangUp([](boost::asio::ip::tcp::socket& socket, const std::string&) {
        boost::asio::write(
            socket,
            boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart")));
    });
    auto settings =
        boost::make_shared<corvane::http::HttpConnectionSettings>(*context.connectionSettings());
    settings->readTimeout = 300;
    HttpRequest sync = HttpRequest::fromContext(settings, {}, nullptr);
    for (const std::string& url : {silent.url("/slow"), hangUp.url("/cut")}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(sync.get(url, false));
        EXPECT_TRUE(sync.error());
        EXPECT_NE(sync.error(), boost::asio::error::eof);
    }
}

TEST_F(Requests, ASecondSynchronousPerformReplacesEveryResult) {
    Nginx nginx(answerLocations());
    HttpRequest sync = HttpRequest::fromContext(context);
    ASSERT_TRUE(sync.get(nginx.url("/cookies"), false));
    EXPECT_EQ(sync.cookies().size(), 2u);
    EXPECT_FALSE(sync.get(nginx.url("/missing"), false));
    EXPECT_EQ(sync.url(), nginx.url("/missing"));
    EXPECT_TRUE(sync.cookies().empty());
    EXPECT_EQ(sync.content(), "");
    EXPECT_EQ(headerOf(sync.responseHeaders(), "Set-Cookie"), "");
    EXPECT_EQ(sync.error(), httpStatus(404));
}

TEST_F(Requests, PerformerHonoursHeadInterruptionAndVersion) {
    Nginx nginx(answerLocations());
    writeFile(nginx.file("page.txt"), "page body");
    const HttpSimpleResponse headOnly = viaPerformer(requestOf(nginx.url("/page.txt")), true);
    EXPECT_EQ(headOnly.error, ErrorCode());
    EXPECT_EQ(headOnly.content, "");
    EXPECT_EQ(headerOf(headOnly.headers, "Content-Length"), "9");

    RawPeer peer(closeDelimited);
    HttpSimpleRequest old = requestOf(peer.url("/old"));
    old.version = 10;
    EXPECT_EQ(viaPerformer(old).content, "until the end");
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].substr(0, peer.requests()[0].find("\r\n")), "GET /old HTTP/1.0");
}

TEST_F(Requests, ACompletionMayStartTheNextRequest) {
    Nginx nginx(answerLocations());
    writeFile(nginx.file("page.txt"), "page body");
    auto performer = HttpRequestPerformImpl::create(context, {}, false);
    ResponseSlot slot;
    const HttpSimpleRequest second = requestOf(nginx.url("/echo"));
    performer->perform(
        requestOf(nginx.url("/page.txt")), [&, performer](HttpSimpleResponse&& first) {
            slot.set(std::move(first));
            performer->perform(second, [&](HttpSimpleResponse&& r) { slot.set(std::move(r)); });
        });
    ASSERT_TRUE(slot.wait(2));
    EXPECT_EQ(slot.at(0).content, "page body");
    EXPECT_EQ(slot.at(1).content, "echo");
}

TEST_F(Requests, PerformerReportsRelativeRedirectTargetsAsOpened) {
    Nginx nginx(answerLocations());
    std::vector<std::string> seen;
    auto performer = HttpRequestPerformImpl::create(
        context,
        [&](const HttpHeaders& headers) {
            seen.push_back(headerOf(headers, "Location"));
            return true;
        },
        false);
    ResponseSlot slot;
    performer->perform(requestOf(nginx.url("/r/relative")),
                       [&](HttpSimpleResponse&& r) { slot.set(std::move(r)); });
    ASSERT_TRUE(slot.wait());
    EXPECT_EQ(seen, std::vector<std::string>{"../echo"});
    EXPECT_EQ(slot.at(0).url, nginx.url("/echo"));
    EXPECT_EQ(slot.at(0).content, "echo");
}

TEST(ResolveLocation, RelativeTargetsJoinTheirPage) {
    using corvane::http::resolveLocation;
    const struct {
        const char* location;
        const char* expected;
    } cases[] = {
        {"https://other/x", "https://other/x"},
        {"//cdn/y", "http://cdn/y"},
        {"/abs?q", "http://h:81/abs?q"},
        {"sib", "http://h:81/a/sib"},
        {"../up", "http://h:81/up"},
        {"./x/../y/", "http://h:81/a/y/"},
        {"?k=2", "http://h:81/a/b?k=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveLocation("http://h:81/a/b?k=1", c.location), c.expected) << c.location;
    EXPECT_EQ(resolveLocation("http://h:81", "p"), "http://h:81/p");
}

namespace {

// A session whose response hook fails.
class FailingSession : public corvane::http::HttpSessionEmulator {
public:
    boost::shared_ptr<HttpSessionEmulator> clone() override {
        return boost::make_shared<FailingSession>();
    }

protected:
    void processResponse(const HttpSimpleResponse&) override {
        throw std::runtime_error("session broke");
    }
    void prepareRequest(HttpSimpleRequest&) override {}
    void reset() override {}
};

}  // namespace

TEST_F(Requests, AFailingSessionHookDoesNotKeepTheHelpersAnswer) {
    Nginx nginx;
    context.setSession(boost::make_shared<FailingSession>());
    bool flag = false;
    const HttpSimpleResponse helped = viaHelper(requestOf(nginx.url("/echo")), &flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(helped.content, "echo");
}

TEST_F(Requests, ARefusedRequestLeavesThePerformerUsableAndFree) {
    Nginx nginx;
    auto performer = HttpRequestPerformImpl::create(context, {}, false);
    HttpSimpleRequest refused = requestOf(nginx.url("/echo"));
    refused.headers.emplace_back("Connection", "close");
    EXPECT_THROW(performer->perform(refused, [](HttpSimpleResponse&&) {}), std::logic_error);

    ResponseSlot slot;
    performer->perform(requestOf(nginx.url("/echo")),
                       [&slot](HttpSimpleResponse&& r) { slot.set(std::move(r)); });
    ASSERT_TRUE(slot.wait());
    EXPECT_EQ(slot.at(0).content, "echo");

    EXPECT_THROW(performer->perform(refused, [](HttpSimpleResponse&&) {}), std::logic_error);
    boost::weak_ptr<HttpRequestPerformImpl> watched = performer;
    performer.reset();
    // The last download may still be winding down on the I/O thread.
    EXPECT_TRUE(waitFor([&] { return watched.expired(); }));
}

TEST(RequestsInFlight, EndWithTheirContextWithoutACallback) {
    HoldingServer server;
    std::atomic<int> callbacks{0};
    boost::weak_ptr<HttpRequestPerformImpl> performer;
    boost::weak_ptr<HttpDownloaderHelperAsync> helper;
    {
        HttpApplicationContext context{{}};
        auto performing = HttpRequestPerformImpl::create(context, {}, false);
        performing->perform(requestOf(server.url("/performer")),
                            [&](HttpSimpleResponse&&) { ++callbacks; });
        auto helping = HttpDownloaderHelperAsync::create(context);
        helping->start(requestOf(server.url("/helper")),
                       [&](boost::shared_ptr<HttpDownloaderHelperAsync>, bool) { ++callbacks; });
        performer = performing;
        helper = helping;
        ASSERT_TRUE(server.waitArrived(2));
    }
    // The download and its producer held each other; with the I/O context
    // gone both must be freed.
    EXPECT_TRUE(performer.expired());
    EXPECT_TRUE(helper.expired());
    EXPECT_EQ(callbacks, 0);
}
