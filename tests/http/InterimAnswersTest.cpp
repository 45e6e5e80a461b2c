// Interim answers (1xx but 101) that a server sends before its final
// answer, asked for or not: every request path passes over them and reads
// the final answer whole; a stream of them is bounded.
#include "../support/HostilePeer.h"
#include "../support/ScratchFolder.h"
#include "DownloadTestSupport.h"
#include "RequestTestSupport.h"
#include "TlsProxyServers.h"
#include "corvane/http/downloader.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_request.h"
#include "corvane/http/requests_pool.h"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/make_shared.hpp>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpDownloaderImpl;
using corvane::http::HttpRequest;
using corvane::http::HttpRequestsPool;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

// The code relies on error_code converting to bool: a default-constructed one means success.
typedef boost::system::error_code ErrorCode;
typedef HttpDownloaderEvent E;

// The name serves twice, in the trace text and in the request path, so two cases may share one
// only if they differ in tls or send the same bytes.
struct Interim {
    const char* name;
    bool tls;
    std::string bytes;  // what comes before the final answer
};

std::vector<Interim> cases() {
    const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
    return {
        {"100", false, "HTTP/1.1 100 Continue\r\n\r\n"},
        {"102", false, "HTTP/1.1 102 Processing\r\n\r\n"},
        {"103", false, hints},
        {"103", true, hints},
        {"100 then 103", false, "HTTP/1.1 100 Continue\r\n\r\n" + hints},
    };
}

std::string describe(const Interim& c) {
    return std::string(c.name) + (c.tls ? " over TLS" : " in clear");
}

class InterimAnswers : public ::testing::Test {
protected:
    InterimAnswers() {
        // Both peers get every case, so url() can choose the peer by tls alone. The two "103"
        // cases set the same path twice on each peer, with the same bytes, so it does not matter
        // which setting counts.
        for (HostilePeer* peer : {&plain, &tls})
            for (const Interim& c : cases()) {
                HostilePeer::Answer answer;
                answer.body = body;
                answer.interim = c.bytes;
                peer->answer(path(c), answer);
            }
    }

    // A space would end the target in an HTTP request line, so "100 then 103" becomes
    // "/interim-100-then-103". The constructor and url() must both take the path from here, or the
    // peer would not know the address asked for.
    static std::string path(const Interim& c) {
        std::string path = std::string("/interim-") + c.name;
        for (char& byte : path)
            if (byte == ' ') byte = '-';
        return path;
    }
    std::string url(const Interim& c) { return (c.tls ? tls : plain).url(path(c)); }

    // Larger than one read: the final header and the body's first bytes
    // arrive with the interim answer.
    const std::string body = HostilePeer::bodyBytes(70000);
    HttpApplicationContext context{{}};
    HostilePeer plain;
    // The certificate is made out to "localhost".
    HostilePeer tls{
        HostilePeer::Tls{TestPki::get().cert("localhost"), TestPki::get().key("localhost")}};
    ScratchFolder folder{"interim"};
};

}  // namespace

TEST_F(InterimAnswers, SynchronousRequestReadsTheFinalAnswer) {
    for (const Interim& c : cases()) {
        SCOPED_TRACE(describe(c));
        HttpRequest request = HttpRequest::fromContext(context);
        EXPECT_TRUE(request.get(url(c), false)) << request.error().message();
        // Comparing inside EXPECT_TRUE keeps a failure from printing 70000 bytes; the size alone
        // tells a cut body from a wrong one.
        EXPECT_TRUE(request.content() == body) << request.content().size() << " bytes";
    }
}

TEST_F(InterimAnswers, PoolReadsTheFinalAnswer) {
    // One pool serves all the cases in turn, so a case also runs after the exchanges before it, in
    // clear and then over TLS.
    HttpRequestsPool pool(context, 4);
    for (const Interim& c : cases()) {
        SCOPED_TRACE(describe(c));
        ResponseSlot slot;
        pool.performRequest(requestOf(url(c)), true,
                            [&slot](const HttpSimpleResponse& response) { slot.set(response); });
        ASSERT_TRUE(slot.wait());
        const HttpSimpleResponse response = slot.at(0);
        // The HTTP error is optional; an absent one counts as success here, as does a present one
        // that holds no error.
        EXPECT_FALSE(response.httpError.value_or(ErrorCode()));
        EXPECT_FALSE(response.error) << response.error.message();
        EXPECT_TRUE(response.content == body) << response.content.size() << " bytes";
    }
}

TEST_F(InterimAnswers, FileDownloadWritesTheFinalBody) {
    for (const Interim& c : cases()) {
        SCOPED_TRACE(describe(c));
        // The path loses its leading slash to become a file name. The suffix keeps the two "103"
        // cases in separate files, "interim-103" and "interim-103-tls", so neither can pass on the
        // body the other wrote.
        const std::string file = folder.file(path(c).substr(1) + (c.tls ? "-tls" : ""));
        auto recorder = EventRecorder::create();
        auto downloader = boost::make_shared<HttpDownloaderImpl>(
            context.ioContext(), context.connectionSettings(), url(c),
            boost::make_shared<corvane::FileStream>(file, 0), recorder->callback(), nullptr);
        downloader->Start();
        ASSERT_TRUE(recorder->waitFinished());
        // The test holds the file stream only through the downloader, so this gives up its hold on
        // the file before the file is read.
        downloader.reset();
        // A finished download reports eof as its normal end. The whole list is compared, so an
        // extra Open raised for an interim answer would fail the test.
        const std::vector<EventRecorder::Record> expected = {{E::Open, {}},
                                                             {E::Finish, boost::asio::error::eof}};
        EXPECT_EQ(recorder->records(), expected);
        EXPECT_TRUE(readFile(file) == body) << readFile(file).size() << " bytes";
    }
}

TEST_F(InterimAnswers, EndlessInterimAnswersAndSwitchingProtocolsAreRefused) {
    struct Bound {
        const char* name;
        std::string interim;
        ErrorCode error;
    };
    const std::string hint = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n";
    std::string manyShort;
    // Nine answers of 25 bytes make only 225 bytes, so it is their number that is refused here and
    // not their size.
    for (int i = 0; i < 9; ++i) manyShort += "HTTP/1.1 100 Continue\r\n\r\n";
    // Eight answers, under the count, that fill the header limit together.
    std::string fewLong;
    // Each answer has 4238 bytes, 33904 for the eight. The row "eight" sends the same number of
    // short ones and passes, which leaves the size as the cause of the refusal.
    for (int i = 0; i < 8; ++i)
        fewLong += "HTTP/1.1 103 Early Hints\r\nLink: <" + std::string(4200, 'x') + ">\r\n\r\n";
    const ErrorCode limit = boost::beast::http::error::header_limit;
    // A 101 is not passed over like the other 1xx answers: it ends the request and is reported as
    // an HTTP status error with its own number.
    const std::vector<Bound> bounds = {
        {"eight", std::string(), ErrorCode()},
        {"nine", manyShort, limit},
        {"long", fewLong, limit},
        {"101", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n",
         ErrorCode(101, corvane::http::detail::httpCategory())},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.name);
        HostilePeer::Answer answer;
        answer.body = body;
        answer.interim = b.interim;
        // An empty text marks the one row that must succeed; it gets eight short hints, the
        // largest number accepted.
        if (answer.interim.empty())
            for (int i = 0; i < 8; ++i) answer.interim += hint;
        // Every round uses the same path, so its answer has to be set before the request goes out.
        plain.answer("/bound", answer);
        HttpRequest request = HttpRequest::fromContext(context);
        EXPECT_EQ(request.get(plain.url("/bound"), false), !b.error);
        EXPECT_EQ(request.error(), b.error) << request.error().message();
        if (!b.error) {
            EXPECT_TRUE(request.content() == body);
        }
    }
}
