// close() ends a downloader's events: none arrives once it has returned,
// whether it is called from another thread in the middle of a body or from
// inside the callback.
#include "DownloadTestSupport.h"
#include "corvane/http/application_context.h"
#include "corvane/http/downloader.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <memory>
#include <mutex>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpDownloaderImpl;
using namespace corvane_test;

namespace {

// Takes every byte; signals the first ones (and then waits for `hold` when
// given) and its own end, which comes with the end of the downloader that
// holds it.
class WatchedOutput : public corvane::OutputStream {
public:
    WatchedOutput(std::shared_ptr<Signal> bytes, std::shared_ptr<Signal> gone,
                  std::shared_ptr<Signal> hold = nullptr)
        : bytes_(std::move(bytes)), gone_(std::move(gone)), hold_(std::move(hold)) {}
    ~WatchedOutput() override { gone_->set(); }
    std::size_t write(std::size_t size, const char*) override {
        bytes_->set();
        if (hold_) hold_->wait();
        hold_.reset();
        return size;
    }
    void close() override {}
    void flush() override {}

private:
    std::shared_ptr<Signal> bytes_;
    std::shared_ptr<Signal> gone_;
    std::shared_ptr<Signal> hold_;
};

// Counts the events a downloader sends; `react` runs on each after it was
// counted.
class EventCount {
public:
    corvane::http::HttpDownloaderCallback callback(
        std::function<void(HttpDownloaderEvent::Event)> react = nullptr) {
        return [this, react](HttpDownloaderEvent::Event event, const boost::system::error_code&) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++count_;
                last_ = event;
            }
            if (react) react(event);
            return true;
        };
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    HttpDownloaderEvent::Event last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    int count_ = 0;
    HttpDownloaderEvent::Event last_ = HttpDownloaderEvent::Finish;
};

class DownloaderClose : public ::testing::Test {
protected:
    DownloaderClose() { writeFile(nginx.file("large.bin"), patternBytes(4 << 20)); }

    Nginx nginx;
    HttpApplicationContext context{{}};
};

}  // namespace

TEST_F(DownloaderClose, NoEventFollowsACloseInTheMiddleOfTheBody) {
    int late = 0;
    for (int i = 0; i < 200; ++i) {
        // Every other round holds the I/O thread in its first write until
        // close() has returned; the others let close() race the reads (the
        // body may then end first).
        const bool held = i % 2 == 0;
        auto bytes = std::make_shared<Signal>();
        auto gone = std::make_shared<Signal>();
        auto hold = held ? std::make_shared<Signal>() : nullptr;
        // Outlives the downloader: its callback points here.
        EventCount events;
        auto downloader = boost::make_shared<HttpDownloaderImpl>(
            context.ioContext(), context.connectionSettings(), nginx.url("/large.bin"),
            boost::make_shared<WatchedOutput>(bytes, gone, hold), events.callback(), nullptr);
        downloader->Start();
        ASSERT_TRUE(bytes->wait()) << "round " << i;
        downloader->close();
        const int seen = events.count();
        if (hold) hold->set();
        downloader.reset();
        // Every handler has run once the downloader and its output are gone.
        ASSERT_TRUE(gone->wait()) << "round " << i;
        if (held) {
            EXPECT_EQ(seen, 1) << "round " << i;  // Open
        }
        if (events.count() != seen) ++late;
    }
    EXPECT_EQ(late, 0) << "downloads that sent an event after close()";
}

// Whatever event the close comes from, the downloader ends there and lets
// go of its output and callback at once; the I/O context goes on.
TEST_F(DownloaderClose, ACloseFromTheCallbackEndsItsEvents) {
    typedef HttpDownloaderEvent E;
    const struct {
        E::Event closeOn;
        int events;
    } cases[] = {{E::Open, 1}, {E::Pause, 2}, {E::Download, 3}};
    for (const auto& c : cases) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE("close on event " + std::to_string(c.closeOn) + ", round " +
                         std::to_string(i));
            auto bytes = std::make_shared<Signal>();
            auto gone = std::make_shared<Signal>();
            EventCount events;
            boost::weak_ptr<HttpDownloaderImpl> weak;
            // Pause and Download come from a pause asked for on Open; the
            // Download of a resume asked for on Pause.
            auto react = [&weak, c](E::Event event) {
                const auto self = weak.lock();
                if (!self) return;
                if (event == c.closeOn) {
                    self->close();
                } else if (event == E::Open) {
                    self->pause();
                } else if (event == E::Pause) {
                    self->resume();
                }
            };
            auto downloader = boost::make_shared<HttpDownloaderImpl>(
                context.ioContext(), context.connectionSettings(), nginx.url("/large.bin"),
                boost::make_shared<WatchedOutput>(bytes, gone), events.callback(react), nullptr);
            weak = downloader;
            downloader->Start();
            downloader.reset();
            ASSERT_TRUE(gone->wait());
            EXPECT_EQ(events.count(), c.events);
            EXPECT_EQ(events.last(), c.closeOn);
        }
    }
}
