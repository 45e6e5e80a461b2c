/*
 * Checks the sample FIFOs by pushing blocks of known values and comparing what is read back, value
 * by value. Interleaved and planar formats go through the same calls: push_back() or write() adds,
 * available() counts samples per channel, and read() takes from the front and returns at most what
 * is stored. The later tests cover refusals: a block in another format, a planar block of the
 * wrong size, a format without a usable frame size. The last one sends data through a converter
 * whose two formats are equal. Each test builds its own FIFO, so no state passes between them.
 */
#include "corvane/media/audio_buffer.h"

#include "MediaTestSupport.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace corvane::media;
using corvane::uint8_t;

using media_test::block_of;

// n interleaved frames counting up from `first`.
std::vector<std::int16_t> ramp(int first, int frames, int channels) {
    // `first` counts values, not frames, so a stereo run that starts at frame 256 needs first =
    // 512.
    std::vector<std::int16_t> v;
    for (int i = 0; i < frames * channels; ++i) v.push_back(static_cast<std::int16_t>(first + i));
    return v;
}

TEST(AudioBuffer, SameFormatReadsInAnySize) {
    audio_format_ptr f = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_buffer_ptr fifo = audio_buffer::create(0, f.get());
    ASSERT_TRUE(fifo);
    // 1024 stereo frames are 2048 values, 0 to 2047. Each value is unique, so a lost, repeated or
    // swapped sample shows up in the comparison.
    fifo->push_back(block_of(f, ramp(0, 1024, 2)).get());
    EXPECT_EQ(fifo->available(), 1024u);

    audio_data_ptr a = fifo->read(256);
    EXPECT_EQ(a->sample_count(), 256);
    // 256 frames of 2 channels at 2 bytes each make 1024 bytes.
    EXPECT_EQ(a->byte_size(), 1024);
    EXPECT_EQ(media_test::values_of<std::int16_t>(a), ramp(0, 256, 2));
    EXPECT_EQ(fifo->available(), 768u);

    // Asking for more than is stored is not an error. After 256 of 1024 frames went out, 768
    // remain, and the block shrinks to that instead of being padded.
    audio_data_ptr b = fifo->read(1000);
    EXPECT_EQ(b->sample_count(), 768);
    EXPECT_EQ(media_test::values_of<std::int16_t>(b), ramp(512, 768, 2));

    // An empty FIFO still returns a block, one with zero samples, so callers test sample_count()
    // and not the pointer. A negative size gives the same result.
    audio_data_ptr c = fifo->read(10);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sample_count(), 0);
    EXPECT_EQ(fifo->read(-3)->sample_count(), 0);
    EXPECT_EQ(fifo->format()->sample_rate(), 44100);
    EXPECT_NE(fifo->format(), f);  // its own copy
}

TEST(AudioBuffer, SameFormatReadSpansChunks) {
    audio_format_ptr f = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_buffer_same_format fifo(f.get());
    fifo.push_back(block_of(f, ramp(0, 100, 2)).get());
    // The first block holds the values 0 to 199, so starting here at 200 makes the two blocks one
    // unbroken run.
    fifo.push_back(block_of(f, ramp(200, 100, 2)).get());
    // Takes all 100 frames of the first block and 50 of the second, then returns them joined in a
    // single block.
    EXPECT_EQ(media_test::values_of<std::int16_t>(fifo.read(150)), ramp(0, 150, 2));
    // 50 frames remain, and the 150 already read used up the values 0 to 299, so the rest starts
    // at 300.
    EXPECT_EQ(media_test::values_of<std::int16_t>(fifo.read(150)), ramp(300, 50, 2));
    fifo.push_back(nullptr);  // ignored
    EXPECT_EQ(fifo.available(), 0u);
}

TEST(AudioBuffer, OddSizedWritesComeBackWhole) {
    // Interleaved and planar FIFOs fed with odd block sizes return every
    // sample exactly once and in order, whatever sizes are read.
    for (int sample_format : {vq_sample_fmt_s16, vq_sample_fmt_s16p}) {
        SCOPED_TRACE(sample_format);
        const bool planar = sample_format == vq_sample_fmt_s16p;
        const int channels = 3;
        audio_format_ptr f = audio_format::create(8000, sample_format, channels);
        audio_buffer_ptr fifo = audio_buffer::create(0, f.get());
        std::vector<std::vector<std::int16_t>> written(channels), read(channels);
        // Runs on over all pushes, so every sample has its own value: 194 frames of 3 channels use
        // 0 to 581, well within 16 bits.
        int next = 0;
        // The sizes add up to 194 frames. The 0 in the middle checks that an empty block neither
        // disturbs the order nor counts.
        const int pushes[] = {1, 7, 13, 0, 101, 3, 64, 5};
        for (int n : pushes) {
            std::vector<std::int16_t> bytes(n * channels);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) {
                    const std::int16_t v = static_cast<std::int16_t>(next++);
                    written[c].push_back(v);
                    // Planar data keeps each channel in a run of n values, interleaved data keeps
                    // a frame together. With n = 7, channel 2 of frame 3 lands at 2 * 7 + 3 = 17
                    // when planar and at 3 * 3 + 2 = 11 when interleaved.
                    bytes[planar ? c * n + i : i * channels + c] = v;
                }
            fifo->push_back(block_of(f, bytes).get());
        }
        EXPECT_EQ(fifo->available(), 194u);
        // These ask for 240 frames while 194 are stored: the first five take 140 and the last one
        // gets the remaining 54.
        const int reads[] = {3, 50, 1, 77, 9, 100};
        for (int n : reads) {
            audio_data_ptr block = fifo->read(n);
            // The plane length in the returned block follows the samples delivered, not those
            // asked for. In the last read the planes are 54 values apart, so indexing with n = 100
            // would run past the end.
            const int got = block->sample_count();
            ASSERT_EQ(block->byte_size(), got * channels * 2);
            const std::vector<std::int16_t> v = media_test::values_of<std::int16_t>(block);
            for (int i = 0; i < got; ++i)
                for (int c = 0; c < channels; ++c)
                    read[c].push_back(v[planar ? c * got + i : i * channels + c]);
        }
        EXPECT_EQ(read, written);
        EXPECT_EQ(fifo->available(), 0u);
    }
}

TEST(AudioBuffer, SameFormatWriteKeepsPartialFramesForLater) {
    audio_format_ptr f = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_buffer_same_format fifo(f.get());
    const std::vector<std::int16_t> v = ramp(1, 4, 2);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v.data());
    // A frame is 4 bytes here, so 5 bytes complete one frame and leave one byte over. available()
    // counts whole frames.
    fifo.write(bytes, 5);  // one frame and one byte of the next
    EXPECT_EQ(fifo.available(), 1u);
    EXPECT_EQ(media_test::values_of<std::int16_t>(fifo.read(10)), ramp(1, 1, 2));
    // The leftover byte survived the read in between. Together with these 11 bytes it makes 12,
    // which is three whole frames; had it been dropped, every later sample would be shifted by a
    // byte.
    fifo.write(bytes + 5, 11);
    EXPECT_EQ(fifo.available(), 3u);
    EXPECT_EQ(media_test::values_of<std::int16_t>(fifo.read(10)), ramp(3, 3, 2));
}

TEST(AudioBuffer, SameFormatRefusesOtherFormats) {
    audio_format_ptr f = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_buffer_same_format fifo(f.get());
    // Each entry differs from the FIFO's format in one property: channel count, sample format,
    // then channel layout. A difference in any one of them is enough for a refusal.
    const audio_format_ptr others[] = {
        audio_format::create(44100, vq_sample_fmt_s16, 1, 3),
        audio_format::create(44100, vq_sample_fmt_s32, 2, 3),
        audio_format::create(44100, vq_sample_fmt_s16, 2, 0),
    };
    for (const audio_format_ptr& other : others) {
        audio_data_common block(other.get(), nullptr, 64, corvane::vq_buffer_copy);
        try {
            fifo.push_back(&block);
            ADD_FAILURE() << "accepted a block in another format";
        } catch (const audio_buffer::invalid_format& e) {
            EXPECT_STREQ(e.what(), "Invalid audio format");
            // Boost attaches the throwing function when an exception goes through
            // BOOST_THROW_EXCEPTION; a bare throw would leave this null.
            EXPECT_NE(boost::get_error_info<boost::throw_function>(e), nullptr);
        }
        // A refused block must leave nothing behind in the FIFO.
        EXPECT_EQ(fifo.available(), 0u);
    }
    // The sample rate is not part of the comparison, so a 48000 Hz block enters a 44100 Hz FIFO.
    // Its 64 bytes make 16 frames of 4 bytes.
    audio_format_ptr other_rate = audio_format::create(48000, vq_sample_fmt_s16, 2, 3);
    audio_data_common block(other_rate.get(), nullptr, 64, corvane::vq_buffer_copy);
    fifo.push_back(&block);
    EXPECT_EQ(fifo.available(), 16u);
}

TEST(AudioBuffer, UnusableFormatsAreRefused) {
    // Without a known sample format or channels a FIFO cannot size a frame.
    const audio_format_ptr invalid[] = {
        audio_format::create(44100, -1, 2),
        audio_format::create(44100, 10, 2),
        audio_format::create(44100, vq_sample_fmt_s16, 0),
        audio_format::create(44100, vq_sample_fmt_fltp, 0),
    };
    for (const audio_format_ptr& f : invalid) {
        EXPECT_THROW(audio_buffer::create(0, f.get()), audio_format::invalid_format);
        try {
            audio_buffer_same_format fifo(f.get());
            ADD_FAILURE() << "a FIFO was made for an unusable format";
        } catch (const audio_format::invalid_format& e) {
            // This is audio_format::invalid_format, with a lower-case message. A block that does
            // not match raises audio_buffer::invalid_format, whose text starts with a capital.
            EXPECT_STREQ(e.what(), "invalid audio format");
        }
        EXPECT_THROW(audio_convert::create(f.get(), f.get()), audio_format::invalid_format);
    }
    // A front made without a format refuses to be used instead of crashing.
    audio_buffer_same_format none(nullptr);
    // The constructor accepts a null format; the error comes with the first use.
    EXPECT_THROW(none.available(), corvane::errors::invalid_operation);
    EXPECT_THROW(none.read(1), corvane::errors::invalid_operation);

    audio_format_ptr f = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    // For a usable format, a first argument of 1 or -1 gives a null pointer and no exception, so
    // callers have to check the result.
    EXPECT_FALSE(audio_buffer::create(1, f.get()));
    EXPECT_FALSE(audio_buffer::create(-1, f.get()));
}

TEST(AudioBuffer, PlanarKeepsChannelsApart) {
    audio_format_ptr f = audio_format::create(48000, vq_sample_fmt_fltp, 2, 3);
    audio_buffer_ptr fifo = audio_buffer::create(0, f.get());
    // Two planes of 100 floats: channel 0 holds 0 to 99, channel 1 holds 1000 to 1099. A value
    // read from the wrong plane is off by about a thousand.
    std::vector<float> planes(200);
    for (int i = 0; i < 100; ++i) {
        planes[i] = static_cast<float>(i);
        planes[100 + i] = static_cast<float>(1000 + i);
    }
    audio_data_common block(f.get(), reinterpret_cast<uint8_t*>(planes.data()), 800,
                            corvane::vq_buffer_borrow);
    fifo->push_back(&block);
    EXPECT_EQ(fifo->available(), 100u);

    audio_data_ptr out = fifo->read(60);
    // 60 samples of 2 channels at 4 bytes each.
    ASSERT_EQ(out->byte_size(), 480);
    const float* p = reinterpret_cast<const float*>(out->data());
    EXPECT_EQ(p[0], 0.f);
    EXPECT_EQ(p[59], 59.f);
    // The planes are packed anew for the size read, so channel 1 begins at index 60 in this block
    // although it began at 100 in the input.
    EXPECT_EQ(p[60], 1000.f);
    EXPECT_EQ(p[119], 1059.f);
    EXPECT_EQ(fifo->available(), 40u);

    // A raw write must be one whole planar block.
    fifo->write(reinterpret_cast<const uint8_t*>(planes.data()), 800);
    EXPECT_EQ(fifo->available(), 140u);
    EXPECT_EQ(fifo->read(0)->byte_size(), 0);
    EXPECT_EQ(fifo->read(0)->data(), nullptr);
}

TEST(AudioBuffer, PlanarRefusesBlocksThatDoNotFit) {
    audio_format_ptr f = audio_format::create(48000, vq_sample_fmt_fltp, 2, 3);
    audio_buffer_same_format fifo(f.get());
    std::vector<uint8_t> bytes(804);
    // 804 bytes count as 100 samples of 8 bytes, but 100 planar samples take 800.
    audio_data_common block(f.get(), bytes.data(), bytes.size(), corvane::vq_buffer_borrow);
    EXPECT_THROW(fifo.push_back(&block), corvane::errors::unexpected);
    // 400 bytes are exactly 100 mono samples, so here the format causes the refusal and not the
    // size.
    audio_format_ptr mono = audio_format::create(48000, vq_sample_fmt_fltp, 1, 0);
    audio_data_common other(mono.get(), bytes.data(), 400, corvane::vq_buffer_borrow);
    EXPECT_THROW(fifo.push_back(&other), corvane::errors::unexpected);
    EXPECT_EQ(fifo.available(), 0u);

    // Empty blocks (what a resampler gives when nothing came out) pass.
    audio_data_common empty(f.get(), nullptr, 0, corvane::vq_buffer_borrow);
    fifo.push_back(&empty);
    fifo.push_back(nullptr);
    EXPECT_EQ(fifo.available(), 0u);
}

TEST(AudioBuffer, ConvertBetweenEqualFormatsPassesThrough) {
    for (int sample_format : {vq_sample_fmt_s16, vq_sample_fmt_s16p}) {
        audio_format_ptr f = audio_format::create(44100, sample_format, 2, 3);
        // A separate object with the same values, so the formats have to be compared by content
        // and not by address.
        audio_format_ptr same = audio_format::create(f.get());
        audio_convert_ptr convert = audio_convert::create(f.get(), same.get());
        ASSERT_TRUE(convert);
        const std::vector<std::int16_t> v = ramp(-50, 50, 2);
        convert->push_back(block_of(f, v).get());
        convert->push_back(nullptr);  // a drain is harmless
        // The whole input is available after one push: nothing is held back, and the values come
        // out unchanged.
        EXPECT_EQ(media_test::values_of<std::int16_t>(convert->read(50)), v);
    }
}

}  // namespace
