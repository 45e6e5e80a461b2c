/*
 * Tests what a download stream delivers after opening: body bytes, the code that goes with each
 * read, and the headers, over HTTP from a real nginx and from file URLs. The tests open through a
 * Transport helper, then drain the stream and compare the bytes with the file served. An opening
 * that ends with a status other than 200 reports that status as its code, yet its body can still
 * be read. The end of a body is reported as eof, which can come with the last bytes or alone.
 */
#include "corvane/http/download_stream.h"

#include "HttpTestServers.h"
#include "TransportTestSupport.h"
#include "corvane/http/error_categories.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

using namespace corvane_test;
namespace beast_http = boost::beast::http;

namespace {

// Reading pulls from the last element pushed through the decompressor, so the source has to be
// pushed after it. Input that is not valid gzip throws.
std::string gunzip(const std::string& bytes) {
    std::istringstream in(bytes);
    boost::iostreams::filtering_istreambuf filter;
    filter.push(boost::iostreams::gzip_decompressor());
    filter.push(in);
    std::ostringstream out;
    boost::iostreams::copy(filter, out);
    return out.str();
}

std::string field(const boost::shared_ptr<DownloadStream>& stream, beast_http::field name) {
    const auto& header = stream->response();
    const auto found = header.find(name);
    return found == header.end() ? "<none>" : std::string(found->value());
}

// need_buffer means the caller's buffer is full and more may follow; it is not a failure.
const boost::system::error_code needBuffer = beast_http::error::need_buffer;
const boost::system::error_code endOfBody = boost::asio::error::eof;

}  // namespace

TEST(TransportBody, BodiesFromNginxArriveAsSentBufferByBuffer) {
    Nginx nginx;
    const std::string text(30000, 'a');
    writeFile(nginx.file("small.bin"), patternBytes(5000));
    writeFile(nginx.file("exact.bin"), patternBytes(32768));
    writeFile(nginx.file("large.bin"), patternBytes(40000));
    writeFile(nginx.file("empty.bin"), "");
    boost::filesystem::create_directories(nginx.file("gzip"));
    writeFile(nginx.file("gzip/text.txt"), text + patternBytes(3000));

    struct Case {
        const char* name;
        const char* path;
        int version;
        int status;  // 200 opens with success, any other with its code
        // Left empty where nginx compresses on the fly, since the read sizes then depend on the
        // compressor; only the last code is checked.
        std::vector<std::pair<boost::system::error_code, std::size_t>> reads;
        const char* file;  // expected body, or null for an empty one
        bool gzip;
        const char* transfer_encoding;
    };
    // Reads take at most 32768 bytes, so 40000 bytes come as 32768 and 7232. With a known length
    // the last bytes and the end arrive together, so a body of exactly one buffer needs one read.
    // HTTP 1.0 has no chunked coding, so there the closing connection marks the end.
    const Case cases[] = {
        {"content length",
         "/small.bin",
         11,
         200,
         {{endOfBody, 5000}},
         "small.bin",
         false,
         "<none>"},
        {"exactly one buffer",
         "/exact.bin",
         11,
         200,
         {{endOfBody, 32768}},
         "exact.bin",
         false,
         "<none>"},
        {"two buffers",
         "/large.bin",
         11,
         200,
         {{needBuffer, 32768}, {endOfBody, 7232}},
         "large.bin",
         false,
         "<none>"},
        {"content length 0", "/empty.bin", 11, 200, {{endOfBody, 0}}, nullptr, false, "<none>"},
        {"204", "/no-content", 11, 204, {{endOfBody, 0}}, nullptr, false, "<none>"},
        {"chunked gzip", "/gzip/text.txt", 11, 200, {}, "gzip/text.txt", true, "chunked"},
        {"http 1.0 until the end", "/gzip/text.txt", 10, 200, {}, "gzip/text.txt", true, "<none>"},
    };
    Transport transport;
    for (const auto& c : cases) {
        const auto stream = transport.make();
        stream->setOption("version", c.version);
        // A 204 opens with code 204 instead of success, and the reads below still run on that
        // stream.
        const boost::system::error_code opened =
            c.status == 200
                ? boost::system::error_code()
                : boost::system::error_code(c.status, corvane::http::detail::httpCategory());
        ASSERT_EQ(transport.open(stream, nginx.url(c.path)), opened) << c.name;
        std::string body;
        const auto reads = transport.readAll(stream, &body);
        if (!c.reads.empty()) {
            ASSERT_EQ(reads.size(), c.reads.size()) << c.name;
            for (std::size_t i = 0; i < reads.size(); ++i) {
                EXPECT_EQ(reads[i].ec, c.reads[i].first) << c.name << " read " << i;
                EXPECT_EQ(reads[i].bytes, c.reads[i].second) << c.name << " read " << i;
            }
        } else {
            EXPECT_EQ(reads.back().ec, endOfBody) << c.name;
        }
        EXPECT_EQ(field(stream, beast_http::field::transfer_encoding), c.transfer_encoding)
            << c.name;
        if (c.gzip) {
            EXPECT_EQ(field(stream, beast_http::field::content_encoding), "gzip") << c.name;
            // The compressed size is unknown when the headers go out, so no length is sent.
            EXPECT_EQ(field(stream, beast_http::field::content_length), "<none>") << c.name;
            EXPECT_EQ(gunzip(body), readFile(nginx.file(c.file))) << c.name;
        } else {
            EXPECT_EQ(body, c.file ? readFile(nginx.file(c.file)) : std::string()) << c.name;
        }
        // A read after the end answers end-of-file again.
        std::vector<char> buffer(16);
        const ReadResult again = transport.read(stream, buffer);
        EXPECT_EQ(again.ec, endOfBody) << c.name;
        EXPECT_EQ(again.bytes, 0u) << c.name;
        EXPECT_FALSE(stream->close()) << c.name;
    }
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}

TEST(TransportBody, FinalStatusOtherThan200EndsTheOpening) {
    Nginx nginx;
    writeFile(nginx.file("small.bin"), patternBytes(100));
    Transport transport;

    const auto missing = transport.make();
    const auto ec = transport.open(missing, nginx.url("/missing.bin"));
    EXPECT_EQ(ec, boost::system::error_code(404, corvane::http::detail::httpCategory()));
    // The category maps 404 to the generic not-found condition, the one a missing file gives in
    // FileUrls, so callers can test both alike.
    EXPECT_TRUE(ec == boost::system::errc::no_such_file_or_directory);

    const auto ranged = transport.make();
    // Both ends of the range count, so 10-19 is ten bytes, the same as substr(10, 10).
    ranged->addHeader("Range", "bytes=10-19");
    EXPECT_EQ(transport.open(ranged, nginx.url("/small.bin")),
              boost::system::error_code(206, corvane::http::detail::httpCategory()));
    std::string body;
    transport.readAll(ranged, &body);
    EXPECT_EQ(body, patternBytes(100).substr(10, 10));
}

TEST(TransportBody, FileUrls) {
    ScratchFolder folder("file-url");
    writeFile(folder.file("whole.bin"), patternBytes(5000));
    writeFile(folder.file("exact.bin"), patternBytes(32768));
    Transport transport;

    const auto whole = transport.make();
    ASSERT_FALSE(transport.open(whole, "file://" + folder.file("whole.bin")));
    EXPECT_TRUE(whole->isOpen());
    std::string body;
    const auto reads = transport.readAll(whole, &body);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].ec, endOfBody);
    EXPECT_EQ(body, patternBytes(5000));
    EXPECT_FALSE(whole->close());
    EXPECT_FALSE(whole->isOpen());

    const auto exact = transport.make();
    ASSERT_FALSE(transport.open(exact, "file://" + folder.file("exact.bin")));
    const auto exact_reads = transport.readAll(exact);
    // A file of exactly one buffer takes two reads, unlike the nginx body of that size: the first
    // only fills the buffer, and the second finds the end with 0 bytes.
    ASSERT_EQ(exact_reads.size(), 2u);
    EXPECT_EQ(exact_reads[0].ec, needBuffer);
    EXPECT_EQ(exact_reads[0].bytes, 32768u);
    EXPECT_EQ(exact_reads[1].ec, endOfBody);
    EXPECT_EQ(exact_reads[1].bytes, 0u);

    const auto missing = transport.make();
    EXPECT_EQ(transport.open(missing, "file://" + folder.file("missing.bin")),
              boost::system::errc::no_such_file_or_directory);
    const auto after = transport.readAll(missing);
    // After a failed opening, reads report that nothing is connected instead of an end of file, so
    // the two cannot be confused.
    EXPECT_EQ(after.back().ec, boost::system::errc::not_connected);
    EXPECT_EQ(after.back().bytes, 0u);
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}
