/*
 * Checks the padded byte buffers and the picture frames that the media code allocates through
 * FFmpeg. Raw buffers come back through an output pointer and the tests release them with
 * av_freep, which also nulls the pointer, so one variable serves several calls. Frames are held by
 * shared pointers and freed by their deleters. Failures are checked by exception type and by the
 * state or details left behind.
 */
#include "../../sdk/src/ffmpeg/VQFFAlloc.h"

#include "MediaTestSupport.h"
#include "corvane/errors.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using corvane::uint8_t;

TEST(FFAlloc, ZeroesOnlyTheExtraBytes) {
    uint8_t* p = nullptr;
    // With size 0 the block is padding alone, so all 64 bytes must read as zero.
    corvane::ff_alloc(&p, 0, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 64), std::vector<uint8_t>(64, 0));
    av_freep(&p);

    // Only bytes 16 to 23 are compared; the first 16 carry no promise about their contents.
    corvane::ff_alloc(&p, 16, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p + 16, p + 24), std::vector<uint8_t>(8, 0));
    av_freep(&p);

    corvane::ff_alloc(&p, 16, 0);
    EXPECT_NE(p, nullptr);
    av_freep(&p);
}

TEST(FFAlloc, NullOutputAndImpossibleSizesThrow) {
    EXPECT_THROW(corvane::ff_alloc(nullptr, 4, 4), corvane::errors::invalid_pointer);
    EXPECT_THROW(corvane::ff_alloc_copy(nullptr, nullptr, 4, 4), corvane::errors::invalid_pointer);

    // Starts from a non-null value, so the null check after the throw proves that the call itself
    // cleared the output.
    uint8_t* p = reinterpret_cast<uint8_t*>(&p);
    // SIZE_MAX + 2 wraps around to 1, so an unchecked sum would allocate a single byte and
    // succeed.
    EXPECT_THROW(corvane::ff_alloc(&p, SIZE_MAX, 2), corvane::errors::bad_alloc);
    EXPECT_EQ(p, nullptr);
    try {
        corvane::ff_alloc(&p, SIZE_MAX, 2);
    } catch (const corvane::errors::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad alloc");
    }
}

TEST(FFAlloc, CopyKeepsTheBytesAndPadsWithZeros) {
    const uint8_t source[5] = {1, 2, 3, 4, 5};
    uint8_t* p = nullptr;
    corvane::ff_alloc_copy(&p, source, 5, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 5), std::vector<uint8_t>(source, source + 5));
    EXPECT_EQ(std::vector<uint8_t>(p + 5, p + 69), std::vector<uint8_t>(64, 0));
    av_freep(&p);

    struct Case {
        const uint8_t* source;
        std::size_t size;
    } cases[] = {{nullptr, 5}, {source, 0}};
    // A null source or a zero size gives a null result despite the 64 padding bytes asked for,
    // unlike ff_alloc with size 0, which returns a block.
    for (const Case& c : cases) {
        p = reinterpret_cast<uint8_t*>(&p);
        corvane::ff_alloc_copy(&p, c.source, c.size, 64);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(FFPicture, OwnsOneBufferOfTheWholePicture) {
    corvane::media::AVFramePtr frame =
        corvane::media::vq_create_picture(AV_PIX_FMT_YUV420P, 640, 360);
    ASSERT_TRUE(frame);
    ASSERT_NE(frame->data[0], nullptr);
    EXPECT_EQ(frame->linesize[0], 640);
    // 4:2:0 halves the chroma in both directions: 320 x 180 per plane, 345600 bytes for the whole
    // picture.
    EXPECT_EQ(frame->linesize[1], 320);
    EXPECT_EQ(frame->linesize[2], 320);
    // Planes packed back to back in one allocation.
    EXPECT_EQ(frame->data[1], frame->data[0] + 640 * 360);
    EXPECT_EQ(frame->data[2], frame->data[1] + 320 * 180);
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 360);
    // The whole picture is writable (AddressSanitizer checks the bounds).
    std::memset(frame->data[0], 0x10, 640 * 360 + 2 * 320 * 180);

    corvane::media::AVFramePtr rgb = corvane::media::vq_create_picture(AV_PIX_FMT_RGB24, 3, 2);
    // Rows are not padded for alignment: 3 pixels of 3 bytes make 9, and two rows make 18.
    EXPECT_EQ(rgb->linesize[0], 9);
    EXPECT_EQ(av_image_get_buffer_size(AV_PIX_FMT_RGB24, 3, 2, 1), 18);
    std::memset(rgb->data[0], 0, 18);
}

TEST(FFPicture, RefusedGeometryRaisesUnexpectedNamingTheCall) {
    struct Case {
        int format, width, height;
    } cases[] = {{AV_PIX_FMT_YUV420P, 0, 360}, {AV_PIX_FMT_YUV420P, 640, 0}, {-5, 16, 16}};
    for (const Case& c : cases) {
        bool thrown = false;
        try {
            corvane::media::vq_create_picture(c.format, c.width, c.height);
        } catch (const corvane::errors::unexpected& e) {
            thrown = true;
            EXPECT_STREQ(e.what(), "unexpected");
            EXPECT_EQ(media_test::api_of(e), "avpicture_alloc");
            const int* err = media_test::errno_of(e);
            ASSERT_NE(err, nullptr);
            // FFmpeg's own error codes are negative; the number attached to the exception must be
            // positive.
            EXPECT_GT(*err, 0);
        }
        EXPECT_TRUE(thrown) << c.format << " " << c.width << "x" << c.height;
    }
}

TEST(FFPicture, DecodedFrameReleasesBuffersItReferences) {
    corvane::media::AVFramePtr frame = corvane::media::vq_create_decoded_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->data[0], nullptr);
    // What a decoder leaves behind: a reference-counted buffer. The deleter
    // must drop it (AddressSanitizer's leak check fails the run otherwise).
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = 8;
    frame->height = 8;
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    // The copy shares ownership, so the buffer must outlive the first reset and go only with the
    // second.
    corvane::media::AVFramePtr other = frame;
    frame.reset();
    EXPECT_NE(other->data[0], nullptr);
    other.reset();
}

TEST(FFPicture, DeletersIgnoreNull) {
    corvane::media::details::_AVFrameDestroy(nullptr);
    corvane::media::details::_AVPictureDestroy(nullptr);
}

}  // namespace
