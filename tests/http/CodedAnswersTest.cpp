// Coded answers served by a peer in each framing (Content-Length, chunks,
// ended by the close) decode to the bytes zlib coded, raw deflate above all:
// its last input byte may go in while zlib still holds output. A coding
// really cut short fails with an error naming it.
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

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpRequest;
using corvane::http::HttpRequestPerformImpl;
using namespace corvane_test;

namespace {

typedef boost::system::error_code ErrorCode;
typedef HostilePeer::Framing Framing;
typedef std::vector<std::pair<std::string, std::string>> Headers;

// A line of the field `field` for each value, in order.
Headers fieldLines(const char* field, std::initializer_list<const char*> values) {
    // A vector of pairs keeps order and repeated names, which the cases rest on: the values "gzip"
    // and "br" become two separate lines of the same field, not one joined value.
    Headers headers;
    for (const char* value : values) headers.emplace_back(field, value);
    return headers;
}

// The switch has no default, so a compiler that checks enumerations can point out a framing added
// without a label. The last return only serves a value outside the enumeration.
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
    // A body of 4,126 + 70,000 + 4,126 = 78,252 bytes: the run that compresses to almost nothing
    // stands at both ends, so the end of the coded input again stands for much output.
    const std::string mixed = run + HostilePeer::bodyBytes(70000) + run;
    const std::string raw = rawDeflated(run);
    const std::string gzip = gzipped(run);
    const struct {
        const char* what;
        // Codings are listed in the order they were applied, so "deflate, gzip" goes with
        // gzipped(raw): the client takes off gzip first and deflate second.
        const char* coding;
        // In the nested cut cases only the inner coding is short and the outer one is complete, so
        // the error must name the inner one. The gzip cut keeps 12 bytes: the fixed ten-byte
        // header and two more, too few for a whole stream.
        std::string encoded;
        std::string body;  // when it decodes
        // An empty initializer gives the code of success, which marks the cases that must decode.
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
        // Nine cases in three framings make 27 requests. The end of the body is learnt differently
        // in each framing, and none of them may change the decoded bytes or the error.
        for (const Framing framing : {Framing::length, Framing::chunked, Framing::close}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name(framing));
            HostilePeer::Answer answer;
            answer.headers.emplace_back("Content-Encoding", c.coding);
            answer.body = c.encoded;
            answer.framing = framing;
            answer.piece = 7;
            // The same path serves every round, so the answer has to be set before the request is
            // made.
            peer.answer("/coded", answer);
            HttpRequest request = HttpRequest::fromContext(context);
            // The time limit turns a decoder that waits for more input forever into a failure of
            // this case instead of a hanging test run.
            run_bounded([&] { request.get(peer.url("/coded"), false); });
            // Error codes are equal only when both value and category match, so an equal number
            // from another category does not pass.
            EXPECT_EQ(request.error(), c.error) << request.error().message();
            if (!c.error) {
                // Comparing inside EXPECT_TRUE keeps up to 78,252 bytes out of the failure
                // message, which gives the two sizes instead.
                EXPECT_TRUE(request.content() == c.body)
                    << request.content().size() << " of " << c.body.size() << " bytes";
            }
        }
    }
}

// Every coding of an answer is undone, or the answer fails: the lines of a
// Content-Encoding field make one list, and a list with an element that is
// no token, or with a coding the client cannot undo, fails with ENOPROTOOPT
// rather than hand coded bytes on as the body. The same through the
// synchronous request, the request performer and a download into a file.
TEST(CodedAnswers, EveryCodingIsUndoneOrTheAnswerFails) {
    const std::string hello = "hello";
    const std::string body = HostilePeer::bodyBytes(30000);
    // The category is part of the comparison: the refusal has to arrive as a system error with
    // this value.
    const ErrorCode refused(ENOPROTOOPT, boost::system::system_category());
    const auto lines = [](std::initializer_list<const char*> values) {
        return fieldLines("Content-Encoding", values);
    };
    const struct {
        const char* what;
        Headers headers;
        // Most refused cases still carry a body that really is coded as a lenient reader would
        // take the field to say, so tolerating the quotes or the semicolon would deliver the plain
        // body and fail the test.
        std::string encoded;
        // Empty stands for a refusal, so this table cannot hold a case that decodes to an empty
        // body.
        std::string body;  // when it decodes
    } cases[] = {
        {"two lines", lines({"gzip", "gzip"}), gzipped(gzipped(hello)), hello},
        {"two lines, names in other cases", lines({"deflate", "GZip"}), gzipped(deflated(body)),
         body},
        {"an empty line and a coding", lines({"", "gzip"}), gzipped(body), body},
        {"a list and a line", lines({"gzip, deflate", "x-gzip"}), gzipped(deflated(gzipped(body))),
         body},
        {"identity on a line of its own", lines({"gzip", "identity"}), gzipped(body), body},
        {"a quoted coding", lines({"\"gzip\""}), gzipped(body), ""},
        {"a semicolon first", lines({";gzip"}), gzipped(body), ""},
        {"a parameter", lines({"gzip;p=1, gzip"}), gzipped(gzipped(body)), ""},
        {"two codings without a comma", lines({"gzip gzip"}), gzipped(gzipped(body)), ""},
        {"an unknown coding", lines({"br"}), body, ""},
        {"an unknown coding on a second line", lines({"gzip", "br"}), gzipped(body), ""},
        {"six codings over three lines", lines({"gzip, gzip", "gzip, gzip", "gzip, gzip"}), body,
         ""},
    };
    HostilePeer peer;
    HttpApplicationContext context({});
    corvane_test::ScratchFolder folder("coded-answers");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ErrorCode error = c.body.empty() ? refused : ErrorCode();
        HostilePeer::Answer answer;
        answer.headers = c.headers;
        answer.body = c.encoded;
        peer.answer("/coded", answer);
        const std::string url = peer.url("/coded");

        HttpRequest request = HttpRequest::fromContext(context);
        run_bounded([&] { request.get(url, false); });
        EXPECT_EQ(request.error(), error) << request.error().message();
        // For a refused case c.body is empty, so this also checks that no coded bytes are left in
        // the content next to the error.
        EXPECT_TRUE(request.content() == c.body) << request.content().size() << " bytes";

        ResponseSlot slot;
        // The pointer from create() is dropped at the end of this statement, so the answer has to
        // come without the caller holding the performer. The callback writes to `slot` by
        // reference, hence the wait before the slot goes out of scope.
        HttpRequestPerformImpl::create(context, {}, false)
            ->perform(requestOf(url),
                      [&slot](corvane::http::HttpSimpleResponse&& r) { slot.set(std::move(r)); });
        // A fatal check, as without an answer there is no element 0 to read below.
        ASSERT_TRUE(slot.wait());
        EXPECT_EQ(slot.at(0).error, error) << slot.at(0).error.message();
        EXPECT_TRUE(slot.at(0).content == c.body) << slot.at(0).content.size() << " bytes";

        const std::string path = folder.file("coded.bin");
        // The path is shared by all cases. A file left by an earlier case that decoded would make
        // the next refused one look as if it had written something.
        boost::filesystem::remove(path);
        const ErrorCode ended = downloadToFile(context, url, path);
        // A download that ran to its end reports eof, not success, so eof is the expected code
        // when the body decodes.
        EXPECT_EQ(ended, c.body.empty() ? refused : ErrorCode(boost::asio::error::eof))
            << ended.message();
        if (c.body.empty())
            EXPECT_FALSE(boost::filesystem::exists(path));
        else
            EXPECT_TRUE(readFile(path) == c.body);
    }
}

namespace {

// Frames `bytes` as a chunked body: size in hexadecimal, data, and a closing chunk of size zero
// without trailers. 2,500 bytes become chunks of 3e8, 3e8 and 1f4; an empty text becomes the
// closing chunk alone. `piece` must be above zero, or the loop would not advance.
std::string chunkFramed(const std::string& bytes, std::size_t piece = 1000) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string part = bytes.substr(at, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        // The data is appended as a std::string, so zero bytes inside coded data do not end it
        // early.
        text += size + part + "\r\n";
    }
    return text + "0\r\n\r\n";
}

}  // namespace

// Transfer codings: the parser takes off a last "chunked"; every coding
// before it (or every coding of a body read to the close) is undone after
// the content codings, or the answer fails with an error naming the
// transfer coding, never a success with coded bytes. The same through the
// synchronous request, the request performer, a download into a file and
// the multi-part downloader; a refused answer leaves no file.
TEST(CodedAnswers, EveryTransferCodingIsUndoneOrTheAnswerFails) {
    using namespace corvane::http::error;
    const std::string body = HostilePeer::bodyBytes(30000);
    const std::string gzip = gzipped(body);
    // Converted once from the enumerator, so that the table and the comparisons all use a plain
    // error code.
    const ErrorCode unsupported = transfer_coding_unsupported;
    const auto te = [](std::initializer_list<const char*> values) {
        return fieldLines("Transfer-Encoding", values);
    };
    const struct {
        const char* what;
        // With a content coding under a transfer coding the sent bytes are deflate around gzip, so
        // the transfer coding has to come off first. Six transfer codings are refused as
        // unsupported, while two content and four transfer codings, six in all, fail with
        // ENOPROTOOPT.
        Headers headers;
        // The case cut short loses nine bytes before framing: the eight-byte gzip trailer and the
        // last byte of the deflate data. Its chunks stay complete, so the error has to come from
        // the decoder and not from the framing.
        std::string sent;  // the body as framed
        ErrorCode error;   // none: the body decodes
    } cases[] = {
        {"gzip, chunked", te({"gzip, chunked"}), chunkFramed(gzip), {}},
        {"deflate, chunked", te({"deflate, chunked"}), chunkFramed(deflated(body)), {}},
        {"raw deflate, chunked", te({"deflate, chunked"}), chunkFramed(rawDeflated(body)), {}},
        {"x-gzip, chunked in other cases", te({"X-GZip, Chunked"}), chunkFramed(gzip), {}},
        {"gzip read to the close", te({"gzip"}), gzip, {}},
        {"gzip and chunked on two lines", te({"gzip", "chunked"}), chunkFramed(gzip), {}},
        {"gzip twice, chunked", te({"gzip", "gzip, chunked"}), chunkFramed(gzipped(gzip)), {}},
        {"identity, chunked", te({"identity, chunked"}), chunkFramed(body), {}},
        {"chunked alone", te({"chunked"}), chunkFramed(body), {}},
        {"a content coding under a transfer coding",
         Headers{{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "deflate, chunked"}},
         chunkFramed(deflated(gzip)),
         {}},
        {"br, chunked", te({"br, chunked"}), chunkFramed(body), unsupported},
        {"br read to the close", te({"br"}), body, unsupported},
        {"chunked twice", te({"chunked, chunked"}), chunkFramed(chunkFramed(body)), unsupported},
        {"chunked before gzip", te({"chunked, gzip"}), gzipped(chunkFramed(body)), unsupported},
        {"a parameter", te({"gzip;q=1, chunked"}), chunkFramed(gzip), unsupported},
        {"a length beside the coding",
         Headers{{"Transfer-Encoding", "gzip"}, {"Content-Length", std::to_string(gzip.size())}},
         gzip, length_beside_transfer_coding},
        {"gzip cut short", te({"gzip, chunked"}), chunkFramed(gzip.substr(0, gzip.size() - 9)),
         gzip_cut},
        {"six transfer codings", te({"gzip, gzip, gzip", "gzip, gzip, gzip, chunked"}),
         chunkFramed(body), unsupported},
        {"six codings in all",
         Headers{{"Content-Encoding", "gzip, gzip"},
                 {"Transfer-Encoding", "gzip, gzip, gzip, gzip, chunked"}},
         chunkFramed(body), ErrorCode(ENOPROTOOPT, boost::system::system_category())},
    };
    HostilePeer peer;
    HttpApplicationContext context({});
    corvane_test::ScratchFolder folder("transfer-codings");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostilePeer::Answer answer;
        answer.headers = c.headers;
        answer.body = c.sent;
        // The chunks are already part of c.sent and the length, where wanted, is among the
        // headers. Ending by the close leaves the framing to the case itself.
        answer.framing = Framing::close;
        peer.answer("/coded", answer);
        const std::string url = peer.url("/coded");
        const std::string expected = c.error ? std::string() : body;

        HttpRequest request = HttpRequest::fromContext(context);
        run_bounded([&] { request.get(url, false); });
        EXPECT_EQ(request.error(), c.error) << request.error().message();
        if (!c.error) {
            EXPECT_TRUE(request.content() == body) << request.content().size() << " bytes";
        }

        ResponseSlot slot;
        HttpRequestPerformImpl::create(context, {}, false)
            ->perform(requestOf(url),
                      [&slot](corvane::http::HttpSimpleResponse&& r) { slot.set(std::move(r)); });
        ASSERT_TRUE(slot.wait());
        EXPECT_EQ(slot.at(0).error, c.error) << slot.at(0).error.message();
        if (!c.error) {
            EXPECT_TRUE(slot.at(0).content == body) << slot.at(0).content.size() << " bytes";
        }

        const std::string path = folder.file("coded.bin");
        boost::filesystem::remove(path);
        const ErrorCode ended = downloadToFile(context, url, path);
        EXPECT_EQ(ended, c.error ? c.error : ErrorCode(boost::asio::error::eof)) << ended.message();
        if (!c.error) {
            // An eof alone would not show that the bytes are right, so the file is compared with
            // the plain body.
            EXPECT_TRUE(readFile(path) == body);
        } else if (c.error != gzip_cut) {
            // The cut gzip is left out of this check: the cut shows only at the end of the input,
            // when decoded bytes may already have gone into the file.
            EXPECT_FALSE(boost::filesystem::exists(path));
        }

        // The download above may have left the right body here, which would let the multi-part run
        // pass without writing anything.
        boost::filesystem::remove(path);
        MultiRun run = startMulti(context, url, corvane::http::createFileStreamLazy(path, 0), 0,
                                  corvane::http::unboundedRange);
        ASSERT_TRUE(run.status->waitEnd());
        // The test gives up its hold on the downloader before it looks at the file.
        run.downloader.reset();
        const std::vector<int> codes = run.status->codes();
        if (!c.error) {
            // The whole list is compared, so an extra or repeated code fails even when the file is
            // right.
            EXPECT_EQ(codes, (std::vector<int>{0, 2}));
            EXPECT_TRUE(readFile(path) == body);
        } else {
            // A failed run may end with various codes; what matters is that the last one is not
            // the 2 that ends a good run.
            EXPECT_NE(codes.back(), 2);
            if (c.error != gzip_cut) {
                EXPECT_FALSE(boost::filesystem::exists(path));
            }
        }
    }
}
