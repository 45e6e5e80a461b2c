#include "corvane/http/downloader_multi.h"

#include "../support/ScratchFolder.h"
#include "DownloadTestSupport.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

using corvane::http::createFileStreamLazy;
using corvane::http::createHttpDownloader;
using corvane::http::HttpApplicationContext;
using corvane::http::HttpDownloader;
using corvane::http::HttpHeaders;
using corvane::http::HttpProgressCallback;
using corvane::http::HttpStatusCallback;
using corvane::http::StringMap;
using corvane::http::unboundedRange;
using namespace corvane_test;

namespace {

const std::uint64_t unbounded = unboundedRange;

class MultiDownloads : public ::testing::Test {
protected:
    typedef MultiRun Run;

    Run start(const std::string& url, boost::shared_ptr<corvane::OutputStream> output,
              std::uint64_t from, std::uint64_t size,
              const std::function<void(int)>& onStatus = nullptr, const StringMap& cookies = {},
              const HttpHeaders& headers = {}) {
        return startMulti(context, url, std::move(output), from, size, onStatus, cookies, headers);
    }

    // Downloads into a lazily opened file; returns the codes once the
    // download ended, or once `count` codes came.
    std::vector<int> fetch(const std::string& url, std::uint64_t from, std::uint64_t size,
                           std::size_t count = 0) {
        Run run = start(url, createFileStreamLazy(output(), 0), from, size);
        if (count)
            run.status->waitCount(count);
        else
            run.status->waitEnd();
        run.downloader.reset();
        return run.status->codes();
    }

    std::string output() const { return folder.file("out.bin"); }
    std::string written() const { return readFile(output()); }

    HttpApplicationContext context{{}};
    ScratchFolder folder{"multi"};
};

}  // namespace

TEST_F(MultiDownloads, WholeResourceInOneAnswer) {
    Nginx nginx;
    const std::string body = patternBytes(300000);
    writeFile(nginx.file("file.bin"), body);
    Relay relay(nginx.port(), 0);
    Run run = start(relay.url("/file.bin"), createFileStreamLazy(output(), 0), 0, unbounded,
                    nullptr, {{"a", "1"}}, {{"X-Extra", "x"}});
    ASSERT_TRUE(run.status->waitEnd());
    EXPECT_EQ(run.status->codes(), (std::vector<int>{0, 2}));
    EXPECT_EQ(run.status->lastProgress(),
              (std::pair<std::uint64_t, std::uint64_t>(300000, 300000)));
    run.downloader.reset();
    EXPECT_TRUE(written() == body);
    EXPECT_EQ(relay.ranges(), (std::vector<std::string>{""}));
}

TEST_F(MultiDownloads, BrokenTransferResumesWhereItStopped) {
    Nginx nginx(downloadLocations());
    const std::string body = patternBytes(300000);
    writeFile(nginx.file("file.bin"), body);
    boost::filesystem::create_directories(nginx.file("norange"));
    writeFile(nginx.file("norange/file.bin"), body);
    const struct {
        const char* path;
        std::uint64_t from;
        const char* firstRange;
    } cases[] = {
        {"/file.bin", 0, ""},
        {"/file.bin", 1000, "bytes=1000-"},
        // Range ignored: the resumed answer starts at byte 0 again.
        {"/norange/file.bin", 0, ""},
        {"/norange/file.bin", 1000, "bytes=1000-"},
    };
    for (const auto& c : cases) {
        Relay relay(nginx.port(), 100000);
        EXPECT_EQ(fetch(relay.url(c.path), c.from, unbounded), (std::vector<int>{0, 2})) << c.path;
        EXPECT_TRUE(written() == body.substr(c.from)) << c.path << " from " << c.from;
        const auto ranges = relay.ranges();
        ASSERT_EQ(ranges.size(), 2u) << c.path;
        EXPECT_EQ(ranges[0], c.firstRange);
        // Asked from the first byte not yet written (fewer than the 100000
        // bytes relayed, head included), to the end.
        std::smatch match;
        ASSERT_TRUE(std::regex_match(ranges[1], match, std::regex("bytes=([0-9]+)-"))) << ranges[1];
        const std::uint64_t next = std::stoull(match[1].str());
        EXPECT_GT(next, c.from + 90000) << c.path;
        EXPECT_LT(next, c.from + 100000) << c.path;
    }
}

TEST_F(MultiDownloads, BoundedRangesCoverTheResource) {
    Nginx nginx;
    const std::string body = patternBytes(10000);
    writeFile(nginx.file("file.bin"), body);
    const struct {
        std::uint64_t from, size;
        std::vector<std::string> ranges;  // all of them, or the first and the last
        bool all;
    } cases[] = {
        {0, 3000, {"bytes=0-3000", "bytes=3001-6001", "bytes=6002-9999"}, true},
        {0, 5999, {"bytes=0-5999", "bytes=6000-9999"}, true},
        {0, 20000, {"bytes=0-20000"}, true},
        {1000, 499, {"bytes=1000-1499", "bytes=8500-9999"}, false},
    };
    for (const auto& c : cases) {
        Relay relay(nginx.port(), 0);
        EXPECT_EQ(fetch(relay.url("/file.bin"), c.from, c.size), (std::vector<int>{0, 2}))
            << c.from << "+" << c.size;
        EXPECT_TRUE(written() == body.substr(c.from)) << c.from << "+" << c.size;
        const auto ranges = relay.ranges();
        if (c.all) {
            EXPECT_EQ(ranges, c.ranges);
        } else {
            ASSERT_FALSE(ranges.empty());
            EXPECT_EQ(ranges.front(), c.ranges.front());
            EXPECT_EQ(ranges.back(), c.ranges.back());
        }
    }
}

TEST_F(MultiDownloads, AnswersThatEndTheDownloadAtTheOpening) {
    Nginx nginx(downloadLocations());
    const std::string body = patternBytes(10000);
    writeFile(nginx.file("file.bin"), body);
    boost::filesystem::create_directories(nginx.file("norange"));
    writeFile(nginx.file("norange/file.bin"), body);
    const struct {
        const char* path;
        std::uint64_t from, size;
        std::vector<int> codes;
        std::size_t requests;
    } cases[] = {
        // Not satisfiable: complete, asked once.
        {"/file.bin", 10000, unbounded, {2}, 1},
        // A bounded range the server will not cut.
        {"/norange/file.bin", 0, 3000, {3}, 1},
        // Three ranges in a row that write nothing.
        {"/missing.bin", 0, unbounded, {3, 3, 3, 3}, 3},
    };
    for (const auto& c : cases) {
        Relay relay(nginx.port(), 0);
        EXPECT_EQ(fetch(relay.url(c.path), c.from, c.size, c.codes.size()), c.codes) << c.path;
        EXPECT_EQ(relay.ranges().size(), c.requests) << c.path;
        EXPECT_FALSE(boost::filesystem::exists(output())) << c.path;
    }
}

TEST_F(MultiDownloads, FullDiskReportsAnInputOutputError) {
    Nginx nginx;
    writeFile(nginx.file("file.bin"), patternBytes(300000));
    Run run = start(nginx.url("/file.bin"), createFileStreamLazy("/dev/full", 0), 0, unbounded);
    ASSERT_TRUE(run.status->waitEnd());
    EXPECT_EQ(run.status->codes(), (std::vector<int>{0, 4}));
}

TEST_F(MultiDownloads, PauseReportsOneAndResumeGoesOn) {
    Nginx nginx;
    const std::string body = patternBytes(500000);
    writeFile(nginx.file("file.bin"), body);
    Signal paused;
    std::mutex mutex;
    Run run = start(nginx.url("/file.bin"), createFileStreamLazy(output(), 0), 0, unbounded,
                    [&](int code) {
                        std::lock_guard<std::mutex> lock(mutex);
                        if (code == 1) paused.set();
                    });
    run.downloader->pause();
    ASSERT_TRUE(paused.wait());
    run.downloader->resume();
    ASSERT_TRUE(run.status->waitEnd());
    EXPECT_EQ(run.status->codes(), (std::vector<int>{0, 1, 0, 2}));
    run.downloader.reset();
    EXPECT_TRUE(written() == body);
}

TEST_F(MultiDownloads, CallbacksMayCancelOrDropTheDownloader) {
    for (const bool drop : {false, true}) {
        Signal go;
        RawPeer peer([&go](boost::asio::ip::tcp::socket& socket, const std::string&) {
            go.wait();
            boost::system::error_code ec;
            boost::asio::write(socket,
                               boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\n"
                                                               "Content-Length: 100000\r\n\r\n") +
                                                   std::string(1000, 'x')),
                               ec);
            char byte;
            socket.read_some(boost::asio::buffer(&byte, 1), ec);  // until the client closes
        });
        std::mutex mutex;
        boost::shared_ptr<HttpDownloader> held;
        Run run =
            start(peer.url("/"), createFileStreamLazy(output(), 0), 0, unbounded, [&](int code) {
                if (code != 0) return;
                boost::shared_ptr<HttpDownloader> downloader;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    downloader.swap(held);
                }
                if (!drop) downloader->cancel();
                // Dropped here: the last reference goes inside the callback.
            });
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = std::move(run.downloader);
        }
        go.set();
        ASSERT_TRUE(run.status->waitEnd()) << (drop ? "drop" : "cancel");
        EXPECT_EQ(run.status->codes(), (std::vector<int>{0, 5})) << (drop ? "drop" : "cancel");
    }
}
