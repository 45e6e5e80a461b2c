/*
 * Checks an audio converter that takes blocks in a source format, converts them with swresample
 * and queues the result until read() takes it. Samples are wrapped by block_of and handed to
 * push_back(); a null block drains what the rate filter still holds, so the final count is known
 * after that call. available() counts frames, not bytes or single samples. The helpers turn output
 * back into one list of doubles per channel, from which frequency and level are measured. Further
 * tests cover refused formats, the kind of converter create() picks and the growth of a scratch
 * buffer.
 */
#include "../../sdk/src/ffmpeg/VQFFSwresample.h"

#include "MediaTestSupport.h"
#include "corvane/utils/fixed_memory_buffer.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace corvane::media;
using corvane::uint8_t;
using media_test::block_of;

const double pi = 3.14159265358979323846;

// `frames` interleaved S16 frames: channel 0 a sine of f0 Hz, channel 1 of f1 Hz,
// at half of full scale, starting at frame `first`.
std::vector<std::int16_t> sine_s16(int rate, int first, int frames, double f0, double f1) {
    std::vector<std::int16_t> v;
    // The phase follows from the absolute frame index, so blocks made one after another join
    // without a jump: a block with first = 441 goes on where 441 frames from 0 stopped. A phase
    // restarting per block would add clicks and false zero crossings.
    for (int i = first; i < first + frames; ++i) {
        v.push_back(
            static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * pi * f0 * i / rate))));
        v.push_back(
            static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * pi * f1 * i / rate))));
    }
    return v;
}

// The samples of channel `c` of a block in `f`, scaled to [-1, 1].
std::vector<double> channel(const audio_data_ptr& block, const audio_format& f, int c) {
    const int n = block->sample_count();
    const int channels = f.channels();
    const bool planar = sample_format_is_planar(f.sample_format());
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        // Planar data holds one whole channel after the other, packed data alternates between
        // them. With n = 1024 and 2 channels, sample 5 of channel 1 is at 1029 when planar and at
        // 11 when packed.
        const std::size_t index = planar ? std::size_t(c) * n + i : std::size_t(i) * channels + c;
        switch (f.sample_format()) {
            case vq_sample_fmt_s16:
            case vq_sample_fmt_s16p:
                out.push_back(reinterpret_cast<const std::int16_t*>(block->data())[index] /
                              32768.0);
                break;
            case vq_sample_fmt_flt:
            case vq_sample_fmt_fltp:
                out.push_back(reinterpret_cast<const float*>(block->data())[index]);
                break;
            default:
                // ADD_FAILURE marks the test as failed but does not leave the function, so the
                // return is needed to end the loop after one report.
                ADD_FAILURE() << "format not handled by the test";
                return out;
        }
    }
    return out;
}

// Upward zero crossings per second.
double frequency(const std::vector<double>& v, int rate) {
    int crossings = 0;
    // The pair must go from below zero to zero or above, so a sample exactly on zero is counted
    // once. A sine that starts at zero loses its first crossing, which the 3 Hz tolerance of the
    // callers absorbs.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0 && v[i] >= 0) ++crossings;
    // v.size() / rate is the length in seconds: 1000 crossings in 48000 samples at 48000 Hz give
    // 1000. An empty list gives NaN, which fails the callers' EXPECT_NEAR.
    return crossings * double(rate) / v.size();
}

// Largest magnitude, whatever the sign; an empty list gives 0.
double peak(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

TEST(Resampler, PlanarTargetWithoutRateChangeIsExact) {
    audio_format_ptr source = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_format_ptr target = audio_format::create(44100, vq_sample_fmt_fltp, 2, 3);
    // create() takes the target format first and the source second, the reverse of the
    // ff_swresample constructor.
    audio_convert_ptr convert = audio_convert::create(target.get(), source.get());
    ASSERT_TRUE(boost::dynamic_pointer_cast<ff_swresample>(convert));
    EXPECT_EQ(convert->format()->sample_format(), vq_sample_fmt_fltp);
    EXPECT_EQ(convert->format()->sample_rate(), 44100);

    const std::vector<std::int16_t> in = sine_s16(44100, 0, 1024, 1000, 500);
    convert->push_back(block_of(source, in).get());
    EXPECT_EQ(convert->available(), 1024u);
    convert->push_back(nullptr);  // nothing is held back without a rate change
    EXPECT_EQ(convert->available(), 1024u);

    // Asking for more than is queued returns what there is: 1024 frames * 2 channels * 4 bytes =
    // 8192 bytes.
    audio_data_ptr out = convert->read(2000);
    ASSERT_EQ(out->byte_size(), 8192);
    const std::vector<double> left = channel(out, *target, 0);
    const std::vector<double> right = channel(out, *target, 1);
    // A 16-bit sample divided by 32768 fits a float without loss, so output can be held against
    // input sample by sample, with in[2 * i] the left and in[2 * i + 1] the right channel.
    for (int i = 0; i < 1024; ++i) {
        ASSERT_FLOAT_EQ(left[i], in[2 * i] / 32768.0) << i;
        ASSERT_FLOAT_EQ(right[i], in[2 * i + 1] / 32768.0) << i;
    }
}

// One conversion, with the formats given as vq_sample_fmt codes. Both sides are stereo in the test
// that uses it.
struct RateCase {
    int source_rate, source_format;
    int target_rate, target_format;
};

class ResamplerRate : public ::testing::TestWithParam<RateCase> {};

// One second of two sines pushed in uneven blocks, then drained: the sample
// count is the rate ratio's within the filter's delay, and each channel keeps
// its own frequency and level.
TEST_P(ResamplerRate, SinesKeepTheirFrequency) {
    const RateCase c = GetParam();
    audio_format_ptr source = audio_format::create(c.source_rate, c.source_format, 2, 3);
    audio_format_ptr target = audio_format::create(c.target_rate, c.target_format, 2, 0);
    audio_convert_ptr convert = audio_convert::create(target.get(), source.get());

    const int blocks[] = {1, 441, 1000, 4095, 17, 9000};
    int pushed = 0;
    for (int i = 0; pushed < c.source_rate; ++i) {
        // The block sizes repeat, and the last one is cut so that exactly one second goes in. At
        // 44100 Hz three rounds of 14554 frames leave 438, which become a block of 1 and a block
        // of 437.
        const int n = std::min(blocks[i % 6], c.source_rate - pushed);
        convert->push_back(block_of(source, sine_s16(c.source_rate, pushed, n, 1000, 250)).get());
        pushed += n;
    }
    // Taken before the drain, this count may still lack the frames held back by the filter, hence
    // the comparison with GE rather than equality.
    const std::uint64_t before_drain = convert->available();
    convert->push_back(nullptr);
    const std::uint64_t total = convert->available();
    EXPECT_GE(total, before_drain);
    // One second of input should give about target_rate frames: 48000 for the 44100 to 48000 case,
    // give or take 64.
    EXPECT_NEAR(double(total), double(c.target_rate), 64.0);
    convert->push_back(nullptr);  // nothing left: the second drain adds nothing
    EXPECT_EQ(convert->available(), total);

    audio_data_ptr out = convert->read(static_cast<std::int32_t>(total));
    EXPECT_EQ(std::uint64_t(out->sample_count()), total);
    // The byte size is checked through frame_size(), which has to hold for planar and packed
    // targets alike.
    EXPECT_EQ(out->byte_size(), out->sample_count() * target->frame_size());
    const std::vector<double> left = channel(out, *target, 0);
    const std::vector<double> right = channel(out, *target, 1);
    // The channels carry different tones, so swapped or mixed channels would show up here as a
    // wrong frequency.
    EXPECT_NEAR(frequency(left, c.target_rate), 1000.0, 3.0);
    EXPECT_NEAR(frequency(right, c.target_rate), 250.0, 3.0);
    // The input peaks at 16384 of 32768, which is 0.5 on the scale used by channel().
    EXPECT_NEAR(peak(left), 0.5, 0.02);
    EXPECT_NEAR(peak(right), 0.5, 0.02);
}

// The cases raise and lower the rate and end in packed as well as planar output, so both index
// forms in channel() are used.
INSTANTIATE_TEST_SUITE_P(
    Rates, ResamplerRate,
    ::testing::Values(RateCase{44100, vq_sample_fmt_s16, 48000, vq_sample_fmt_fltp},
                      RateCase{96000, vq_sample_fmt_s16, 44100, vq_sample_fmt_s16},
                      RateCase{96000, vq_sample_fmt_s16, 44100, vq_sample_fmt_fltp},
                      RateCase{48000, vq_sample_fmt_s16, 44100, vq_sample_fmt_flt}));

TEST(Resampler, PlanarSourceAndChannelLayouts) {
    // Planar input is read plane by plane; an upmix from mono fills both
    // channels.
    audio_format_ptr planar = audio_format::create(44100, vq_sample_fmt_s16p, 2, 0);
    audio_format_ptr packed = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_convert_ptr convert = audio_convert::create(packed.get(), planar.get());
    // Three frames, with the left plane 1, 2, 3 followed by the right plane 100, 200, 300; the
    // packed result must pair them up as 1, 100 and so on.
    std::vector<std::int16_t> planes = {1, 2, 3, 100, 200, 300};
    convert->push_back(block_of(planar, planes).get());
    audio_data_ptr out = convert->read(10);
    const auto* s = reinterpret_cast<const std::int16_t*>(out->data());
    EXPECT_EQ(std::vector<std::int16_t>(s, s + 6),
              (std::vector<std::int16_t>{1, 100, 2, 200, 3, 300}));

    // Mono carrying the stereo code (what channel_layout_from_count gives for
    // one channel) is treated as mono, not read as two channels.
    audio_format_ptr mono = audio_format::create(22050, vq_sample_fmt_flt, 1, 3);
    audio_format_ptr stereo = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    convert = audio_convert::create(stereo.get(), mono.get());
    std::vector<float> ones(1024, 0.25f);
    // 4096 bytes are 1024 mono floats. Doubling the rate gives about 2048 frames; if the data were
    // read as stereo there would be 512 input frames and about 1024 out.
    audio_data_common block(mono.get(), reinterpret_cast<uint8_t*>(ones.data()), 4096,
                            corvane::vq_buffer_borrow);
    convert->push_back(&block);
    convert->push_back(nullptr);
    EXPECT_NEAR(double(convert->available()), 2048.0, 64.0);
}

TEST(Resampler, WriteAppendsTargetBytesUnconverted) {
    audio_format_ptr source = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_format_ptr target = audio_format::create(44100, vq_sample_fmt_flt, 2, 3);
    // Built directly, so the source comes first here. The bytes written below are already in the
    // target format, float stereo.
    ff_swresample convert(source.get(), target.get());
    const float raw[4] = {0.5f, -0.5f, 0.25f, -0.25f};
    convert.write(reinterpret_cast<const uint8_t*>(raw), sizeof raw);
    // 16 bytes at 8 bytes per stereo float frame make 2 frames.
    EXPECT_EQ(convert.available(), 2u);
    audio_data_ptr out = convert.read(2);
    EXPECT_EQ(std::memcmp(out->data(), raw, sizeof raw), 0);
}

TEST(Resampler, RefusedFormats) {
    audio_format_ptr good = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    EXPECT_THROW(ff_swresample(nullptr, good.get()), corvane::errors::invalid_pointer);
    EXPECT_THROW(ff_swresample(good.get(), nullptr), corvane::errors::invalid_pointer);
    EXPECT_THROW(audio_convert::create(nullptr, good.get()), corvane::errors::invalid_pointer);

    // Unknown sample format codes and a channel count of 0 are reported as invalid_format, unlike
    // the bad rates further down, which surface as an error from the swr call.
    const audio_format_ptr unusable[] = {
        audio_format::create(44100, 42, 2, 3),
        audio_format::create(44100, -1, 2, 3),
        audio_format::create(44100, vq_sample_fmt_s16, 0, 0),
    };
    for (const audio_format_ptr& f : unusable) {
        EXPECT_THROW(ff_swresample(f.get(), good.get()), audio_format::invalid_format);
        EXPECT_THROW(ff_swresample(good.get(), f.get()), audio_format::invalid_format);
    }

    // Formats that swr itself refuses.
    const audio_format_ptr bad[] = {
        audio_format::create(0, vq_sample_fmt_s16, 2, 3),
        audio_format::create(-8000, vq_sample_fmt_fltp, 2, 3),
    };
    for (const audio_format_ptr& f : bad) {
        // Each bad format is tried once as source and once as target.
        for (int side = 0; side < 2; ++side) {
            try {
                if (side == 0)
                    ff_swresample(f.get(), good.get());
                else
                    ff_swresample(good.get(), f.get());
                ADD_FAILURE() << "accepted format " << f->sample_format() << " at "
                              << f->sample_rate();
            } catch (const ff_swresample::error& e) {
                EXPECT_STREQ(e.what(), "corvane sdk error");
                const std::string call = media_test::api_of(e);
                // Either swr call may be the one that refuses, so both names are accepted.
                EXPECT_TRUE(call == "swr_init" || call == "swr_alloc_set_opts") << call;
                const int* err = media_test::errno_of(e);
                // ASSERT leaves the test on a null pointer, before the dereference in the next
                // check.
                ASSERT_NE(err, nullptr);
                EXPECT_GT(*err, 0);
            }
        }
    }
}

TEST(Resampler, FormatsDifferingOnlyInRateGiveAResampler) {
    audio_format_ptr a = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_format_ptr b = audio_format::create(48000, vq_sample_fmt_s16, 2, 3);
    EXPECT_TRUE(
        boost::dynamic_pointer_cast<ff_swresample>(audio_convert::create(b.get(), a.get())));
    // The second format is a separate object created from the first. Equal formats must not lead
    // to a resampler even though the pointers differ.
    EXPECT_FALSE(boost::dynamic_pointer_cast<ff_swresample>(
        audio_convert::create(a.get(), audio_format::create(a.get()).get())));
}

TEST(Resampler, ScratchGrowsKeepingItsBytesAndNeverShrinks) {
    corvane::utils::fixed_memory_buffer scratch;
    EXPECT_EQ(scratch.data, nullptr);
    EXPECT_EQ(scratch.capacity, 0u);
    uint8_t* p = scratch.get_buffer(16);
    std::memset(p, 0x5a, 16);
    // Growing may move the memory, so the pointer has to be taken again; the first 16 bytes must
    // have come along.
    p = scratch.get_buffer(4096);
    EXPECT_EQ(scratch.capacity, 4096u);
    EXPECT_EQ(scratch.size, 4096u);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 16), std::vector<uint8_t>(16, 0x5a));
    std::memset(p, 0, 4096);  // the whole area is usable
    // A smaller request gets the same memory back. size follows the request, from 4096 down to 8,
    // while capacity stays at 4096.
    EXPECT_EQ(scratch.get_buffer(8), p);
    EXPECT_EQ(scratch.capacity, 4096u);
    EXPECT_EQ(scratch.size, 8u);
}

}  // namespace
