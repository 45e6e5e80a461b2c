/*
 * Checks how openings, closes and queries end when something they need is missing: the stream
 * object, a usable scheme, an open socket or a readable file. The first tests build coroutines by
 * hand on an io_context that isn't running yet, which lets them see that the handler is queued,
 * then called once by run(). The later ones go through Transport, which opens and reads for them.
 * A Recorder or a LogCapture must be in place before the step it observes.
 */
#include "corvane/http/download_stream.h"

#include "../../sdk/src/http/DirectConnectCoro.h"
#include "../../sdk/src/http/HttpOpenCoro.h"
#include "../support/LogCapture.h"
#include "HttpTestServers.h"
#include "TransportTestSupport.h"

#include <boost/beast/http/verb.hpp>

using namespace corvane_test;
using corvane::http::detail::HttpBase;
using corvane::http::detail::HttpStream;
using corvane::http::detail::StateLock;
using corvane::http::detail::TcpSocket;

namespace {

// Counts its calls and keeps the last code.
struct Recorder {
    int calls = 0;
    boost::system::error_code ec;
    // The returned function points back to this recorder, so the recorder has to outlive the run()
    // that calls it.
    std::function<void(boost::system::error_code)> handler() {
        return [this](boost::system::error_code code) {
            ++calls;
            ec = code;
        };
    }
};

}  // namespace

TEST(TransportLifecycle, CoroutinesOfAGoneStreamReportEbadfThroughTheExecutor) {
    typedef std::function<void(boost::system::error_code)> Handler;
    struct Case {
        const char* name;
        std::function<void(boost::asio::io_context&, Handler)> start;
    };
    const Case cases[] = {
        {"open",
         [](boost::asio::io_context& io, Handler handler) {
             // Socket, mutex and lock die when this lambda returns, before io.run() is called. The
             // queued completion must therefore not touch them.
             TcpSocket socket(io);
             boost::mutex mutex;
             StateLock lock(mutex);
             // Constructing the temporary runs the coroutine's first step, and the null stream
             // stands for one that is already gone. The lock goes in held and must come back
             // released, on this early exit too.
             corvane::http::detail::HttpOpenCoro<Handler>(std::move(handler), nullptr, lock, socket,
                                                          "h", "80", "/", nullptr);
             EXPECT_FALSE(lock.owns_lock());
         }},
        {"direct connect",
         [](boost::asio::io_context& io, Handler handler) {
             TcpSocket socket(io);
             boost::asio::ip::tcp::resolver resolver(io);
             boost::mutex mutex;
             StateLock lock(mutex);
             corvane::http::detail::connect::DirectConnectCoro<Handler>(
                 std::move(handler), nullptr, lock, socket, resolver, "h", "80", nullptr);
             EXPECT_FALSE(lock.owns_lock());
         }},
    };
    for (const auto& c : cases) {
        boost::asio::io_context io;
        Recorder recorder;
        c.start(io, recorder.handler());
        // Still zero, because the handler is posted and not called from inside the constructor.
        // run() then delivers it and returns, as no other work is left.
        EXPECT_EQ(recorder.calls, 0) << c.name;
        io.run();
        EXPECT_EQ(recorder.calls, 1) << c.name;
        EXPECT_EQ(recorder.ec, boost::system::error_code(EBADF, boost::system::system_category()))
            << c.name;
    }
}

TEST(TransportLifecycle, OpeningsThatCannotProceedEndWithOneCodeLater) {
    ScratchFolder folder("lifecycle");
    writeFile(folder.file("a.bin"), "a");
    struct Case {
        const char* name;
        std::string url;
        bool drop;  // the download stream goes before the opening resumes
        boost::system::error_code expected;
    };
    const Case cases[] = {
        {"unknown scheme", "ftp://127.0.0.1/a", false,
         boost::system::errc::make_error_code(boost::system::errc::operation_not_supported)},
        {"no scheme", "/a/b", false,
         boost::system::errc::make_error_code(boost::system::errc::operation_not_supported)},
        {"owner gone", "file://" + folder.file("a.bin"), true,
         boost::system::errc::make_error_code(boost::system::errc::owner_dead)},
    };
    for (const auto& c : cases) {
        boost::asio::io_context io;
        auto stream = boost::make_shared<MakeSharedHelper<DownloadStream>>(io, nullptr);
        Recorder recorder;
        // Started by hand instead of through Transport, since the test needs the gap between the
        // first step and the resume. Nothing moves in that gap until io.run().
        auto coro = boost::make_shared<
            DownloadStream::OpenCoro<std::function<void(boost::system::error_code)>>>(
            stream, c.url, recorder.handler());
        (*coro)();
        EXPECT_EQ(recorder.calls, 0) << c.name;
        // The coroutine holds no owning reference, so this drops the last owner. The resumed
        // opening then ends with owner_dead although its file exists.
        if (c.drop) stream.reset();
        io.run();
        EXPECT_EQ(recorder.calls, 1) << c.name;
        EXPECT_EQ(recorder.ec, c.expected) << c.name;
    }
}

TEST(TransportLifecycle, ExceptionsInsideAnOpeningBecomeCodes) {
    RawPeer peer([](boost::asio::ip::tcp::socket& socket, const std::string&) {
        boost::system::error_code ignored;
        boost::asio::write(
            socket,
            boost::asio::buffer(
                std::string("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n")),
            ignored);
    });
    Transport transport;
    const auto invalid =
        boost::system::errc::make_error_code(boost::system::errc::invalid_argument);

    const auto trace = transport.make();
    // Beast's prepare_payload throws for a TRACE request with a body. The exception must not
    // escape through the io_context, so the caller gets invalid_argument.
    trace->setOption("method", boost::beast::http::verb::trace);
    trace->setOption("content", std::string("body"));
    EXPECT_EQ(transport.open(trace, peer.url("/")), invalid);
    EXPECT_FALSE(trace->close());  // lets the peer go on to the next connection

    const auto throwing = transport.make();
    throwing->setOption("max_redirects", 1);
    // The 302 answer and the limit of 1 bring the opening as far as this callback. The return type
    // is spelled out because a lambda that only throws would be deduced as void and wouldn't fit a
    // handler that returns bool.
    throwing->setHandler(
        [](const std::string&, const std::string&) -> bool { throw std::runtime_error("no"); });
    EXPECT_EQ(transport.open(throwing, peer.url("/")), invalid);
    EXPECT_TRUE(transport.eachHandlerRanOnce());
}

TEST(TransportLifecycle, QueriesWithoutOrOnAFileStream) {
    ScratchFolder folder("lifecycle");
    writeFile(folder.file("a.bin"), "a");
    Transport transport;
    const auto stream = transport.make();
    // Before the first opening there is no inner stream. close() reports that as owner_dead, while
    // the queries below answer with neutral values; a default Beast response header has status
    // 200.
    EXPECT_EQ(stream->close(), boost::system::errc::owner_dead);
    EXPECT_FALSE(stream->isOpen());
    EXPECT_EQ(stream->currentStream(), nullptr);
    EXPECT_EQ(stream->response().result_int(), 200u);

    ASSERT_FALSE(transport.open(stream, "file://" + folder.file("a.bin")));
    EXPECT_NE(stream->currentStream(), nullptr);
    std::string url = "file://x";
    // Redirects and statuses exist only for HTTP. Asking a file stream for them is a mistake in
    // the calling code, hence an exception and not an error code.
    EXPECT_THROW(stream->checkRedirect(url), std::logic_error);
    EXPECT_THROW(stream->statusAsErrorCode(), std::logic_error);
}

TEST(TransportLifecycle, AFileThatCannotBeReadIsNoCompleteBody) {
    ScratchFolder folder("lifecycle");
    Transport transport;
    const auto stream = transport.make();
    // A folder opens like a file but every read of it fails.
    ASSERT_FALSE(transport.open(stream, "file://" + folder.folder().string()));
    const auto reads = transport.readAll(stream);
    ASSERT_EQ(reads.size(), 1u);
    // The code must differ from a normal end of file, or a failed read would look like a complete,
    // empty body.
    EXPECT_EQ(reads[0].ec, boost::system::errc::io_error);
}

TEST(TransportLifecycle, AFreshStreamHasNoStatusAndClosesQuietly) {
    boost::asio::io_context io;
    LogCapture capture;
    const auto stream = HttpStream::create(io, DownloadStream::Options(), nullptr);
    // With no response yet, status() gives not_implemented although the empty header below says
    // 200. Callers can't use the two interchangeably.
    EXPECT_EQ(stream->status(), boost::beast::http::status::not_implemented);
    EXPECT_EQ(stream->response().result_int(), 200u);  // the empty header
    boost::system::error_code ec;
    stream->close(ec);
    EXPECT_FALSE(ec);
    std::vector<std::string> debug;
    for (const auto& record : capture.records())
        if (record.severity == 1) debug.push_back(record.message);
    // Cancel and shutdown both fail on a socket that was never opened. The failures are logged at
    // severity 1, in this order, and ec stays clear.
    EXPECT_EQ(debug, (std::vector<std::string>{
                         "socket::cancel finished with ec = system:9, Bad file descriptor",
                         "socket::shutdown finished with ec = system:9, Bad file descriptor"}));
}
