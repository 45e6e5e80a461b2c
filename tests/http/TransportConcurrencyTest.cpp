/*
 * Exercises download streams while three threads run their I/O context, so completions may land on
 * any of them. The tests open many streams at once, close or drop them in mid-opening, and close
 * them from another thread during a read. Calls hands out counting handlers, and the tests wait
 * until all have run, failing if one ran more than once. Which code a closed read ends with is
 * left open, since the read may finish first.
 */
#include "corvane/http/download_stream.h"

#include "HttpTestServers.h"
#include "TransportTestSupport.h"

#include <boost/asio/error.hpp>

using namespace corvane_test;

namespace {

// An I/O context run by three threads.
class Pool {
public:
    // The work guard keeps run() from returning while no operation is pending, which would end the
    // threads before a test starts anything.
    Pool() : guard_(io.get_executor()) {
        for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io.run(); });
    }
    ~Pool() {
        guard_.reset();
        // Stopping leaves queued work unrun, so the joins do not wait for an unfinished transfer;
        // they must come before io is destroyed.
        io.stop();
        for (auto& thread : threads_) thread.join();
    }
    boost::asio::io_context io;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

// Counts every call of every handler it hands out.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> counts;
    std::vector<boost::system::error_code> codes;

    std::function<void(const boost::system::error_code&)> handler() {
        std::lock_guard<std::mutex> lock(mutex);
        const std::size_t index = counts.size();
        counts.push_back(0);
        codes.emplace_back();
        // This object must outlive the handler, which points back at it. An index stays valid as
        // the vectors grow, where a reference would not.
        return [this, index](const boost::system::error_code& ec) {
            std::lock_guard<std::mutex> lock(mutex);
            ++counts[index];
            codes[index] = ec;
            changed.notify_all();
        };
    }
    bool waitAllOnce() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, corvane_test::kRequestWaitBound, [&] {
            for (int count : counts)
                if (count == 0) return false;
            return true;
        });
        // The wait ends once no count is 0 or the time is up; this pass then turns both a handler
        // that never ran and one that ran twice into false.
        for (int count : counts)
            if (count != 1) return false;
        return true;
    }
};

void startOpen(const boost::shared_ptr<DownloadStream>& stream, const std::string& url,
               std::function<void(const boost::system::error_code&)> handler) {
    auto coro = boost::make_shared<DownloadStream::OpenCoro<decltype(handler)>>(stream, url,
                                                                                std::move(handler));
    (*coro)();
}

}  // namespace

TEST(TransportConcurrency, ParallelOpensAndReadsOnOneContext) {
    Nginx nginx;
    writeFile(nginx.file("large.bin"), patternBytes(100000));
    Pool pool;
    Transport reader;  // only its blocking read helper is used
    std::vector<boost::shared_ptr<DownloadStream>> streams;
    Calls calls;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(boost::make_shared<MakeSharedHelper<DownloadStream>>(pool.io, nullptr));
        streams.back()->setOption("max_redirects", 3);
        // Odd streams fetch the large file and even ones /r/one, whose body must be echo, so two
        // kinds of opening overlap.
        startOpen(streams.back(), nginx.url(i % 2 ? "/large.bin" : "/r/one"), calls.handler());
    }
    ASSERT_TRUE(calls.waitAllOnce());
    for (const auto& code : calls.codes) EXPECT_FALSE(code) << code;
    for (int i = 0; i < 8; ++i) {
        std::string body;
        const auto reads = reader.readAll(streams[i], &body);
        EXPECT_EQ(reads.back().ec, boost::asio::error::eof);
        EXPECT_EQ(body, i % 2 ? patternBytes(100000) : std::string("echo"));
    }
}

TEST(TransportConcurrency, StreamsClosedAndDroppedDuringOpens) {
    // A listener that never accepts: connections complete in the backlog
    // and then hear nothing.
    boost::asio::io_context listener_io;
    boost::asio::ip::tcp::acceptor silent(listener_io,
                                          {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
    Pool pool;
    Calls calls;
    for (int i = 0; i < 10; ++i) {
        auto stream = boost::make_shared<MakeSharedHelper<DownloadStream>>(pool.io, nullptr);
        startOpen(stream, url + "/" + std::to_string(i), calls.handler());
        // Odd streams are closed in mid-opening, even ones only lose the caller's reference; both
        // must still run their handler once.
        if (i % 2) stream->close();
        stream.reset();
    }
    // Opens whose stream was only dropped wait on the silent peer until the
    // listener goes; closing it ends them.
    silent.close();
    ASSERT_TRUE(calls.waitAllOnce());
    for (const auto& code : calls.codes) EXPECT_TRUE(code) << "an opening of nothing succeeded";
}

TEST(TransportConcurrency, StreamsClosedDuringReads) {
    Nginx nginx;
    // 4 MiB is far more than one 32768-byte read, so the body is still unfinished when the stream
    // is closed.
    writeFile(nginx.file("huge.bin"), patternBytes(4 << 20));
    Pool pool;
    for (int i = 0; i < 6; ++i) {
        auto stream = boost::make_shared<MakeSharedHelper<DownloadStream>>(pool.io, nullptr);
        Calls opened;
        startOpen(stream, nginx.url("/huge.bin"), opened.handler());
        ASSERT_TRUE(opened.waitAllOnce());
        ASSERT_FALSE(opened.codes[0]);

        auto buffer = std::make_shared<std::vector<char>>(32768);
        Calls read;
        auto handler = read.handler();
        // The handler's copy of the pointer keeps the buffer alive until the read completes,
        // whatever happens to the local one.
        stream->asyncRead(
            boost::asio::buffer(*buffer),
            [handler, buffer](const boost::system::error_code& ec, std::size_t) { handler(ec); });
        std::thread closer([stream] { stream->close(); });
        closer.join();
        stream.reset();
        EXPECT_TRUE(read.waitAllOnce());
    }
}
