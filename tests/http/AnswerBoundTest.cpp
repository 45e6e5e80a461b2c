// A request's own bound on its answer, and a file's: the read stops there,
// whichever way the body comes, and a Content-Length above it is refused
// before the body.
// Coded bytes count too, so that data decoding to nothing is bounded alike.
#include "../support/BoundedRun.h"
#include "../support/HostilePeer.h"
#include "../support/ScratchFolder.h"
#include "DownloadTestSupport.h"
#include "RequestTestSupport.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_request.h"
#include "corvane/http/request_perform.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <string>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpRequest;
using corvane::http::HttpRequestPerformImpl;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

const std::uint64_t bound = 1u << 20;

typedef std::chrono::steady_clock Clock;

HttpSimpleResponse fetch(HttpApplicationContext& context, const std::string& url,
                         std::uint64_t limit, Clock::time_point* done = nullptr, int method = 2) {
    HttpSimpleRequest request;
    request.url = url;
    request.maxContentSize = limit;
    request.method = method;
    ResponseSlot slot;
    Clock::time_point ended;
    const auto performer = HttpRequestPerformImpl::create(context, {}, false);
    performer->perform(request, [&slot, &ended](HttpSimpleResponse&& r) {
        ended = Clock::now();
        slot.set(std::move(r));
    });
    EXPECT_TRUE(slot.wait()) << url;
    if (done) *done = ended;
    return slot.count() ? slot.at(0) : HttpSimpleResponse();
}

TEST(AnswerBound, TheReadStopsAtTheRequestsBound) {
    HostilePeer peer;
    HttpApplicationContext context({});
    const std::string over = std::to_string(4 * bound);
    struct Case {
        const char* what;
        std::string target;
        std::uint64_t limit;
        bool refused;
    };
    const Case cases[] = {
        {"Content-Length above the bound", "/cut?length=" + over + "&send=" + over, bound, true},
        // One byte a minute: only a refusal at the head ends this one.
        {"Content-Length above the bound, body dripping", "/drip?every=60000&length=" + over, bound,
         true},
        {"chunked without end", "/endless", bound, true},
        {"gzip inflating past the bound", "/bomb?size=" + over, bound, true},
        {"ended by the close", "/close-delimited?send=" + over, bound, true},
        {"no bound of its own: the settings' bound", "/cut?length=" + over + "&send=" + over, 0,
         false},
        {"within the bound", "/bomb?size=" + std::to_string(bound), bound, false},
    };
    corvane_test::ScratchFolder folder("answer-bound-files");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpSimpleResponse response = fetch(context, peer.url(c.target), c.limit);
        if (c.refused) {
            EXPECT_EQ(response.error, corvane::http::error::make_error_code(
                                          corvane::http::error::content_too_large));
            EXPECT_LE(response.content.size(), bound);
        } else {
            EXPECT_FALSE(response.error) << response.error.message();
            EXPECT_EQ(response.content.size(), c.limit ? bound : 4 * bound);
        }
        if (!c.limit) continue;
        // A file bounded alike, through the single and the multi-part
        // downloader: what passes its bound leaves no file.
        const std::string path = folder.file("answer.bin");
        const boost::system::error_code ended =
            downloadToFile(context, peer.url(c.target), path, c.limit);
        EXPECT_EQ(ended, c.refused ? corvane::http::error::make_error_code(
                                         corvane::http::error::content_too_large)
                                   : boost::system::error_code(boost::asio::error::eof))
            << ended.message();
        EXPECT_EQ(boost::filesystem::exists(path), !c.refused);
        boost::filesystem::remove(path);
        MultiRun run = startMulti(context, peer.url(c.target),
                                  corvane::http::createFileStreamLazy(path, 0, c.limit), 0,
                                  corvane::http::unboundedRange);
        ASSERT_TRUE(run.status->waitEnd());
        run.downloader.reset();
        EXPECT_EQ(run.status->codes().back(), c.refused ? 3 : 2);
        EXPECT_EQ(boost::filesystem::exists(path), !c.refused);
        boost::filesystem::remove(path);
    }
}

// Gzip members that decode to nothing, sent for ever at full speed: a
// declared length above the bound is refused before the body, and a body
// without one ends soon after its coded bytes pass the bound, through the
// request performer with the request's bound, through the synchronous
// request with the settings' bound and through a download into a file with
// the file's bound, which leaves no file.
TEST(AnswerBound, DataDecodingToNothingEndsSoonAfterTheBound) {
    HostilePeer peer;
    HttpApplicationContext context({});
    context.connectionSettings()->maxContentSize = bound;
    const auto tooLarge =
        corvane::http::error::make_error_code(corvane::http::error::content_too_large);
    const std::string mark = "&mark=" + std::to_string(bound);
    const struct {
        const char* what;
        std::string target;
        bool announced;
    } cases[] = {
        {"Content-Length of 10 GB", "/empty-gzip?framing=length", true},
        {"chunked", "/empty-gzip?framing=chunked" + mark, false},
        {"close-delimited", "/empty-gzip?framing=close" + mark, false},
    };
    corvane_test::ScratchFolder folder("answer-bound");
    enum Path { performer, synchronous, file };
    const char* const pathNames[] = {", performer", ", synchronous", ", file"};
    for (const auto& c : cases) {
        for (const Path path : {performer, synchronous, file}) {
            SCOPED_TRACE(std::string(c.what) + pathNames[path]);
            HttpSimpleResponse response;
            Clock::time_point done;
            if (path == performer) {
                response = fetch(context, peer.url(c.target), bound, &done);
            } else if (path == synchronous) {
                HttpRequest request = HttpRequest::fromContext(context);
                run_bounded([&] { request.get(peer.url(c.target), false); });
                done = Clock::now();
                response = request.takeResponse();
            } else {
                const std::string output = folder.file("nothing.bin");
                response.error = downloadToFile(context, peer.url(c.target), output, bound);
                done = Clock::now();
                EXPECT_FALSE(boost::filesystem::exists(output));
            }
            EXPECT_EQ(response.error, tooLarge) << response.error.message();
            EXPECT_EQ(response.content, "");
            if (c.announced) continue;
            Clock::time_point passed;
            ASSERT_TRUE(peer.markPassed(&passed));
            // Far below the run's own bound, which a read that goes on
            // until the peer stops would reach.
            EXPECT_LT(done - passed, std::chrono::seconds(15));
        }
    }
}

// The Content-Length of an answer to HEAD tells of a body that never comes:
// it is no reason to refuse the answer.
TEST(AnswerBound, HeadAnswersAboveTheBoundAreKept) {
    HostilePeer peer;
    HttpApplicationContext context({});
    context.connectionSettings()->maxContentSize = bound;
    const std::string url = peer.url("/cut?send=0&length=" + std::to_string(4 * bound));
    const HttpSimpleResponse response = fetch(context, url, bound, nullptr, 3);
    EXPECT_FALSE(response.error) << response.error.message();
    HttpRequest request = HttpRequest::fromContext(context);
    run_bounded([&] { EXPECT_TRUE(request.get(url, true)) << request.error().message(); });
}

}  // namespace
