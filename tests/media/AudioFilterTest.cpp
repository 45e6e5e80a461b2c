/*
 * Checks two filters that change the level of a stream: one with a fixed gain, one with a ramp
 * between two levels. Both are used the same way: create for a format, apply text settings, push
 * blocks, read the result in the same format. Settings act on what is pushed after them, and a
 * failed apply_settings() must leave a usable filter. For the envelope the position in the stream
 * counts too: it advances with the samples pushed and starts over whenever settings are applied.
 */
#include "corvane/media/audio_filter.h"

#include "MediaTestSupport.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace corvane::media;
using corvane::media_settings;
using corvane::media_settings_ptr;
using corvane::uint8_t;

using media_test::block_of;
using media_test::values_of;

media_settings_ptr gain(const std::string& value) {
    return media_settings::create()->set("gain", value);
}

TEST(AudioFilter, AmplifyS16Stereo) {
    audio_format_ptr f = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    // With gain 4, 16384 becomes 65536 and is held at 32767 instead of wrapping round to 0; the
    // negative side stops at -32768. "0,5" with a decimal comma has to act like "0.5".
    struct Case {
        const char* gain;
        std::vector<std::int16_t> in, out;
    } cases[] = {
        {"1", {16384, -16384, 100, -1}, {16384, -16384, 100, -1}},
        {"0.5", {16384, -16384, 1000, -32768}, {8192, -8192, 500, -16384}},
        {"0,5", {16384, -16384, 1000, -32768}, {8192, -8192, 500, -16384}},
        {"4", {16384, -16384, 100, 0}, {32767, -32768, 400, 0}},
        {"0", {16384, -16384, 32767, -32768}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        audio_filter_ptr filter = audio_filter_amplify::create(f.get());
        filter->apply_settings(gain(c.gain));
        filter->push_back(block_of(f, c.in).get());
        // Four values in stereo are two frames, and read(10) below returns just those two.
        EXPECT_EQ(filter->available(), 2u);
        audio_data_ptr out = filter->read(10);
        EXPECT_EQ(out->sample_format(), vq_sample_fmt_s16);
        EXPECT_EQ(values_of<std::int16_t>(out), c.out);
    }
    EXPECT_EQ(audio_filter_amplify::create(f.get())->format()->sample_format(), vq_sample_fmt_s16);
}

TEST(AudioFilter, AmplifyFloatClampsAndKeepsNaN) {
    audio_format_ptr f = audio_format::create(48000, vq_sample_fmt_flt, 2, 3);
    audio_filter_ptr filter = audio_filter_amplify::create(f.get());
    filter->apply_settings(gain("2"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Doubled, 0.75 would be 1.5 and is held at 1, while 0.25 stays in range as 0.5. The NaN has
    // to pass through the limiting step and not turn into one of the limits.
    filter->push_back(block_of(f, std::vector<float>{0.75f, -0.75f, 0.25f, nan}).get());
    const std::vector<float> out = values_of<float>(filter->read(2));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 1.f);
    EXPECT_EQ(out[1], -1.f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_TRUE(std::isnan(out[3]));

    // "inf" is a gain too: everything not zero goes to the limits.
    filter->apply_settings(gain("INF"));
    // However small a sample is, infinite gain drives it to the limit with its sign. In IEEE
    // arithmetic zero times infinity is NaN, so a zero has no limit to go to.
    filter->push_back(block_of(f, std::vector<float>{0.001f, -0.001f}).get());
    EXPECT_EQ(values_of<float>(filter->read(1)), (std::vector<float>{1.f, -1.f}));
}

TEST(AudioFilter, AmplifySettingsErrorsKeepTheGain) {
    audio_format_ptr f = audio_format::create(44100, vq_sample_fmt_s16, 1, 0);
    audio_filter_ptr filter = audio_filter_amplify::create(f.get());
    filter->apply_settings(gain("0.5"));
    // Settings without the gain key are an error, unlike the null pointer further down, which
    // means no change.
    EXPECT_THROW(filter->apply_settings(media_settings::create()), boost::bad_lexical_cast);
    EXPECT_THROW(filter->apply_settings(gain("loud")), boost::bad_lexical_cast);
    filter->apply_settings(media_settings_ptr());  // no settings: no change
    filter->push_back(block_of(f, std::vector<std::int16_t>{1000}).get());
    // 500 from 1000 shows that the gain of 0.5 outlived both failed calls and the null one.
    EXPECT_EQ(values_of<std::int16_t>(filter->read(1)), std::vector<std::int16_t>{500});
    EXPECT_THROW(audio_filter_amplify::create(nullptr), corvane::errors::invalid_pointer);
}

// t0 and t1 are times in milliseconds, l0 and l1 the levels at those times. The envelope tests run
// at 1000 Hz, so a time is also a frame number.
media_settings_ptr fade_settings(double t0, double l0, double t1, double l1) {
    media_settings_ptr s = media_settings::create();
    s->set("t0", boost::lexical_cast<std::string>(t0))
        ->set("l0", boost::lexical_cast<std::string>(l0));
    s->set("t1", boost::lexical_cast<std::string>(t1))
        ->set("l1", boost::lexical_cast<std::string>(l1));
    return s;
}

// Pushes `frames` frames of full-scale 1.0 in mono FLT through the filter in
// uneven blocks and returns the factor each frame got.
std::vector<float> levels(audio_filter& filter, const audio_format_ptr& f, int frames) {
    std::vector<float> out;
    int pushed = 0;
    // The block sizes go 1, 4, 13, 40, 121 and so on, with the last one cut to fit. A filter that
    // lost its position between blocks would show a jump.
    for (int n = 1; pushed < frames; n = n * 3 + 1) {
        const int count = std::min(n, frames - pushed);
        filter.push_back(block_of(f, std::vector<float>(count, 1.f)).get());
        pushed += count;
        // Reads as many frames as were just pushed, which relies on the filter holding nothing
        // back. As the input is 1.0, each output value is the factor itself.
        const std::vector<float> got = values_of<float>(filter.read(count));
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

TEST(AudioFilter, EnvelopeRampsOverOneSecond) {
    audio_format_ptr f = audio_format::create(1000, vq_sample_fmt_flt, 1, 0);
    audio_filter_envelope filter(f.get());
    // The level at frame i is 1 - i / 1000, so frame 250 gives 0.75 and frame 999 gives 0.001.
    filter.apply_settings(fade_settings(0, 1, 1000, 0));
    const std::vector<float> l = levels(filter, f, 1200);
    ASSERT_EQ(l.size(), 1200u);
    EXPECT_FLOAT_EQ(l[0], 1.f);
    EXPECT_FLOAT_EQ(l[250], 0.75f);
    EXPECT_FLOAT_EQ(l[500], 0.5f);
    EXPECT_FLOAT_EQ(l[999], 0.001f);
    // After t1 the level stays at l1 and does not run on below zero.
    for (int i = 1000; i < 1200; ++i) ASSERT_EQ(l[i], 0.f) << i;
    // Strictly falling over the whole ramp, so no step is repeated at a block boundary either.
    for (int i = 1; i < 1000; ++i) ASSERT_LT(l[i], l[i - 1]) << i;

    // Applying the settings again restarts the ramp at the next sample.
    filter.apply_settings(fade_settings(0, 1, 1000, 0));
    const std::vector<float> again = levels(filter, f, 600);
    EXPECT_FLOAT_EQ(again[0], 1.f);
    EXPECT_FLOAT_EQ(again[500], 0.5f);
}

TEST(AudioFilter, EnvelopeDelayedAndInStreamFormat) {
    // S16 stereo at 1000 Hz, ramp over frames 500 to 1500 from 1 to 0.
    audio_format_ptr f = audio_format::create(1000, vq_sample_fmt_s16, 2, 3);
    audio_filter_envelope filter(f.get());
    filter.apply_settings(fade_settings(500, 1, 1500, 0));
    filter.push_back(block_of(f, std::vector<std::int16_t>(2 * 1600, 20000)).get());
    const std::vector<std::int16_t> out = values_of<std::int16_t>(filter.read(1600));
    ASSERT_EQ(out.size(), 3200u);
    EXPECT_EQ(out[0], 20000);
    // Frame 499, second channel: the last frame before the ramp still has level l0.
    EXPECT_EQ(out[2 * 499 + 1], 20000);
    // Frame 1000 is halfway from 500 to 1500, so the factor is 0.5. Both channels of a frame get
    // the same factor, and the tolerance of 1 leaves room for rounding to 16 bits.
    EXPECT_NEAR(out[2 * 1000], 10000, 1);
    EXPECT_NEAR(out[2 * 1000 + 1], 10000, 1);
    EXPECT_EQ(out[2 * 1500], 0);
    EXPECT_EQ(out[2 * 1599 + 1], 0);
}

TEST(AudioFilter, EnvelopeEdges) {
    audio_format_ptr f = audio_format::create(1000, vq_sample_fmt_flt, 1, 0);
    {
        audio_filter_envelope filter(f.get());  // no settings yet: unchanged
        EXPECT_EQ(levels(filter, f, 10), std::vector<float>(10, 1.f));
    }
    {
        // A ramp that started before the first sample.
        audio_filter_envelope filter(f.get());
        filter.apply_settings(fade_settings(-1000, 1, 1000, 0));
        // The ramp spans 2000 frames, and 1000 of them lie before the stream begins, so frame 0 is
        // already at the middle.
        EXPECT_FLOAT_EQ(levels(filter, f, 1)[0], 0.5f);
    }
    {
        // Start and end on the same frame: a step to l1 there.
        audio_filter_envelope filter(f.get());
        // The ramp has no length here, so the level cannot come from dividing by t1 - t0.
        filter.apply_settings(fade_settings(5, 1, 5, 0.25));
        const std::vector<float> l = levels(filter, f, 8);
        EXPECT_EQ(l[4], 1.f);
        EXPECT_EQ(l[5], 0.25f);
        EXPECT_EQ(l[7], 0.25f);
    }
    {
        // A failing key keeps the earlier ones, still restarts the position.
        audio_filter_envelope filter(f.get());
        filter.apply_settings(fade_settings(0, 0.5, 0, 0.5));
        // The result is dropped; the call just moves the position on by three frames.
        levels(filter, f, 3);
        media_settings_ptr broken = fade_settings(0, 0, 0, 0);
        broken->set("t1", "soon");
        EXPECT_THROW(filter.apply_settings(broken), boost::bad_lexical_cast);
        // Both times are 0, so the level from the first frame on is l1. Getting 0.5 and not 0
        // shows that the l1 of the broken settings was not taken over.
        EXPECT_FLOAT_EQ(levels(filter, f, 1)[0], 0.5f);
    }
}

}  // namespace
