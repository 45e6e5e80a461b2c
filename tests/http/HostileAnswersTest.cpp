// What the request paths do with a server that cannot be trusted: a body
// cut short (in clear and over TLS), a gzip bomb, an endless body, a
// redirect loop and a drip. Each case runs through the synchronous request,
// the request pool and the file downloader, and must end with its error (or
// its bytes) in bounded time and bounded memory; a download into a file
// ends at the bound of its file and leaves no file.
#include "../support/BoundedRun.h"
#include "../support/HostilePeer.h"
#include "../support/ResidentPeak.h"
#include "../support/ScratchFolder.h"
#include "DownloadTestSupport.h"
#include "RequestTestSupport.h"
#include "TlsProxyServers.h"
#include "corvane/http/downloader_multi.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_request.h"
#include "corvane/http/requests_pool.h"

#include <gtest/gtest.h>
#include <boost/beast/http/error.hpp>
#include <boost/filesystem.hpp>

#include <chrono>
#include <iostream>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpRequest;
using corvane::http::HttpRequestsPool;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

typedef boost::system::error_code ErrorCode;

const std::uint64_t MiB = 1024 * 1024;

const std::uint64_t bombSize = 256 * MiB;
// Well above what a bounded request costs (sanitizers keep freed memory a
// while), well below what the bomb or the endless body costs unbounded.
const std::uint64_t residentBound = 128 * MiB;
const std::uint64_t contentLimit = 4 * MiB;

struct HostileAnswer {
    const char* name;
    bool tls;
    std::string target;
    ErrorCode error;      // of the in-memory requests
    std::string content;  // what they keep; at most the limit for a body too large
    int fileStatus;       // the file downloader's last code; 0: not run
    std::string file;     // what the file holds
};

std::vector<HostileAnswer> cases() {
    const ErrorCode partial = boost::beast::http::error::partial_message;
    const ErrorCode tooLarge = corvane::http::error::content_too_large;
    const ErrorCode tooMany = corvane::http::error::too_many_redirects;
    const ErrorCode timedOut(ETIMEDOUT, boost::system::system_category());
    const std::string cut = HostilePeer::bodyBytes(5000);
    std::vector<HostileAnswer> all;
    for (bool tls : {false, true}) {
        all.push_back({"cut header", tls, "/cut-head", partial, "", 3, ""});
        all.push_back({"cut", tls, "/cut?length=100000&send=5000", partial, cut, 3, cut});
        all.push_back({"cut chunked", tls, "/cut-chunked?send=5000", partial, cut, 3, cut});
        all.push_back({"close-delimited", tls, "/close-delimited?send=5000", {}, cut, 2, cut});
    }
    all.push_back(
        {"bomb", false, "/bomb?size=" + std::to_string(bombSize), tooLarge, "", 2, std::string()});
    all.push_back({"endless", true, "/endless", tooLarge, "", 0, ""});
    all.push_back({"loop", false, "/loop", tooMany, "", 3, ""});
    all.push_back({"drip", false, "/drip?every=20", timedOut, "", 3, ""});
    return all;
}

class HostileAnswers : public ::testing::Test {
protected:
    HostileAnswers() {
        const auto settings = context.connectionSettings();
        // The peer compresses the 256 MiB bomb before it answers the first
        // request for it, which takes a while under sanitizers and load.
        settings->openTimeout = 60000;
        // The drip's 50 bytes a second stay below 1 KiB in a window.
        settings->readTimeout = 1000;
        settings->maxContentSize = contentLimit;
    }

    HostilePeer& peer(bool tls) { return tls ? tlsPeer : plainPeer; }

    HttpApplicationContext context{{}};
    HostilePeer plainPeer;
    HostilePeer tlsPeer{
        HostilePeer::Tls{TestPki::get().cert("localhost"), TestPki::get().key("localhost")}};
    ScratchFolder folder{"hostile"};
};

// Compared without printing: a body too large would flood the report.
void expectKept(const HostileAnswer& c, const std::string& content) {
    if (c.error == corvane::http::error::content_too_large)
        EXPECT_LE(content.size(), contentLimit);
    else
        EXPECT_TRUE(content == c.content) << content.size() << " bytes kept";
}

std::string describe(const HostileAnswer& c) {
    return std::string(c.name) + (c.tls ? " over TLS" : " in clear");
}

// A generous bound: every case ends within a few seconds.
const auto bound = std::chrono::seconds(60);

}  // namespace

TEST_F(HostileAnswers, SynchronousRequestEndsWithTheBoundsError) {
    for (const HostileAnswer& c : cases()) {
        SCOPED_TRACE(describe(c));
        HttpRequest request = HttpRequest::fromContext(context);
        ResidentPeak peak;
        bool ok = true;
        run_bounded([&] { ok = request.get(peer(c.tls).url(c.target), false); }, bound);
        EXPECT_EQ(ok, !c.error);
        EXPECT_EQ(request.error(), c.error) << request.error().message();
        expectKept(c, request.content());
        EXPECT_LT(peak.growth(), residentBound);
    }
}

TEST_F(HostileAnswers, PoolAnswersWithTheBoundsError) {
    HttpRequestsPool pool(context, 4);
    for (const HostileAnswer& c : cases()) {
        SCOPED_TRACE(describe(c));
        auto answered = std::make_shared<std::promise<HttpSimpleResponse>>();
        ResidentPeak peak;
        pool.performRequest(
            requestOf(peer(c.tls).url(c.target)), true,
            [answered](const HttpSimpleResponse& response) { answered->set_value(response); });
        auto future = answered->get_future();
        ASSERT_EQ(future.wait_for(bound), std::future_status::ready);
        const HttpSimpleResponse response = future.get();
        // A failed opening (a cut header, the redirect loop) comes as the
        // head's error; the body's own error follows it.
        const ErrorCode head = response.httpError.value_or(ErrorCode());
        const ErrorCode error = head ? head : response.error;
        EXPECT_EQ(error, c.error) << error.message();
        expectKept(c, response.content);
        EXPECT_LT(peak.growth(), residentBound);
    }
}

TEST_F(HostileAnswers, FileDownloaderKeepsWhatCameAndEnds) {
    for (const HostileAnswer& c : cases()) {
        if (!c.fileStatus) continue;  // an endless body streams to disk
        SCOPED_TRACE(describe(c));
        const std::string path = folder.file(std::string(c.name) + (c.tls ? "-tls" : ""));
        ResidentPeak peak;
        MultiRun run = startMulti(context, peer(c.tls).url(c.target),
                                  corvane::http::createFileStreamLazy(path, 0), 0,
                                  corvane::http::unboundedRange);
        ASSERT_TRUE(run.status->waitEnd(60));
        run.downloader.reset();
        EXPECT_EQ(run.status->codes().back(), c.fileStatus);
        if (c.file.empty() && c.fileStatus == 2) {
            EXPECT_EQ(boost::filesystem::file_size(path), bombSize);
        } else if (!c.file.empty()) {
            EXPECT_EQ(readFile(path), c.file);
        }
        EXPECT_LT(peak.growth(), residentBound);
    }
}

TEST_F(HostileAnswers, RedirectLoopStopsAfterTwentyAndALowerLimitHolds) {
    for (std::uint64_t limit : {20u, 3u}) {
        context.connectionSettings()->maxRedirects = limit;
        HostilePeer loop;
        HttpRequest request = HttpRequest::fromContext(context);
        run_bounded([&] { request.get(loop.url("/loop"), false); }, bound);
        EXPECT_EQ(request.error(), corvane::http::error::too_many_redirects);
        EXPECT_EQ(request.error().message(), "too many redirects");
        EXPECT_EQ(loop.requests().size(), limit + 1);
    }
}

TEST_F(HostileAnswers, SlowBodyThatMovesEnoughOutlivesItsReadWindow) {
    // About 400 bytes a second for five windows: never a full read buffer
    // within one window, yet above the floor in each, even when a loaded
    // machine slows the peer's drip several times over.
    context.connectionSettings()->lowSpeedBytes = 16;
    HttpRequest request = HttpRequest::fromContext(context);
    run_bounded([&] { request.get(plainPeer.url("/drip?every=2&length=2000"), false); }, bound);
    EXPECT_FALSE(request.error()) << request.error().message();
    EXPECT_EQ(request.content(), HostilePeer::bodyBytes(2000));

    // The same drip under a floor it does not reach ends in its first
    // windows, long before the 40 s or more the whole body takes.
    context.connectionSettings()->lowSpeedBytes = 4096;
    const auto started = std::chrono::steady_clock::now();
    run_bounded([&] { request.get(plainPeer.url("/drip?every=2&length=20000"), false); }, bound);
    EXPECT_EQ(request.error(), ErrorCode(ETIMEDOUT, boost::system::system_category()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

// Nested codings beyond a handful are refused before any decoding, however
// many a server lists; up to the bound they decode. Each request path ends
// with the same clean error, and the process goes on.
TEST_F(HostileAnswers, NestedCodingsBeyondTheBoundAreRefused) {
    const std::string body = HostilePeer::bodyBytes(3000);
    const ErrorCode refused(ENOPROTOOPT, boost::system::system_category());
    const struct {
        std::size_t layers;
        ErrorCode error;
    } cases[] = {{5, {}}, {6, refused}, {2000, refused}};
    HttpRequestsPool pool(context, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.layers) + " codings");
        HostilePeer::Answer answer;
        answer.body = body;
        std::string codings;
        for (std::size_t i = 0; i < c.layers; ++i) {
            answer.body = gzipped(answer.body);
            codings += i == 0 ? "gzip" : ", gzip";
        }
        answer.headers.emplace_back("Content-Encoding", codings);
        plainPeer.answer("/nested", answer);

        HttpRequest request = HttpRequest::fromContext(context);
        run_bounded([&] { request.get(plainPeer.url("/nested"), false); }, bound);
        EXPECT_EQ(request.error(), c.error) << request.error().message();
        EXPECT_EQ(request.content() == body, !c.error);

        ResponseSlot slot;
        pool.performRequest(requestOf(plainPeer.url("/nested")), true,
                            [&slot](const HttpSimpleResponse& response) { slot.set(response); });
        ASSERT_TRUE(slot.wait());
        EXPECT_EQ(slot.at(0).error, c.error) << slot.at(0).error.message();
        EXPECT_EQ(slot.at(0).content == body, !c.error);
    }
}

// A response header is read up to the documented limit of 32 KiB, however
// its bytes are spread over fields; beyond it the limit's own error ends
// the exchange.
TEST_F(HostileAnswers, ResponseHeadersUpToTheLimitAreRead) {
    const ErrorCode tooLong = boost::beast::http::error::header_limit;
    const struct {
        const char* name;
        std::size_t fields;
        std::size_t fieldSize;
        ErrorCode error;
    } cases[] = {
        {"one line of 20 KB", 1, 20000, {}},          {"ten fields of 2 KB", 10, 2000, {}},
        {"one line of 32000 bytes", 1, 32000, {}},    {"one line of 40 KB", 1, 40000, tooLong},
        {"twenty fields of 2 KB", 20, 2000, tooLong},
    };
    const std::string body = HostilePeer::bodyBytes(50000);
    for (bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (tls ? " over TLS" : " in clear"));
            HostilePeer::Answer answer;
            answer.body = body;
            for (std::size_t i = 0; i < c.fields; ++i)
                answer.headers.emplace_back("X-Filler-" + std::to_string(i),
                                            std::string(c.fieldSize, 'h'));
            peer(tls).answer("/long-head", answer);
            HttpRequest request = HttpRequest::fromContext(context);
            run_bounded([&] { request.get(peer(tls).url("/long-head"), false); }, bound);
            EXPECT_EQ(request.error(), c.error) << request.error().message();
            if (!c.error) {
                EXPECT_TRUE(request.content() == body) << request.content().size() << " bytes";
            }
        }
    }
}

// gzip of gzip of 1 GiB of zeros (2.6 KB), its codings listed on one line or
// on two: the in-memory request ends at its bound, and a download into a
// file ends at the file's bound, through the single and the multi-part
// downloader, and leaves no file.
TEST_F(HostileAnswers, ABombCodedTwiceEndsAtTheBoundAndLeavesNoFile) {
    const ErrorCode tooLarge = corvane::http::error::content_too_large;
    const std::uint64_t fileBound = 64 * MiB;
    HostilePeer::Answer answer;
    answer.body = HostilePeer::zeroBomb(1024 * MiB, 2);
    for (const bool twoLines : {false, true}) {
        SCOPED_TRACE(twoLines ? "two lines" : "one line");
        answer.headers.clear();
        if (twoLines) {
            answer.headers.emplace_back("Content-Encoding", "gzip");
            answer.headers.emplace_back("Content-Encoding", "gzip");
        } else {
            answer.headers.emplace_back("Content-Encoding", "gzip, gzip");
        }
        plainPeer.answer("/bomb-twice", answer);
        const std::string url = plainPeer.url("/bomb-twice");
        ResidentPeak peak;

        HttpRequest request = HttpRequest::fromContext(context);
        run_bounded([&] { request.get(url, false); }, bound);
        EXPECT_EQ(request.error(), tooLarge) << request.error().message();
        EXPECT_LE(request.content().size(), contentLimit);

        const std::string path = folder.file("bomb-twice");
        const auto started = std::chrono::steady_clock::now();
        const ErrorCode ended = downloadToFile(context, url, path, fileBound);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(ended, tooLarge) << ended.message();
        EXPECT_FALSE(boost::filesystem::exists(path));
        std::cout << "a " << answer.body.size() << "-byte bomb into a file of at most " << fileBound
                  << " bytes ended after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

        MultiRun run =
            startMulti(context, url, corvane::http::createFileStreamLazy(path, 0, fileBound), 0,
                       corvane::http::unboundedRange);
        ASSERT_TRUE(run.status->waitEnd(60));
        run.downloader.reset();
        EXPECT_EQ(run.status->codes().back(), 3);
        EXPECT_FALSE(boost::filesystem::exists(path));
        EXPECT_LT(peak.growth(), residentBound);
    }
}
