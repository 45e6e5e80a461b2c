/*
 * Tests the audio tracks that wrap or stand in for another track: generated silence, a fade-out
 * and a proxy. The tests pull blocks from the outermost track with read and check the time stamp,
 * duration and samples that come out. A tone of constant level sits at the inner end of the fade
 * tests, so a change in level must come from the wrapper. Times are in milliseconds, and position
 * moves on by the duration of the blocks handed out.
 */
#include "corvane/media/audio_track.h"

#include "MediaTestSupport.h"

#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace corvane::media;

// The duration an endless track reports. The proxy tests also pass it in to get an endless inner
// track.
constexpr double kMax = std::numeric_limits<double>::max();

// A steady tone: every sample of both channels is `level`, in 44.1 kHz S16
// stereo, for ever.
class tone_track : public audio_track {
public:
    // A constant signal has an RMS equal to its level, so the tests can compare rms_s16 with 16000
    // directly.
    explicit tone_track(std::int16_t level = 16000)
        : format_(audio_format::create(44100, vq_sample_fmt_s16, 2, 3)), level_(level) {}
    double duration() override { return kMax; }
    double position() override { return position_; }
    // Returns the new position, not the distance moved, and does not clamp at either end.
    double skip(double delta) override { return position_ += delta; }
    double seek(double time) override { return position_ = time; }
    audio_data_timed_ptr read(double max) override {
        // Counted before the early return, so a test can tell whether a wrapper asked at all, even
        // for a zero length.
        ++reads;
        // Adding 0.5 rounds to the nearest sample: 250 ms gives 11025, while 0.01 ms gives 0.441
        // and so none.
        const int n = static_cast<int>(max / 1000 * 44100 + 0.5);
        if (n <= 0) return audio_data_timed_ptr();
        std::vector<std::int16_t> samples(static_cast<std::size_t>(n) * 2, level_);
        audio_data_ptr data = media_test::block_of(format_, samples);
        // Taken from the rounded sample count and not from `max`, so position_ stays in step with
        // the samples handed out.
        const double d = n * 1000.0 / 44100;
        auto block = make_media_data_timed<audio_data>(data, d, position_);
        position_ += d;
        // Kept so a test can compare pointers and tell a block passed through from one the wrapper
        // built anew.
        last = block;
        return block;
    }
    audio_format_ptr format() override { return format_; }

    int reads = 0;
    audio_data_timed_ptr last;

private:
    audio_format_ptr format_;
    std::int16_t level_;
    double position_ = 0;
};

// The samples are interleaved, so the left sample at time index i is at [2 * i] and the right one
// follows it. The block has to stay alive while the pointer is used.
const std::int16_t* samples_of(const audio_data_timed_ptr& b) {
    return reinterpret_cast<const std::int16_t*>(b->data->data());
}

// A null format selects the default, and leaving out the duration makes the track endless. A
// format that is given is kept as the same object.
TEST(AudioTrackEmpty, DefaultFormatIsCdStereo) {
    audio_track_ptr t = audio_track_empty::create(audio_format_ptr());
    audio_format_ptr f = t->format();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sample_rate(), 44100);
    EXPECT_EQ(f->sample_format(), vq_sample_fmt_s16);
    EXPECT_EQ(f->channels(), 2);
    EXPECT_EQ(f->channel_layout(), 3);
    EXPECT_EQ(t->duration(), kMax);
    EXPECT_EQ(t->position(), 0);

    audio_format_ptr mono = audio_format::create(22050, vq_sample_fmt_flt, 1, 4);
    audio_track_ptr m = audio_track_empty::create(mono, 100);
    EXPECT_EQ(m->format(), mono);
    audio_data_timed_ptr b = m->read(100);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data->sample_format(), vq_sample_fmt_flt);
    // 100 ms at 22050 Hz is 2205. The count is per channel.
    EXPECT_EQ(b->data->sample_count(), 2205);
}

TEST(AudioTrackEmpty, EndlessTrackKeepsGivingSilence) {
    audio_track_ptr t = audio_track_empty::create(audio_format_ptr(), kMax);
    for (int i = 0; i < 5; ++i) {
        audio_data_timed_ptr b = t->read(1000);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->duration, 1000);
        EXPECT_EQ(b->time, 1000.0 * i);
        EXPECT_EQ(b->data->sample_count(), 44100);
        EXPECT_EQ(media_test::rms_s16(b->data, 0, 44100), 0);
    }
    EXPECT_EQ(t->position(), 5000);
    // Even an endless track answers a zero or negative request with an empty pointer, so an empty
    // result alone does not mean the end.
    EXPECT_FALSE(t->read(0));
    EXPECT_FALSE(t->read(-10));
}

TEST(AudioTrackEmpty, FiniteTrackEndsWithShortBlock) {
    audio_track_ptr t = audio_track_empty::create(audio_format_ptr(), 2500);
    // 2500 ms read in steps of 1000 leaves 500 for the third block, which is 22050 samples.
    const double expected[] = {1000, 1000, 500};
    for (double d : expected) {
        audio_data_timed_ptr b = t->read(1000);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->duration, d);
        EXPECT_EQ(b->data->sample_count(), static_cast<int>(d * 44.1));
    }
    EXPECT_FALSE(t->read(1000));
    EXPECT_EQ(t->position(), 2500);

    // Neither seek nor skip clamps.
    EXPECT_EQ(t->seek(3000), 3000);
    // Past the end the position is accepted as given, but there is nothing to read until a seek
    // goes back below 2500.
    EXPECT_FALSE(t->read(1000));
    EXPECT_EQ(t->seek(2000), 2000);
    EXPECT_EQ(t->skip(100), 2100);
    audio_data_timed_ptr b = t->read(1000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->time, 2100);
    // From 2100 to the end at 2500 there are 400 ms left, so the block is cut to that.
    EXPECT_EQ(b->duration, 400);
}

TEST(AudioTrackFadeOut, RampsOverItsStretchThenEnds) {
    tone_track inner;
    audio_track_fade_out fade(&inner);
    // The fade starts at 8000 and lasts 1000, so the track ends at 9000 although the tone under it
    // never does.
    fade.set_fade_out(8000, 1000, 0);

    for (int i = 0; i < 7; ++i) {
        audio_data_timed_ptr b = fade.read(1000);
        ASSERT_TRUE(b);
        EXPECT_EQ(b, inner.last) << "before the fade the inner block passes unchanged";
    }
    // p = 7000: the ramp (t0 1000, t1 2000) lies after the block.
    audio_data_timed_ptr before = fade.read(1000);
    ASSERT_TRUE(before);
    // This block ends exactly where the ramp begins and is already a rebuilt one, though its level
    // is unchanged. Only the seven blocks before it are the inner track's own objects.
    EXPECT_NE(before, inner.last);
    EXPECT_EQ(before->time, 7000);
    EXPECT_EQ(before->data->sample_count(), 44100);
    EXPECT_NEAR(media_test::rms_s16(before->data, 0, 44100), 16000, 1);

    // p = 8000: the whole block is the ramp from 1 to 0.
    audio_data_timed_ptr ramp = fade.read(1000);
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->time, 8000);
    EXPECT_EQ(ramp->duration, 1000);
    const std::int16_t* s = samples_of(ramp);
    EXPECT_NEAR(s[0], 16000, 2);
    // Sample 22050 is half way down the ramp, so the factor is 0.5 and 16000 becomes 8000. At
    // sample 44099 the value left is about 0.4.
    EXPECT_NEAR(s[2 * 22050], 8000, 20);
    EXPECT_NEAR(s[2 * 44099], 0, 2);
    // In the last 441 samples (10 ms) the level falls from about 160 to 0, which gives an RMS of
    // about 92.
    EXPECT_LT(media_test::rms_s16(ramp->data, 44100 - 441, 44100), 100);

    const int reads = inner.reads;
    EXPECT_FALSE(fade.read(1000));
    EXPECT_EQ(inner.reads, reads) << "the ended track reads nothing more";
    EXPECT_EQ(fade.position(), 9000);
}

// The ramp covers 1000 to 1500 but the block covers 1000 to 2000. The block keeps its full length
// and is filled with silence after the ramp, and the track ends with the next read.
TEST(AudioTrackFadeOut, BlockRunningPastTheEndIsSilentThere) {
    tone_track inner;
    audio_track_fade_out fade(&inner);
    fade.set_fade_out(1000, 500, 0);
    fade.seek(1000);
    audio_data_timed_ptr b = fade.read(1000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->duration, 1000);
    // Over the first 250 ms the factor falls from 1 to 0.5, so the RMS is about 12200.
    EXPECT_GT(media_test::rms_s16(b->data, 0, 11025), 10000);
    // The ramp ends at sample 22050; starting one later leaves room for rounding.
    EXPECT_EQ(media_test::rms_s16(b->data, 22051, 44100), 0);
    EXPECT_FALSE(fade.read(1000));
}

TEST(AudioTrackFadeOut, ForwardsAndIsInertUntilSet) {
    tone_track inner;
    audio_track_fade_out fade(&inner);
    // Until set_fade_out is called, read gives nothing and does not even reach the inner track,
    // while the other calls are passed on.
    EXPECT_FALSE(fade.read(1000));
    EXPECT_EQ(inner.reads, 0);
    EXPECT_EQ(fade.duration(), kMax);
    EXPECT_EQ(fade.format(), inner.format());
    EXPECT_EQ(fade.seek(500), 500);
    EXPECT_EQ(fade.skip(250), 750);
    EXPECT_EQ(inner.position(), 750);
    // A zero-length request before the fade is the inner track's business.
    fade.set_fade_out(5000, 1000, 0);
    EXPECT_FALSE(fade.read(0));
}

TEST(AudioTrackFadeOut, OverProxySilencesTheLastSecond) {
    // The fade gets a plain pointer, so the proxy is declared first and outlives it. The function
    // gives the endless tone a length of 3000.
    auto proxy = boost::make_shared<audio_track_proxy>(boost::make_shared<tone_track>(),
                                                       [](bool) { return 3000.0; });
    audio_track_fade_out fade(proxy.get());
    EXPECT_EQ(fade.duration(), 3000);
    fade.set_fade_out(2000, 1000, 0);
    std::vector<double> levels;
    while (audio_data_timed_ptr b = fade.read(250)) {
        // Stops the loop if the fade should fail to end, since the tone below would go on for
        // ever.
        ASSERT_LE(levels.size(), 12u);
        levels.push_back(media_test::rms_s16(b->data, 0, b->data->sample_count()));
    }
    ASSERT_EQ(levels.size(), 12u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(levels[i], 16000, 1) << i;
    for (int i = 8; i < 11; ++i) EXPECT_LT(levels[i], levels[i - 1]) << i;
    // In the last of the four ramp blocks the factor goes from 0.25 to 0, so the RMS is about
    // 16000 * 0.25 / sqrt(3) = 2309.
    EXPECT_LT(levels[11], 2500);
    EXPECT_EQ(fade.position(), 3000);
}

TEST(AudioTrackProxy, DurationRules) {
    // The rules the rows pin down: with an endless inner track a positive answer for either flag
    // is used, otherwise the inner duration stands. With a finite one only the answer for true
    // counts, and only if positive: 20000 beats 10000, but -1 leaves 10000. With no inner track
    // the answer for true is used, or 0. An inner duration of half the largest double already
    // counts as endless.
    struct Case {
        const char* name;
        bool inner;
        double inner_duration;
        bool function;
        double for_false, for_true;
        double expected;
    } cases[] = {
        {"endless inner, function for endless", true, kMax, true, 30000, 0, 30000},
        {"endless inner, function silent", true, kMax, true, 0, 0, kMax},
        {"endless inner, answer for true", true, kMax, true, 0, 5000, 5000},
        {"half max counts as endless", true, 8.988465674311579e307, true, 400, 0, 400},
        {"finite inner, function wins", true, 10000, true, 0, 20000, 20000},
        {"finite inner, false is not asked", true, 10000, true, 30000, 0, 10000},
        {"finite inner, negative answer", true, 10000, true, -1, -1, 10000},
        {"inner without function", true, 10000, false, 0, 0, 10000},
        {"no inner, answer for true", false, 0, true, 9000, 7000, 7000},
        {"no inner, function silent", false, 0, true, 9000, 0, 0},
        {"no inner, no function", false, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_track_proxy::duration_function fn;
        if (c.function) fn = [&c](bool flag) { return flag ? c.for_true : c.for_false; };
        audio_track_ptr inner;
        if (c.inner) inner = audio_track_empty::create(audio_format_ptr(), c.inner_duration);
        audio_track_proxy proxy(fn);
        // Rows without an inner track come through here with a null pointer, so set_track has to
        // accept one.
        proxy.set_track(inner, fn);
        EXPECT_EQ(proxy.duration(), c.expected);
    }
}

TEST(AudioTrackProxy, EmptyProxyAndTrackSwap) {
    audio_track_proxy proxy{audio_track_proxy::duration_function()};
    EXPECT_EQ(proxy.position(), 0);
    // With no track inside, skip and seek report 0 and not the position asked for.
    EXPECT_EQ(proxy.skip(100), 0);
    EXPECT_EQ(proxy.seek(100), 0);
    EXPECT_FALSE(proxy.read(1000));
    EXPECT_FALSE(proxy.format());

    auto first = boost::make_shared<tone_track>();
    boost::weak_ptr<audio_track> first_watch = first;
    proxy.set_track(first, audio_track_proxy::duration_function());
    EXPECT_EQ(proxy.seek(2000), 2000);
    audio_data_timed_ptr b = proxy.read(100);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->time, 2000);
    EXPECT_EQ(proxy.format(), first->format());

    // Drops the test's own reference, so the proxy holds the last one and first_watch can show
    // when it lets go.
    first.reset();
    proxy.set_track(audio_track_empty::create(audio_format_ptr(), 500),
                    audio_track_proxy::duration_function());
    EXPECT_TRUE(first_watch.expired()) << "the replaced track is released";
    EXPECT_EQ(proxy.duration(), 500);
    // The position is that of the new track; the earlier seek to 2000 is not carried over.
    EXPECT_EQ(proxy.position(), 0);
    EXPECT_EQ(proxy.read(1000)->duration, 500);
}

}  // namespace
