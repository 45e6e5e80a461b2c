/*
 * Runs downloads from a local nginx while other threads keep calling into the downloader or its
 * bandwidth meter, then checks the recorded status codes and, for runs that complete, the bytes on
 * disk. Hammer supplies the competing calls from two threads, and the download's status object
 * tells the test when enough bytes have come and when the run has ended. A Hammer has to be joined
 * before a test relies on the state it leaves, since its last call may have been a pause.
 */
#include "corvane/http/downloader_multi.h"

#include "../support/Eventually.h"
#include "../support/ScratchFolder.h"
#include "DownloadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using corvane::http::createFileStreamLazy;
using corvane::http::HttpApplicationContext;
using corvane::http::HttpDownloader;
using namespace corvane_test;

namespace {

// `size` bounds each range: 400000 bytes at 8191 make 48 full ranges and a last one of 6832, so
// there are many switches for the other threads to hit.
MultiRun startDownload(HttpApplicationContext& context, const std::string& url,
                       const std::string& path, std::uint64_t size) {
    return startMulti(context, url, createFileStreamLazy(path, 0), 0, size);
}

// Runs `step` on two threads until `stop` is set.
class Hammer {
public:
    // Thread 0 passes 0, 1, 2 and thread 1 passes 1, 2, 3, so the two are out of step. Both hold
    // `this`, so a Hammer must stay at its address; one returned by value is built directly in the
    // caller's variable.
    explicit Hammer(std::function<void(int)> step) {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this, step, i] {
                for (int n = 0; !stop_; ++n) step(i + n);
            });
    }
    ~Hammer() { join(); }
    // Can run twice: after an explicit call the destructor finds no joinable thread left.
    void join() {
        stop_ = true;
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    // Pauses and resumes `downloader` by turns.
    static Hammer pauseAndResume(const boost::shared_ptr<HttpDownloader>& downloader) {
        // The copied pointer keeps the downloader alive for as long as the threads may call it.
        return Hammer([downloader](int n) {
            if (n % 2)
                downloader->pause();
            else
                downloader->resume();
        });
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

TEST(DownloaderThreads, PauseAndResumeFromOtherThreadsWhileRangesSwitch) {
    Nginx nginx;
    const std::string body = patternBytes(400000);
    writeFile(nginx.file("file.bin"), body);
    ScratchFolder folder("threads");
    HttpApplicationContext context({});
    MultiRun download =
        startDownload(context, nginx.url("/file.bin"), folder.file("out.bin"), 8191);
    {
        Hammer hammer(Hammer::pauseAndResume(download.downloader));
        EXPECT_TRUE(eventually([&] { return download.status->lastProgress().first > 100000; }));
        // Joined first, so that no late pause can follow the resume below and leave the download
        // standing.
        hammer.join();
        download.downloader->resume();
    }
    ASSERT_TRUE(download.status->waitEnd(20));
    EXPECT_EQ(download.status->codes().back(), 2);
    download.downloader.reset();
    EXPECT_TRUE(readFile(folder.file("out.bin")) == body);
}

TEST(DownloaderThreads, CancelFromAnotherThreadLeavesOnlyCancelled) {
    Nginx nginx;
    writeFile(nginx.file("file.bin"), patternBytes(400000));
    ScratchFolder folder("threads");
    HttpApplicationContext context({});
    MultiRun download =
        startDownload(context, nginx.url("/file.bin"), folder.file("out.bin"), 4095);
    std::size_t before = 0;
    {
        Hammer hammer(Hammer::pauseAndResume(download.downloader));
        EXPECT_TRUE(eventually([&] { return download.status->lastProgress().first > 50000; }));
        std::thread canceller([&] {
            download.downloader->cancel();
            // Counted once cancel() has returned; join() makes the value visible to the test
            // thread. Pausing and resuming go on meanwhile.
            before = download.status->codes().size();
        });
        canceller.join();
    }
    ASSERT_TRUE(download.status->waitEnd());
    const auto codes = download.status->codes();
    // With `before` at 3, entries from index 3 on must be 5; earlier ones may be anything.
    for (std::size_t i = before; i < codes.size(); ++i) EXPECT_EQ(codes[i], 5) << i;
    EXPECT_EQ(codes.back(), 5);
}

TEST(DownloaderThreads, LimitsChangeWhileTheIoThreadFeedsTheMeter) {
    Nginx nginx;
    const std::string body = patternBytes(600000);
    writeFile(nginx.file("file.bin"), body);
    ScratchFolder folder("threads");
    HttpApplicationContext context({});
    context.connectionSettings()->limitDelay = 5;
    const auto meter = context.bandwidth();
    MultiRun download = startDownload(context, nginx.url("/file.bin"), folder.file("out.bin"),
                                      corvane::http::unboundedRange);
    {
        Hammer hammer([&](int n) {
            // Cycles through a limit of 2000000 to 2000999, no limit, and a plain reading of the
            // speed.
            if (n % 3 == 0)
                meter->setLimit(2000000 + n % 1000);
            else if (n % 3 == 1)
                meter->resetLimit();
            else
                meter->speed();
        });
        // Waits inside the block, so the meter is under fire until the download ends.
        ASSERT_TRUE(download.status->waitEnd(20));
    }
    EXPECT_EQ(download.status->codes(), (std::vector<int>{0, 2}));
    download.downloader.reset();
    EXPECT_TRUE(readFile(folder.file("out.bin")) == body);
}
