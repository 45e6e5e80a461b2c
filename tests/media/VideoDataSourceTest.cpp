/*
 * Checks who owns what in the timed media wrapper and in av_source, using a weak pointer for the
 * first and destruction counters for the second. The stub source and implementation hold just
 * enough state to show that calls reach them.
 */
#include "corvane/media/media_source.h"

#include "corvane/media/video_data.h"

#include <gtest/gtest.h>
#include <boost/weak_ptr.hpp>

namespace {

using namespace corvane;
using namespace corvane::media;

TEST(MediaDataTimed, DurationComesBeforeTimeAndDataIsKept) {
    boost::shared_ptr<video_format> d = video_format::create(2, 2, 2);
    boost::weak_ptr<video_format> watch = d;
    // The second argument is the duration, the third the time; both are doubles, so swapping them
    // would still compile.
    auto timed = make_media_data_timed(d, 40.0, 1000.0);
    d.reset();
    EXPECT_EQ(timed->duration, 40.0);
    EXPECT_EQ(timed->time, 1000.0);
    EXPECT_FALSE(watch.expired());
    timed.reset();
    EXPECT_TRUE(watch.expired());
}

// A stub whose position moves only through skip_to or a direct write to pos_, and whose destructor
// bumps the caller's counter.
struct destroy_counting_source : video_source {
    explicit destroy_counting_source(int* destroyed) : destroyed_(destroyed) {}
    ~destroy_counting_source() override { ++*destroyed_; }
    double duration() override { return 1000; }
    double position() override { return pos_; }
    double skip_to(double delta) override { return pos_ += delta; }
    bool is_enabled() override { return true; }
    void set_enabled(bool) override {}
    video_data_timed_ptr read() override { return {}; }
    video_format_ptr format() override { return {}; }
    double frame_rate() override { return 25; }
    int* destroyed_;
    double pos_ = 0;
};

struct video_only : av_source::Impl {
    video_only(int* sources, int* impls) : video_(sources), impls_(impls) {}
    ~video_only() override { ++*impls_; }
    // Inside this class the plain name video_source means the method, so the type needs its
    // namespace.
    media::video_source* video_source() override { return &video_; }
    media::audio_source* audio_source() override { return nullptr; }
    double seek(double time) override { return video_.pos_ = time; }
    void apply_settings(media_settings_ptr settings) override { seen_ = settings; }
    destroy_counting_source video_;
    int* impls_;
    media_settings_ptr seen_;
};

TEST(AvSource, ForwardsAndDestroysImplementationOnce) {
    int sources = 0, impls = 0;
    {
        // av_source takes over this raw pointer. The counters live outside the block and can be
        // read after both objects are gone.
        auto* impl = new video_only(&sources, &impls);
        av_source_ptr av(new av_source(impl));
        ASSERT_NE(av->video_source(), nullptr);
        EXPECT_EQ(av->audio_source(), nullptr);
        EXPECT_EQ(av->seek(500), 500);
        // Skipping by 0 reads the position without moving it, so 500 shows that seek reached the
        // same source.
        EXPECT_EQ(av->video_source()->skip_to(0), 500);
        av->apply_settings(media_settings_ptr());
    }
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(impls, 1);
}

}  // namespace
