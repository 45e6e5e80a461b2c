/*
 * Tests the way a response body takes from its content codings to its destination. A list of
 * codings becomes a chain of decoders in front of a sink, and feed() drives that chain in pieces
 * and then closes it, so errors may come from a write or from the close. The file stream tests
 * cover where writing starts, when the file is created, how much it may take and what a discard
 * leaves behind. Since writes are buffered, the tests flush or destroy a stream before they read
 * its file. Most failures arrive as system_error, but a file that cannot be opened or resized
 * gives invalid_operation. The tests that use /dev/full need Linux.
 */
#include "corvane/http/output_stream.h"

#include "../support/ScratchFolder.h"
#include "DownloadTestSupport.h"
#include "corvane/errors.h"
#include "corvane/http/error_categories.h"

#include <gtest/gtest.h>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <fstream>
#include <functional>

using corvane::FileStream;
using corvane::FileStreamLazy;
using corvane::OutputStream;
using corvane::StringOutputStream;
using corvane::http::detail::makePipeline;
using corvane::http::detail::makePipelineStream;
using namespace corvane_test;

namespace {

// The sink writes into text, which stays readable after the pipeline is closed. The order of the
// fields matters: the sink's initializer uses text, so text must be declared first.
struct Collected {
    boost::shared_ptr<std::stringstream> text = boost::make_shared<std::stringstream>();
    boost::shared_ptr<OutputStream> sink = boost::make_shared<StringOutputStream>(text);
};

// Writes `body` in pieces of `piece` bytes, then ends it as a downloader
// does at the end of a body.
void feed(OutputStream& stream, const std::string& body, std::size_t piece) {
    // The last piece may be short: 10 bytes in pieces of 4 go in as 4, 4 and 2. A short count ends
    // feed() at once, before the close, because ASSERT_EQ returns from this function only.
    for (std::size_t at = 0; at < body.size(); at += piece)
        ASSERT_EQ(stream.write(std::min(piece, body.size() - at), body.data() + at),
                  std::min(piece, body.size() - at));
    // Only the close tells the decoders that no more input follows, so data that was cut short is
    // found here.
    stream.close();
}

}  // namespace

// A null pipeline means the list is refused, while a list with nothing to decode gives a pipeline
// with no decoders. In " gzip ,, \tdeflate, " the blanks are trimmed and the empty elements
// skipped, which leaves two. Identity adds no decoder yet counts towards the limit, so six of them
// are refused.
TEST(ContentDecoding, CodingListsBuildTheirDecoders) {
    const struct {
        const char* value;
        bool supported;
        // Compared only for supported lists; the zero in a refused row is never looked at.
        std::size_t decoders;
    } cases[] = {
        {"gzip", true, 1},
        {"x-gzip", true, 1},
        {" GZip ", true, 1},
        {"X-GZIP", true, 1},
        {"deflate", true, 1},
        {"identity", true, 0},
        {"", true, 0},
        {" , \t", true, 0},
        {"gzip, deflate", true, 2},
        {" gzip ,, \tdeflate, ", true, 2},
        // Each element a token, or the list is refused whole.
        {"gzip;q=1, br", false, 0},
        {"gzip;p=1, gzip", false, 0},
        {";gzip", false, 0},
        {"\"gzip\"", false, 0},
        {"gzip gzip", false, 0},
        {"gzip, (deflate)", false, 0},
        {"br", false, 0},
        {"gzip, br", false, 0},
        {"compress", false, 0},
        // At most five codings, identity among them.
        {"gzip,deflate, x-gzip ,deflate,gzip", true, 5},
        {"gzip, gzip, gzip, gzip, gzip, gzip", false, 0},
        {"identity,identity,identity,identity,identity,identity", false, 0},
    };
    for (const auto& c : cases) {
        Collected out;
        const auto pipeline = makePipeline(c.value, out.sink);
        EXPECT_EQ(static_cast<bool>(pipeline), c.supported) << c.value;
        // The stream form must accept and refuse exactly the same lists.
        EXPECT_EQ(static_cast<bool>(makePipelineStream(c.value, out.sink)), c.supported);
        if (pipeline) {
            EXPECT_EQ(pipeline->decoders(), c.decoders) << c.value;
        }
    }
}

TEST(ContentDecoding, BodiesArriveDecodedWhateverThePieces) {
    // The first part varies and the second is one long run, so a small piece of input can decode
    // to far more output than went in.
    const std::string body = patternBytes(20000) + std::string(30000, 'z');
    // 21 bytes of raw deflate ending in long matches: the last input byte
    // goes in while zlib still holds output beyond one buffer.
    const std::string run(4126, 'a');
    // The name "deflate" has to cover both the zlib-wrapped and the raw form, whichever the body
    // turns out to hold. The row with two gzip members, 100 bytes and then the rest, requires the
    // decoder to go on after the first member ends.
    const struct {
        const char* coding;
        std::string plain;
        std::string encoded;
    } cases[] = {
        {"gzip", body, gzipped(body)},
        {"deflate", body, deflated(body)},
        {"deflate", body, rawDeflated(body)},
        // Applied gzip first, then deflate: decoded deflate first.
        {"gzip, deflate", body, deflated(gzipped(body))},
        {"gzip, deflate", body, rawDeflated(gzipped(body))},
        {"identity", body, body},
        {"gzip", body, gzipped(body.substr(0, 100)) + gzipped(body.substr(100))},
        // Five layers, each fed by the one before in pieces of its own.
        {"gzip, deflate, gzip, deflate, gzip", body,
         gzipped(rawDeflated(gzipped(deflated(gzipped(body)))))},
        {"deflate", run, rawDeflated(run)},
        {"deflate", run, deflated(run)},
        {"deflate, gzip", run, gzipped(rawDeflated(run))},
        {"gzip, deflate", run, rawDeflated(gzipped(run))},
        {"deflate, deflate", run + body + run, rawDeflated(rawDeflated(run + body + run))},
    };
    for (const auto& c : cases) {
        // Pieces of one byte split every header and trailer between writes, 777 falls at odd
        // places in the data, and 32768 takes short bodies in a single write.
        for (const std::size_t piece : {std::size_t(1), std::size_t(777), std::size_t(32768)}) {
            Collected out;
            const auto pipeline = makePipelineStream(c.coding, out.sink);
            ASSERT_TRUE(pipeline);
            feed(*pipeline, c.encoded, piece);
            EXPECT_TRUE(out.text->str() == c.plain)
                << c.coding << " in pieces of " << piece << ": " << out.text->str().size() << " of "
                << c.plain.size() << " bytes";
        }
    }
}

// Data that cannot be decoded fails with an error naming its coding: corrupt
// data as it is written, data cut short (down to one byte, or an inner
// coding cut inside a whole outer one) when the body ends.
TEST(ContentDecoding, BrokenBodiesFailNamingTheCoding) {
    using namespace corvane::http::error;
    const std::string body = patternBytes(50000);
    const std::string run(4126, 'a');
    const std::string gzip = gzipped(body);
    const std::string raw = rawDeflated(run);
    // Cutting one byte off a gzip body removes only part of its trailer, so all the data may
    // already be decoded and the body must still fail. Bytes after a whole member that do not
    // start another one count as corrupt and are not ignored.
    const struct {
        const char* coding;
        std::string encoded;
        coding_errors error;
    } cases[] = {
        {"gzip", gzip.substr(0, gzip.size() / 2), gzip_cut},
        {"gzip", gzip.substr(0, 1), gzip_cut},
        {"gzip", gzip + "not a member", gzip_corrupt},
        {"deflate", body, deflate_corrupt},
        {"deflate", deflated(body).substr(0, 1000), deflate_cut},
        {"deflate", deflated(body).substr(0, 1), deflate_cut},
        {"deflate", rawDeflated(body).substr(0, 1000), deflate_cut},
        {"deflate", raw.substr(0, raw.size() - 1), deflate_cut},
        {"deflate, gzip", gzipped(raw.substr(0, raw.size() - 1)), deflate_cut},
        {"gzip, deflate", rawDeflated(gzip.substr(0, gzip.size() - 1)), gzip_cut},
    };
    for (const auto& c : cases) {
        Collected out;
        const auto pipeline = makePipelineStream(c.coding, out.sink);
        try {
            // Corrupt data throws from a write in here and cut data from the close, so the try
            // block has to hold both.
            feed(*pipeline, c.encoded, 4096);
            // Unlike FAIL(), this does not return from the test, so the remaining rows still run.
            ADD_FAILURE() << c.coding << ": no failure";
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), make_error_code(c.error)) << c.coding << ": " << error.what();
        }
    }
}

TEST(ContentDecoding, DownstreamThatTakesNothingFailsWithEio) {
    // This Linux device can be opened like a file but has no room for any data.
    auto full = boost::make_shared<FileStream>("/dev/full", 0);
    const auto pipeline = makePipelineStream("gzip", full);
    const std::string gzip = gzipped(patternBytes(100));
    try {
        // The exception may come from the write or from the close, depending on what the file
        // stream buffers; the test accepts either.
        feed(*pipeline, gzip, gzip.size());
        FAIL() << "no failure";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::io_error);
    }
}

TEST(FileStreams, CountTruncatesResizesOrFails) {
    ScratchFolder folder("files");
    const std::string path = folder.file("a/b/file.bin");
    {
        // Each stream lives in its own block, so that it is destroyed and its bytes are in the
        // file before the file is read.
        FileStream stream(path, 0);  // makes the folders
        stream.write(5, "hello");
    }
    EXPECT_EQ(readFile(path), "hello");
    {
        // The count is where writing starts: "hello" is cut to "hel" and the new bytes follow it.
        FileStream stream(path, 3);
        stream.write(2, "XY");
    }
    EXPECT_EQ(readFile(path), "helXY");
    {
        // The file has 5 bytes and the count is 7, so two zero bytes fill the gap and "!" becomes
        // the eighth byte.
        FileStream stream(path, 7);
        stream.write(1, "!");
    }
    // The length is given because the literal contains zero bytes; without it the string would end
    // after "helXY".
    EXPECT_EQ(readFile(path), std::string("helXY\0\0!", 8));
    {
        FileStream stream(path, 0);
        stream.write(1, "1");
    }
    EXPECT_EQ(readFile(path), "1");

    try {
        // A count above zero needs an existing file to continue. The error must carry the failed
        // call and the file name, as checked below.
        FileStream stream(folder.file("missing.bin"), 10);
        FAIL() << "no failure";
    } catch (const corvane::errors::invalid_operation& error) {
        const auto* call = boost::get_error_info<boost::errinfo_api_function>(error);
        // The lookup gives null when the detail is not attached, so this check has to come before
        // the pointer is used.
        ASSERT_TRUE(call);
        EXPECT_STREQ(*call, "boost::filesystem::resize_file");
        const auto* name = boost::get_error_info<boost::errinfo_file_name>(error);
        ASSERT_TRUE(name);
        EXPECT_EQ(*name, folder.file("missing.bin"));
    }
    // A trailing slash names a folder, so the open fails even with a count of zero.
    EXPECT_THROW(FileStream(folder.file("file-as-folder/x") + "/", 0),
                 corvane::errors::invalid_operation);
}

TEST(FileStreams, LazyStreamOpensOnTheFirstWrite) {
    ScratchFolder folder("lazy");
    const std::string path = folder.file("lazy.bin");
    {
        // A body that brings no bytes leaves no file: neither flush nor close counts as a write.
        FileStreamLazy stream(path, 0);
        stream.flush();
        stream.close();
    }
    EXPECT_FALSE(boost::filesystem::exists(path));
    {
        FileStreamLazy stream(path, 0);
        EXPECT_EQ(stream.write(3, "abc"), 3u);
        EXPECT_TRUE(boost::filesystem::exists(path));
    }
    EXPECT_EQ(readFile(path), "abc");
    // The constructor does not touch the file, so the missing file shows only when the first write
    // tries to resize it to 4 bytes.
    FileStreamLazy missing(folder.file("none.bin"), 4);
    EXPECT_THROW(missing.write(1, "x"), corvane::errors::invalid_operation);
}

// A file takes at most its bound: an announced size or a write past it
// takes nothing and fails with the bound's error, before the file exists
// when that is the first write; discarding the body removes the file, and
// nothing makes it again.
TEST(FileStreams, FilesAreBoundedAndARefusedBodyLeavesNoFile) {
    using corvane::http::error::content_too_large;
    ScratchFolder folder("bounded");
    // True only for the bound's own error. No exception or another system_error gives false, and
    // an exception of another type leaves the lambda and fails the test.
    const auto refused = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const boost::system::system_error& error) {
            return error.code() == content_too_large;
        }
        return false;
    };
    // Without a third argument the default bound applies. Nothing is written, so no file "x"
    // appears.
    EXPECT_EQ(FileStreamLazy("x", 0).limit(), corvane::defaultFileLimit);
    for (const bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "opened at once");
        const std::string path = folder.file(lazy ? "lazy.bin" : "eager.bin");
        boost::shared_ptr<OutputStream> file;
        if (lazy)
            file = boost::make_shared<FileStreamLazy>(path, 0, 10);
        else
            file = boost::make_shared<FileStream>(path, 0, 10);
        EXPECT_EQ(file->limit(), 10u);
        EXPECT_TRUE(refused([&] { file->expect(11); }));
        file->expect(10);
        // Only the lazy stream is checked here, since the other one has already created its file
        // in the constructor.
        if (lazy) {
            EXPECT_TRUE(refused([&] { file->write(11, "0123456789a"); }));
            EXPECT_FALSE(boost::filesystem::exists(path));
        }
        // With a bound of 10, the 6 bytes fit; 5 more would make 11 and are refused whole, not cut
        // to the 4 that fit. Those 4 then fill the file exactly, and a single further byte is
        // refused.
        EXPECT_EQ(file->write(6, "012345"), 6u);
        EXPECT_TRUE(refused([&] { file->write(5, "6789a"); }));
        EXPECT_EQ(file->write(4, "6789"), 4u);
        EXPECT_TRUE(refused([&] { file->write(1, "a"); }));
        // The stream is still open, so its buffer must be written out before the file can be
        // compared.
        file->flush();
        EXPECT_EQ(readFile(path), "0123456789");
        file->discard();
        EXPECT_FALSE(boost::filesystem::exists(path));
        // Even a single byte is refused after the discard, with the same error as a write past the
        // bound.
        EXPECT_TRUE(refused([&] { file->write(1, "b"); }));
        file->close();
        EXPECT_FALSE(boost::filesystem::exists(path));
    }
}

// A stream that continues after bytes already in the file (a resumed
// download) takes back only what it wrote when its body is refused, past
// its bound or by an announced size.
TEST(FileStreams, ARefusedResumedBodyKeepsTheBytesItStartedFrom) {
    ScratchFolder folder("resumed");
    for (const bool lazy : {false, true}) {
        for (const bool announced : {false, true}) {
            SCOPED_TRACE(std::string(lazy ? "lazy" : "opened at once") +
                         (announced ? ", announced size refused" : ", write refused"));
            const std::string path = folder.file("resumed.bin");
            // The temporary is destroyed at the end of this statement, so "abcd" is in the file
            // before the stream opens it. Both loops share one path, and this also resets what the
            // round before left.
            std::ofstream(path, std::ios::binary) << "abcd";
            boost::shared_ptr<OutputStream> file;
            if (lazy)
                file = boost::make_shared<FileStreamLazy>(path, 4, 5);
            else
                file = boost::make_shared<FileStream>(path, 4, 5);
            if (announced) {
                EXPECT_ANY_THROW(file->expect(6));
            } else {
                // The bound of 5 counts only what this stream writes, not the 4 bytes it starts
                // after: 3 bytes are accepted although the file then has 7. Another 3 would make 6
                // and are refused.
                EXPECT_EQ(file->write(3, "efg"), 3u);
                EXPECT_ANY_THROW(file->write(3, "hij"));
            }
            // The discard cuts the file back to its first 4 bytes and does not remove it, as it
            // does for a stream that started at zero.
            file->discard();
            EXPECT_EQ(readFile(path), "abcd");
        }
    }
}

TEST(FileStreams, FullDeviceFailsTheFlush) {
    FileStream stream("/dev/full", 0);
    EXPECT_EQ(stream.write(10, "0123456789"), 10u);  // buffered
    try {
        stream.flush();
        FAIL() << "no failure";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::io_error);
    }
    // Here write() reports the trouble by a short count and not by an exception. The test asks
    // only for fewer bytes than were given, since part of them may have been taken.
    const std::string large(100000, 'x');
    EXPECT_LT(stream.write(large.size(), large.data()), large.size());
}
