/*
 * Sends requests through a real proxy process to a local nginx and checks the body, the proxy's
 * refusals and the log output. Each test starts the servers first, then makes a stream, sets its
 * proxy options and opens it on an nginx URL. The log test captures records from before the
 * opening until the body is read, then searches them for the credentials it used.
 */
#include "corvane/http/download_stream.h"

#include "../support/LogCapture.h"
#include "HttpTestServers.h"
#include "TransportTestSupport.h"
#include "corvane/http/error_categories.h"
#include "corvane/utils.h"

using namespace corvane_test;

namespace {

// Sets no proxy.type, so the stream uses its default kind, which sends plain http requests to the
// proxy with the full URL.
void useProxy(DownloadStream& stream, const Tinyproxy& proxy, const std::string& password) {
    stream.setOption("proxy", true);
    stream.setOption("proxy.address", std::string("127.0.0.1"));
    stream.setOption("proxy.port", std::to_string(proxy.port()));
    stream.setOption("proxy.user", std::string("user"));
    stream.setOption("proxy.password", password);
}

}  // namespace

TEST(TransportProxy, PlainProxyWithBasicAuthorization) {
    Nginx nginx;
    writeFile(nginx.file("small.bin"), patternBytes(3000));
    Tinyproxy proxy("user", "pass-word");
    Transport transport;

    const auto stream = transport.make();
    useProxy(*stream, proxy, "pass-word");
    ASSERT_FALSE(transport.open(stream, nginx.url("/small.bin")));
    std::string body;
    transport.readAll(stream, &body);
    EXPECT_EQ(body, patternBytes(3000));
    // The body alone wouldn't show that the proxy was used, since nginx gives the same bytes to a
    // direct request.
    EXPECT_NE(proxy.log().find("GET " + nginx.url("/small.bin")), std::string::npos) << proxy.log();

    // This proxy answers a wrong password with 401 and missing credentials
    // with 407; either way the opening ends with the proxy's status.
    const auto wrong = transport.make();
    useProxy(*wrong, proxy, "wrong");
    EXPECT_EQ(transport.open(wrong, nginx.url("/small.bin")),
              boost::system::error_code(401, corvane::http::detail::httpCategory()));
    const auto without = transport.make();
    without->setOption("proxy", true);
    without->setOption("proxy.address", std::string("127.0.0.1"));
    without->setOption("proxy.port", std::to_string(proxy.port()));
    EXPECT_EQ(transport.open(without, nginx.url("/small.bin")),
              boost::system::error_code(407, corvane::http::detail::httpCategory()));
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}

TEST(TransportProxy, TraceLogsHoldNoCredentials) {
    Nginx nginx(
        "    location = /session { add_header Set-Cookie \"sid=cookie-value-77\"; "
        "return 200 'ok'; }\n"
        "    location = /r/session { return 302 /session; }\n");
    Tinyproxy proxy("user", "pass-word");
    Transport transport;
    LogCapture capture;

    const auto stream = transport.make();
    useProxy(*stream, proxy, "pass-word");
    // Following the redirect makes the stream send its fields twice and receive the cookie from
    // /session, so both directions pass through the log.
    stream->setOption("max_redirects", 2);
    stream->addHeader("Cookie", "request-cookie-55");
    stream->addHeader("Authorization", "Bearer token-value-33");
    stream->addHeader("x-csrftoken", "csrf-value-44");
    ASSERT_FALSE(transport.open(stream, nginx.url("/r/session")));
    transport.readAll(stream);

    // The Base64 form is listed next to the password because that is what the Proxy-Authorization
    // field carries, and it can be turned back into the password.
    const std::string secrets[] = {"pass-word",       corvane::base64_encode("user:pass-word"),
                                   "cookie-value-77", "request-cookie-55",
                                   "token-value-33",  "csrf-value-44"};
    // Guards against an empty pass: if no request were dumped at all, the search below would find
    // nothing and succeed.
    bool dumped = false;
    for (const auto& record : capture.records()) {
        if (record.message.rfind("emitting request:", 0) == 0) dumped = true;
        for (const auto& secret : secrets)
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
    EXPECT_TRUE(dumped);
}
