// Coded answers served by a peer in each framing (Content-Length, chunks,
// ended by the close) decode to the bytes zlib coded, raw deflate above all:
// its last input byte may go in while zlib still holds output. A coding
// really cut short fails with an error naming it.
#include "../support/BoundedRun.h"
#include "../support/HostilePeer.h"
#include "DownloadTestSupport.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/http_request.h"

#include <gtest/gtest.h>

#include <string>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpRequest;
using namespace corvane_test;

namespace {

typedef boost::system::error_code ErrorCode;
typedef HostilePeer::Framing Framing;

const char* name(Framing framing) {
    switch (framing) {
        case Framing::length:
            return "Content-Length";
        case Framing::chunked:
            return "chunked";
        case Framing::close:
            return "close-delimited";
    }
    return "";
}

}  // namespace

TEST(CodedAnswers, RawDeflateDecodesWholeInEveryFraming) {
    using namespace corvane::http::error;
    // 4,126 bytes from 21 bytes of raw deflate.
    const std::string run(4126, 'a');
    const std::string mixed = run + HostilePeer::bodyBytes(70000) + run;
    const std::string raw = rawDeflated(run);
    const std::string gzip = gzipped(run);
    const struct {
        const char* what;
        const char* coding;
        std::string encoded;
        std::string body;  // when it decodes
        ErrorCode error;
    } cases[] = {
        {"raw deflate", "deflate", raw, run, {}},
        {"zlib deflate", "deflate", deflated(run), run, {}},
        {"raw deflate of a longer body", "deflate", rawDeflated(mixed), mixed, {}},
        {"raw deflate inside gzip", "deflate, gzip", gzipped(raw), run, {}},
        {"gzip inside raw deflate", "gzip, deflate", rawDeflated(gzip), run, {}},
        {"raw deflate twice", "deflate, deflate", rawDeflated(rawDeflated(mixed)), mixed, {}},
        {"raw deflate cut", "deflate", raw.substr(0, raw.size() - 1), "", deflate_cut},
        {"raw deflate cut inside gzip", "deflate, gzip", gzipped(raw.substr(0, raw.size() - 1)), "",
         deflate_cut},
        {"gzip cut inside raw deflate", "gzip, deflate", rawDeflated(gzip.substr(0, 12)), "",
         gzip_cut},
    };
    HostilePeer peer;
    HttpApplicationContext context({});
    for (const auto& c : cases) {
        for (const Framing framing : {Framing::length, Framing::chunked, Framing::close}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name(framing));
            HostilePeer::Answer answer;
            answer.headers.emplace_back("Content-Encoding", c.coding);
            answer.body = c.encoded;
            answer.framing = framing;
            answer.piece = 7;
            peer.answer("/coded", answer);
            HttpRequest request = HttpRequest::fromContext(context);
            run_bounded([&] { request.get(peer.url("/coded"), false); });
            EXPECT_EQ(request.error(), c.error) << request.error().message();
            if (!c.error) {
                EXPECT_TRUE(request.content() == c.body)
                    << request.content().size() << " of " << c.body.size() << " bytes";
            }
        }
    }
}
