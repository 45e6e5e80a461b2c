// The service session and the login requests against the local fake of the
// service, sent one by one.
#include "ServiceTestClient.h"
#include "corvane/instagram/auth.h"
#include "corvane/instagram/instagram_session.h"

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>

#include <mutex>

using corvane_test::FakePhotoService;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using namespace corvane::instagram;

namespace {

// Wires a session and a client to a local fake of the service. The handlers refer to the fixture
// through this, and the constructor body registers them after the members exist. Members are built
// in the order declared, so the service comes before the client that uses it, and the recorded
// values come before the session whose callbacks change them.
class ServiceExchange : public ::testing::Test {
protected:
    ServiceExchange() {
        // The page and the cookie carry different tokens so that a test can tell which of the two
        // a later request sends.
        service.handle("/", [this](const FakeRequest&) {
            return FakeResponse::html(service.homePage("pagetoken", "hashA", 77))
                .cookie("csrftoken", "cookietoken")
                .cookie("mid", "M1");
        });
        service.handle("/accounts/login/", [](const FakeRequest&) {
            return FakeResponse::json("{\"status\":\"ok\"}");
        });
        service.handle("/accounts/login/ajax/", [this](const FakeRequest& request) {
            const auto opened = corvane_test::openEncryptedPassword(
                request.form.count("enc_password") ? request.form.at("enc_password") : "",
                service.keys());
            // The mutex guards typedPassword, which is written here while a request is handled and
            // read later by the test.
            std::lock_guard<std::mutex> lock(mutex);
            if (opened) typedPassword = opened->password;
            // If the password did not open, the username is not looked up, and at() cannot throw
            // for a form without that field.
            if (!opened || request.form.at("username") != kUser)
                return FakeResponse::json(
                    "{\"authenticated\":false,\"user\":true,\"message\":\"wrong\"}", 400);
            return FakeResponse::json("{\"authenticated\":true,\"user\":true,\"status\":\"ok\"}")
                .cookie("sessionid", "SESSION1", "Path=/; Secure; HttpOnly");
        });
    }

    // Holds +, & and =, which would split or change the form field if the name were sent without
    // encoding.
    const std::string kUser = "ann+b&c=d";
    FakePhotoService service;
    corvane_test::ServiceTestClient client{service};
    std::mutex mutex;
    std::string typedPassword;
    std::vector<std::string> sessions;
    int statusOk = 0;
    boost::shared_ptr<InstagramSession> session = InstagramSession::create(
        std::make_shared<corvane::http::cookie_store>(), {},
        [this](const std::string& id) { sessions.push_back(id); }, {}, [this] { ++statusOk; });
};

TEST_F(ServiceExchange, FreshLoginCarriesTheServiceHeadersAndTheTypedPassword) {
    Auth auth;
    // The three steps depend on each other: the login page request is built from the home page's
    // answer, and the login request from the login page's answer.
    const auto home = client.send(session, auth.createHomePageRequest(""));
    ASSERT_FALSE(home.error) << home.error.message();
    const auto loginPage = client.send(session, auth.createLoginPageRequest(home));
    ASSERT_FALSE(loginPage.error) << loginPage.error.message();
    // The literal %2B catches decoding done twice, which would turn it into a plus sign.
    const std::string password = "p+a&s=s w%2B";
    const auto answer = client.send(session, auth.createLoginRequest(loginPage, kUser, password));
    EXPECT_FALSE(answer.error) << answer.content;
    EXPECT_EQ(auth.parseAuthResponse(answer), Auth::Authenticated);
    EXPECT_EQ(auth.sessionId(), "SESSION1");
    EXPECT_EQ(sessions, std::vector<std::string>{"SESSION1"});
    // The login page and the login itself answer with status "ok", which makes two; the home page
    // is HTML and does not count.
    EXPECT_EQ(statusOk, 2);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(typedPassword, password);
    }

    const auto requests = service.requests();
    // Exactly three, so a hidden retry or an extra request would fail the test.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(request.host, "www.photos.test");
        EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(request.header("X-IG-App-ID"), kWebApplicationId);
        EXPECT_EQ(request.header("x-ig-www-claim"), "0");
    }
    // No cookie has arrived before the first request, so there is no token to send yet.
    EXPECT_FALSE(requests[0].hasHeader("x-csrftoken"));
    EXPECT_EQ(requests[1].target, "/accounts/login/?__a=1");
    EXPECT_EQ(requests[1].cookies.at("csrftoken"), "cookietoken");
    EXPECT_FALSE(requests[1].hasHeader("X-Instagram-Ajax"));

    const auto& post = requests[2];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("X-Instagram-Ajax"), "hashA");
    // The cookie's token is sent, not the "pagetoken" written in the page.
    EXPECT_EQ(post.header("x-csrftoken"), "cookietoken");
    EXPECT_EQ(post.form.at("username"), kUser);
    // The typed password must not also travel in a plain field.
    EXPECT_EQ(post.form.count("password"), 0u);
    const auto opened =
        corvane_test::openEncryptedPassword(post.form.at("enc_password"), service.keys());
    ASSERT_TRUE(opened);
    // 77 is the key id given to the home page, so it was carried from there through to the login
    // form.
    EXPECT_EQ(opened->keyId, 77);
}

TEST_F(ServiceExchange, OnlyTheServiceNamesAreTunnelled) {
    for (const std::string target : {"www.example.test:443", "localhost:443"}) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        // Connects to the proxy port directly, without the client, so that the raw CONNECT answer
        // can be read.
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), service.proxyPort()});
        boost::asio::write(
            socket,
            boost::asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
        boost::asio::streambuf reply;
        // May read past the first line; the check needs just the status line and ignores the rest.
        boost::asio::read_until(socket, reply, "\r\n");
        std::istream lines(&reply);
        std::string status;
        std::getline(lines, status);
        EXPECT_EQ(status.rfind("HTTP/1.1 403", 0), 0u) << target << ": " << status;
    }
    // Refused targets are still recorded as tunnels, in order, but nothing gets through to become
    // a request.
    EXPECT_EQ(service.tunnels(),
              (std::vector<std::string>{"www.example.test:443", "localhost:443"}));
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
