/*
 * Checks which redirects a stream follows, what its callback is told and what is carried over to
 * the next request. Local nginx servers give the redirects, and their log lines show what really
 * arrived. The tests set max_redirects and, where needed, a recording callback before opening,
 * then compare the final code with the stream's options, which following a redirect rewrites.
 */
#include "corvane/http/download_stream.h"

#include "HttpTestServers.h"
#include "TransportTestSupport.h"
#include "corvane/http/error_categories.h"

using namespace corvane_test;

namespace {

boost::system::error_code redirectStatus(int value) {
    return boost::system::error_code(value, corvane::http::detail::httpCategory());
}

typedef std::vector<std::pair<std::string, std::string>> Redirects;

// Installs a callback that follows every redirect and notes each one.
std::shared_ptr<Redirects> record(const boost::shared_ptr<DownloadStream>& stream) {
    // Shared by the callback, which the stream keeps, and the test, so the list stays valid
    // whichever of them goes first.
    auto seen = std::make_shared<Redirects>();
    stream->setHandler([seen](const std::string& from, const std::string& to) {
        seen->emplace_back(from, to);
        return true;
    });
    return seen;
}

}  // namespace

TEST(TransportRedirect, ChainsFollowUpToTheLimit) {
    Nginx nginx;
    Transport transport;
    const boost::system::error_code ok;
    const boost::system::error_code tooMany = corvane::http::error::too_many_redirects;
    struct Case {
        const char* path;
        // Passed as text, so that a value that is no number can be tried too: "ten" behaves like
        // an absent option.
        const char* max_redirects;  // null: option absent
        boost::system::error_code final;
        std::size_t callbacks;
    };
    // Without a limit the redirect itself is the answer; past a limit the
    // opening ends with "too many redirects".
    const Case cases[] = {
        {"/r/one", "3", ok, 3},
        {"/r/one", "18446744073709551615", ok, 3},
        {"/r/one", "2", tooMany, 3},
        {"/r/one", nullptr, redirectStatus(302), 1},
        {"/r/two", "ten", redirectStatus(301), 1},
        {"/r/relative", "1", ok, 1},
        {"/r/nowhere", "5", redirectStatus(304), 0},
    };
    EXPECT_EQ(tooMany.message(), "too many redirects");
    for (const auto& c : cases) {
        const auto stream = transport.make();
        if (c.max_redirects) stream->setOption("max_redirects", std::string(c.max_redirects));
        const auto seen = record(stream);
        const auto ec = transport.open(stream, nginx.url(c.path));
        EXPECT_EQ(ec, c.final) << c.path << " " << (c.max_redirects ? c.max_redirects : "absent");
        EXPECT_EQ(seen->size(), c.callbacks) << c.path;
        if (!c.final) {
            std::string body;
            transport.readAll(stream, &body);
            EXPECT_EQ(body, "echo") << c.path;
            // Both options describe the last request of the chain, original_url included, and not
            // the URL given to open().
            EXPECT_EQ(stream->options().get<std::string>("target"), "/echo");
            EXPECT_EQ(stream->options().get<std::string>("original_url"), nginx.url("/echo"));
        }
    }
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}

TEST(TransportRedirect, CallbackSeesResolvedTargetsAndCanRefuse) {
    Nginx nginx;
    Transport transport;
    const auto stream = transport.make();
    stream->setOption("max_redirects", 5);
    const auto seen = record(stream);
    ASSERT_FALSE(transport.open(stream, nginx.url("/r/relative")));
    ASSERT_EQ(seen->size(), 1u);
    // The Location was relative. The callback gets it already resolved against the URL that sent
    // it, so it can judge a full address.
    EXPECT_EQ((*seen)[0], std::make_pair(nginx.url("/r/relative"), nginx.url("/echo")));

    // A new opening counts from zero again, and a refusal ends it.
    stream->setHandler([](const std::string&, const std::string&) { return false; });
    EXPECT_EQ(transport.open(stream, nginx.url("/r/one")), redirectStatus(302));
    // A refused redirect leaves the options at the request that received it. The limit of 5 is
    // still set, so the 302 above comes from the refusal.
    EXPECT_EQ(stream->options().get<std::string>("target"), "/r/one");
}

TEST(TransportRedirect, ToAFileIsNotFollowed) {
    ScratchFolder folder("redirect-file");
    const std::string secret = folder.file("secret.txt");
    writeFile(secret, "local secret");
    Nginx nginx("    location = /r/file { return 302 file://" + secret + "; }\n");
    Transport transport;
    const auto stream = transport.make();
    stream->setOption("max_redirects", 5);
    const auto seen = record(stream);
    EXPECT_EQ(transport.open(stream, nginx.url("/r/file")), redirectStatus(302));
    // The callback isn't even asked. An application that accepts every redirect can't let a server
    // point it at local files this way.
    EXPECT_TRUE(seen->empty());
    const auto& header = stream->response();
    EXPECT_EQ(std::string(header[boost::beast::http::field::location]), "file://" + secret);
    std::string body;
    transport.readAll(stream, &body);
    // The body read here belongs to the 302 response itself.
    EXPECT_EQ(body.find("local secret"), std::string::npos);
    EXPECT_EQ(stream->options().get<std::string>("scheme"), "http");
}

TEST(TransportRedirect, CredentialsStayWithTheirOrigin) {
    // A second server on its own port, and so a different origin. Its log shows what the stream
    // sends after leaving the first one.
    Nginx other;
    Nginx nginx("    location = /r/other { return 302 http://localhost:" +
                std::to_string(other.port()) + "/echo; }\n");
    Transport transport;

    const auto cross = transport.make();
    cross->setOption("max_redirects", 5);
    cross->addHeader("Cookie", "c=secret-cookie");
    cross->addHeader("authorization", "Basic c2VjcmV0");
    cross->addHeader("X-Kept", "1");
    ASSERT_FALSE(transport.open(cross, nginx.url("/r/other")));
    EXPECT_EQ(nginx.logLine("GET /r/other"),
              "GET /r/other cookie=c=secret-cookie auth=Basic c2VjcmV0 length=-");
    // nginx logs a missing value as "-", so neither credential field reached the second server.
    // The lower-case authorization shows that the names are matched without regard to case.
    EXPECT_EQ(other.logLine("GET /echo"), "GET /echo cookie=- auth=- length=-");
    // Only the credential fields are dropped at the change of origin; other added fields remain.
    EXPECT_EQ(cross->options().get<std::string>("additional.X-Kept"), "1");

    const auto same = transport.make();
    same->setOption("max_redirects", 5);
    same->addHeader("Cookie", "c=1");
    same->addHeader("Authorization", "Basic eA==");
    ASSERT_FALSE(transport.open(same, nginx.url("/r/three")));
    // The chain stays on one server, so both credentials are still there on the last request.
    EXPECT_EQ(nginx.logLine("GET /echo"), "GET /echo cookie=c=1 auth=Basic eA== length=-");
}

TEST(TransportRedirect, SeeOtherAfterPostFetchesWithGet) {
    Nginx nginx;
    Transport transport;
    const auto stream = transport.make();
    stream->setOption("max_redirects", 5);
    stream->setOption("method", boost::beast::http::verb::post);
    stream->setOption("content", std::string("form=1"));
    ASSERT_FALSE(transport.open(stream, nginx.url("/r/see-other")));
    EXPECT_EQ(nginx.logLine("/r/see-other"), "POST /r/see-other cookie=- auth=- length=6");
    // The first request carried the 6 bytes of "form=1". After the 303 the content goes along with
    // the method, or the GET would announce a length.
    EXPECT_EQ(nginx.logLine("/echo"), "GET /echo cookie=- auth=- length=-");
}
