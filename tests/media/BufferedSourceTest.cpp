/*
 * Tests a video source that reads ahead: after start(), a worker thread takes frames from an inner
 * source into a queue, and read() hands them out in order. The inner source here counts its reads
 * and skips, which shows how far the worker has come and whether a skip got through to it. The
 * tests wait on these counters and not on fixed delays. The inner source may be changed directly
 * only between stop() and the next start().
 */
#include "corvane/media/video_source_buffered.h"

#include "corvane/log.h"
#include "corvane/media/video_data.h"

#include "../support/Eventually.h"
#include "../support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace corvane::media;

// Frames of 40 ms stamped 0, 40, 80 ... up to `limit` frames, then empty
// pointers. Counts its reads and skips; can be told to fail.
class counting_source : public video_source {
public:
    explicit counting_source(int limit = 1000) : limit_(limit) {}

    double duration() override { return limit_ * 40.0; }
    double position() override { return position_; }
    // Despite the name this moves by a distance and returns the new position. The call is counted
    // even when it fails.
    double skip_to(double delta) override {
        ++skips;
        if (fail_skip) throw std::runtime_error("inner skip failed");
        position_ += delta;
        return position_;
    }
    bool is_enabled() override { return true; }
    void set_enabled(bool) override {}
    video_data_timed_ptr read() override {
        // `n` is the number of this read, from 0, and fail_at is compared with it. Reads that fail
        // or come after the end count as well.
        const int n = reads++;
        if (n == fail_at) throw std::runtime_error("inner read failed");
        if (position_ >= limit_ * 40.0) return video_data_timed_ptr();
        // The frame carries no picture, since the tests look only at its time and duration.
        auto frame = make_media_data_timed(video_data_ptr(), 40.0, position_);
        position_ += 40;
        return frame;
    }
    video_format_ptr format() override { return video_format_ptr(); }
    double frame_rate() override { return 25; }

    // Set only while no worker runs.
    void seek(double t) { position_ = t; }
    // No read has the number -1, so by default none fails.
    int fail_at = -1;
    bool fail_skip = false;

    // Atomic because the test polls them while the worker counts; position_ is not, which is why
    // seek needs the worker stopped.
    std::atomic<int> reads{0};
    std::atomic<int> skips{0};

private:
    int limit_;
    double position_ = 0;
};

using corvane_test::eventually;

// Routes log_info into a string for the life of the object.
class captured_info_log : public corvane_test::LevelLogCapture {
public:
    captured_info_log() : LevelLogCapture(corvane::log_info) {}

    // The number after `label` on its line.
    double number_after(const std::string& label) const {
        const std::string all = text();
        const std::size_t at = all.find(label);
        if (at == std::string::npos) return -1;
        return std::stod(all.substr(at + label.size()));
    }
};

TEST(BufferedSource, FillsQueueAndHeldFrameThenWaits) {
    counting_source inner;
    video_source_buffered source(&inner);
    source.start();
    ASSERT_TRUE(eventually([&] { return inner.reads == 8; }));

    // The waiting worker is woken, not left to a timeout, and read nothing
    // more before it ended.
    auto stopped = std::async(std::launch::async, [&] { source.stop(); });
    if (stopped.wait_for(corvane_test::kRequestWaitBound) != std::future_status::ready) {
        std::fprintf(stderr, "stop() did not return within %lld s\n",
                     static_cast<long long>(corvane_test::kRequestWaitBound.count()));
        std::abort();  // the future would wait for it for ever
    }
    EXPECT_EQ(inner.reads, 8) << "7 queued and 1 held, no more";

    // Nothing read ahead is lost, and with no worker the end comes at once.
    for (int i = 0; i < 8; ++i) {
        video_data_timed_ptr f = source.read();
        ASSERT_TRUE(f) << i;
        EXPECT_EQ(f->time, 40.0 * i);
    }
    EXPECT_FALSE(source.read());
    // Counts the frames handed out, 8 * 40, not those read ahead.
    EXPECT_EQ(source.position(), 320);
    EXPECT_EQ(inner.reads, 8);
}

TEST(BufferedSource, DeliversInOrderThenEmptyForEver) {
    counting_source inner(10);
    video_source_buffered source(&inner);
    source.start();
    for (int i = 0; i < 10; ++i) {
        video_data_timed_ptr f = source.read();
        ASSERT_TRUE(f) << i;
        EXPECT_EQ(f->time, 40.0 * i);
        EXPECT_EQ(f->duration, 40.0);
    }
    EXPECT_EQ(source.position(), 400);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(source.read());
    // The worker keeps reading (and counting) past the end.
    EXPECT_TRUE(eventually([&] { return inner.reads > 14; }));
    // Empty reads after the end do not move the position.
    EXPECT_EQ(source.position(), 400);
    EXPECT_EQ(source.duration(), 400);
    EXPECT_EQ(source.frame_rate(), 25);
}

TEST(BufferedSource, SkipWithinQueueLeavesInnerSourceAlone) {
    counting_source inner;
    video_source_buffered source(&inner);
    source.start();
    ASSERT_TRUE(eventually([&] { return inner.reads == 8; }));
    // From position 0, a distance of 120 drops the frames at 0, 40 and 80, so the worker's frames
    // suffice.
    EXPECT_EQ(source.skip_to(120), 120);
    EXPECT_EQ(inner.skips, 0);
    video_data_timed_ptr f = source.read();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->time, 120) << "three queued frames were dropped";
    // A distance of 0 just reports the position: 120 plus the 40 ms of the frame read.
    EXPECT_EQ(source.skip_to(0), 160);
}

TEST(BufferedSource, SkipBeyondQueueSkipsInnerSource) {
    counting_source inner;
    video_source_buffered source(&inner);
    source.start();
    ASSERT_TRUE(eventually([&] { return inner.reads == 8; }));
    // The frames read ahead reach only to 320, so the inner source is asked to skip the other 680
    // and the next frame is stamped 1000.
    EXPECT_EQ(source.skip_to(1000), 1000);
    EXPECT_EQ(inner.skips, 1);
    video_data_timed_ptr f = source.read();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->time, 1000);
}

TEST(BufferedSource, RestartDropsQueueAndFollowsInnerPosition) {
    counting_source inner;
    video_source_buffered source(&inner);
    source.start();
    ASSERT_TRUE(eventually([&] { return inner.reads == 8; }));
    source.stop();
    // Allowed only because the worker has been stopped. The frames left from before, stamped 0 to
    // 280, must not appear after the restart.
    inner.seek(5000);
    source.start();
    video_data_timed_ptr f = source.read();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->time, 5000);
    EXPECT_EQ(source.position(), 5040);
}

TEST(BufferedSource, InnerReadFailureSurfacesInRead) {
    counting_source inner;
    // The third read fails. The two frames read before it are still delivered, and only then does
    // the error come out.
    inner.fail_at = 2;
    video_source_buffered source(&inner);
    source.start();
    for (int i = 0; i < 2; ++i) {
        video_data_timed_ptr f = source.read();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->time, 40.0 * i);
    }
    EXPECT_THROW(source.read(), std::runtime_error);
    EXPECT_THROW(source.read(), std::runtime_error) << "kept until the next start";
    EXPECT_THROW(source.skip_to(40), std::runtime_error);

    source.stop();
    inner.fail_at = -1;
    source.start();
    video_data_timed_ptr f = source.read();
    ASSERT_TRUE(f);
    // The failing read threw before it moved the position, so the inner source goes on at 80 and
    // no frame is lost.
    EXPECT_EQ(f->time, 80);
}

TEST(BufferedSource, InnerSkipFailureSurfacesInSkip) {
    counting_source inner;
    inner.fail_skip = true;
    video_source_buffered source(&inner);
    source.start();
    ASSERT_TRUE(eventually([&] { return inner.reads == 8; }));
    // The failure reaches the caller of skip_to and is kept, so the read after it throws too.
    EXPECT_THROW(source.skip_to(1000), std::runtime_error);
    EXPECT_THROW(source.read(), std::runtime_error);
}

// With no start() there is no other thread to wait for: read returns empty at once, a skip goes
// straight to the inner source, and stop() has nothing to end. The inner block destroys the source
// so that its closing log lines are there to check.
TEST(BufferedSource, WorksWithoutWorker) {
    counting_source inner;
    captured_info_log log;
    {
        video_source_buffered source(&inner);
        EXPECT_FALSE(source.read()) << "no worker: returns instead of waiting";
        EXPECT_EQ(source.skip_to(80), 80);
        EXPECT_EQ(inner.skips, 1);
        source.stop();
    }
    EXPECT_EQ(inner.reads, 0);
    EXPECT_NE(log.text().find("[video_source_buffered] total read time: 0\n"), std::string::npos)
        << log.text();
    // With no time spent reading, the rate is logged as 0 and not as the result of dividing by
    // zero.
    EXPECT_NE(log.text().find("[video_source_buffered] avg read fps: 0\n"), std::string::npos)
        << log.text();
}

// The totals must cover both runs, so a restart may not reset them. For example, 16 reads in
// 2,000,000 ns make 8000 per second.
TEST(BufferedSource, LogsReadRateOverWholeLife) {
    counting_source inner(20);
    captured_info_log log;
    {
        video_source_buffered source(&inner);
        source.start();
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(source.read());
        source.stop();
        source.start();
        ASSERT_TRUE(source.read());
    }
    const double ns = log.number_after("[video_source_buffered] total read time: ");
    const double fps = log.number_after("[video_source_buffered] avg read fps: ");
    ASSERT_GT(ns, 0) << log.text();
    // The source is gone by now, so the count is final. It includes frames read ahead but never
    // handed out, and the tolerance grows with the rate.
    EXPECT_NEAR(fps, inner.reads / (ns / 1e9), fps * 2e-5);
}

}  // namespace
