/*
 * Checks one block of audio bytes: who owns the memory, how many samples it counts and where a
 * sample lies. The ownership mode decides what happens to the caller's pointer: copy duplicates
 * the bytes, borrow only refers to them, take frees them with the block. set_data() can change the
 * mode of a living block, so the tests move one through several modes in a row. The last test
 * covers make_silence(), which builds blocks from a duration in milliseconds.
 */
#include "corvane/media/audio_data.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cstdint>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using namespace corvane::media;
using corvane::uint8_t;

// 16-bit stereo, so a frame is 4 bytes; the sample counts below are byte sizes divided by 4.
audio_format_ptr s16_stereo() {
    return audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
}

TEST(AudioData, CopyOwnsItsBytes) {
    audio_format_ptr f = s16_stereo();
    // 4098 bytes are 1024 whole frames and 2 bytes more. The block keeps all the bytes but counts
    // whole frames.
    std::vector<uint8_t>* bytes = new std::vector<uint8_t>(4098);
    std::iota(bytes->begin(), bytes->end(), 0);
    audio_data_common block(f.get(), bytes->data(), 4098, corvane::vq_buffer_copy);
    // Has to be taken before the delete, as the source is gone when the comparison runs.
    const std::vector<uint8_t> expected = *bytes;
    delete bytes;  // the block must not depend on the caller's bytes

    EXPECT_EQ(block.byte_size(), 4098);
    EXPECT_EQ(block.sample_count(), 1024);  // a partial frame is not counted
    EXPECT_EQ(block.frame_size(), 4);
    EXPECT_EQ(block.bits_per_sample(), 16);
    EXPECT_EQ(block.channels(), 2);
    EXPECT_EQ(block.channel_layout(), 3);
    EXPECT_EQ(block.sample_format(), 1);
    EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + 4098), expected);
    // Frame 10 starts at 10 * 4 = 40, and channel 1 lies 2 bytes further.
    EXPECT_EQ(block.sample_ptr(1, 10), block.data() + 42);
    EXPECT_EQ(block.writable_data(), block.data());
}

TEST(AudioData, BorrowLeavesTheBytesToTheCaller) {
    audio_format_ptr f = s16_stereo();
    std::vector<uint8_t> bytes(400, 7);
    {
        // The inner scope destroys the block before the bytes are looked at again, so a block that
        // freed borrowed memory would be noticed.
        audio_data_common block(f.get(), bytes.data(), bytes.size(), corvane::vq_buffer_borrow);
        EXPECT_EQ(block.data(), bytes.data());
        EXPECT_EQ(block.sample_count(), 100);
        block.writable_data()[0] = 9;
        block.end_write();
    }
    EXPECT_EQ(bytes[0], 9);  // still alive and written through
}

TEST(AudioData, TakeFreesWithTheBlock) {
    audio_format_ptr f = s16_stereo();
    // Must come from new[], because the block takes over the release. The caller may not delete it
    // afterwards.
    uint8_t* taken = new uint8_t[64]();
    audio_data_ptr block =
        boost::make_shared<audio_data_common>(f.get(), taken, 64, corvane::vq_buffer_take);
    EXPECT_EQ(block->data(), taken);
    EXPECT_EQ(block->sample_count(), 16);
    block.reset();  // AddressSanitizer reports a leak or a wrong delete

    // Taking a null pointer of size 0 is valid and gives an empty block.
    audio_data_common empty(f.get(), nullptr, 0, corvane::vq_buffer_take);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.sample_count(), 0);
    EXPECT_EQ(empty.byte_size(), 0);

    // A block made without a format reports -1 as its sample format and can still be queried.
    audio_data_common none;
    EXPECT_EQ(none.sample_format(), -1);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.sample_count(), 0);
}

TEST(AudioData, SetDataReleasesOnlyWhatItOwns) {
    audio_format_ptr f = s16_stereo();
    std::vector<uint8_t> outside(40, 1);
    // Copying from null with a size gives that many zero bytes, not an error.
    audio_data_common block(f.get(), nullptr, 16, corvane::vq_buffer_copy);
    EXPECT_NE(block.data(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + 16), std::vector<uint8_t>(16, 0));

    block.set_data(outside.data(), outside.size(), corvane::vq_buffer_borrow);  // frees its own
    EXPECT_EQ(block.data(), outside.data());
    EXPECT_EQ(block.sample_count(), 10);

    uint8_t* taken = new uint8_t[8]();
    block.set_data(taken, 8, corvane::vq_buffer_take);  // does not free the borrowed bytes
    EXPECT_EQ(outside[0], 1);
    EXPECT_EQ(block.sample_count(), 2);
    // Passing the block its own pointer must not free it first, or the block would be left with a
    // dangling address.
    block.set_data(taken, 8, corvane::vq_buffer_take);  // its own bytes again: kept, not freed
    EXPECT_EQ(block.data(), taken);
    // Copying its own bytes into a new area works before the old one goes.
    taken[0] = 5;
    block.set_data(taken, 8, corvane::vq_buffer_copy);
    EXPECT_NE(block.data(), taken);
    EXPECT_EQ(block.data()[0], 5);
    // Mode 7 is none of the known ones, so the call is ignored as a whole: the size stays 8
    // although 4 was passed.
    block.set_data(block.writable_data(), 4, static_cast<corvane::vq_own_buffer_t>(7));
    EXPECT_EQ(block.byte_size(), 8);  // unknown modes change nothing

    // Reserving room changes neither the size nor the bytes already there.
    block.reserve(100);
    EXPECT_EQ(block.byte_size(), 8);
    EXPECT_EQ(block.data()[0], 5);
}

TEST(AudioData, PlanarSampleAddressesStayInTheirPlane) {
    audio_format_ptr f = audio_format::create(48000, vq_sample_fmt_fltp, 2, 3);
    std::vector<float> planes = {0, 1, 2, 10, 11, 12};  // channel 0, then channel 1
    audio_data_common block(f.get(), reinterpret_cast<uint8_t*>(planes.data()), 24,
                            corvane::vq_buffer_borrow);
    ASSERT_EQ(block.sample_count(), 3);
    EXPECT_EQ(*reinterpret_cast<const float*>(block.sample_ptr(1, 2)), 12.f);
    // This tells planar from interleaved addressing: sample 1 of channel 0 is at index 1 here,
    // while interleaved stepping would give index 2. For channel 1, sample 2 both rules lead to
    // index 5.
    EXPECT_EQ(*reinterpret_cast<const float*>(block.sample_ptr(0, 1)), 1.f);
}

TEST(AudioData, UnknownFormatHasNoSamples) {
    audio_format_ptr f = audio_format::create(44100, 42, 2);
    std::vector<uint8_t> bytes(16);
    audio_data_common block(f.get(), bytes.data(), bytes.size(), corvane::vq_buffer_borrow);
    // An unknown sample format has a frame size of 0, so the count has to be 0 without dividing by
    // it. The bytes themselves are kept.
    EXPECT_EQ(block.sample_count(), 0);
    EXPECT_EQ(block.byte_size(), 16);
}

TEST(AudioData, RefusesNullFormatAndOversizedBlocks) {
    EXPECT_THROW(audio_data_common(nullptr, nullptr, 0, corvane::vq_buffer_copy),
                 corvane::errors::invalid_pointer);
    // The taken bytes are freed even though the block was refused.
    EXPECT_THROW(audio_data_common(nullptr, new uint8_t[4], 4, corvane::vq_buffer_take),
                 corvane::errors::invalid_pointer);
    audio_format_ptr f = s16_stereo();
    uint8_t byte = 0;
    // 2^31 is one more than a signed 32-bit size can hold. Only a single byte really exists, so
    // the refusal has to come before anything is read.
    EXPECT_THROW(
        audio_data_common(f.get(), &byte, std::uint64_t(1) << 31, corvane::vq_buffer_borrow),
        corvane::errors::invalid_argument);
}

TEST(AudioData, Silence) {
    // At 44100 Hz, 100 ms are 4410 samples, which makes 17640 bytes in 16-bit stereo. 0.01 ms is
    // 0.441 of a sample and rounds down to none; negative and NaN durations give none either.
    // Unsigned 8-bit audio has its middle at 128, so silence there is not zero.
    struct Case {
        int sample_format, channels;
        double ms;
        int samples, bytes, fill;
    } cases[] = {
        {vq_sample_fmt_s16, 2, 100, 4410, 17640, 0},   {vq_sample_fmt_u8, 1, 100, 4410, 4410, 128},
        {vq_sample_fmt_u8p, 2, 100, 4410, 8820, 128},  {vq_sample_fmt_fltp, 2, 10, 441, 3528, 0},
        {vq_sample_fmt_s16, 2, 0.01, 0, 0, 0},         {vq_sample_fmt_s16, 2, -5, 0, 0, 0},
        {vq_sample_fmt_s16, 2, std::nan(""), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample_format);
        SCOPED_TRACE(c.ms);
        audio_format_ptr f = audio_format::create(44100, c.sample_format, c.channels);
        audio_data_ptr block = make_silence(f.get(), c.ms);
        // Even a duration without samples gives a block and not a null pointer.
        ASSERT_TRUE(block);
        EXPECT_EQ(block->sample_count(), c.samples);
        ASSERT_EQ(block->byte_size(), c.bytes);
        EXPECT_EQ(block->sample_format(), c.sample_format);
        for (int i = 0; i < c.bytes; ++i)
            if (block->data()[i] != c.fill) {
                // Stops at the first wrong byte, so one bad fill does not produce thousands of
                // messages.
                ADD_FAILURE() << "byte " << i << " is " << int(block->data()[i]);
                break;
            }
    }
    EXPECT_THROW(make_silence(nullptr, 10), corvane::errors::invalid_pointer);
    audio_format_ptr f = s16_stereo();
    // 1e12 ms would be about 4.4e13 frames, far more than a block can hold, so this throws instead
    // of wrapping to a small size.
    EXPECT_THROW(make_silence(f.get(), 1e12), corvane::errors::invalid_argument);
}

}  // namespace
