/*
 * Checks the picture classes: the format description, pictures laid over an FFmpeg frame, and
 * clone. A picture over a frame shares the frame's memory and keeps it alive, while a clone has
 * memory and row lengths of its own. The tests therefore compare addresses and reference counts
 * for the first, and row contents for the second.
 */
#include "ffmpeg/VQFFVideoData.h"

#include "corvane/errors.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>

namespace {

using namespace corvane;
using namespace corvane::media;

TEST(VideoFormat, CreateForms) {
    const auto f = video_format::create(640, 360, 2);
    EXPECT_EQ(f->width(), 640);
    EXPECT_EQ(f->height(), 360);
    EXPECT_EQ(f->pixel_format(), 2);
    // Without a frame rate argument the format reports 1/1, not 0.
    EXPECT_EQ(f->frame_rate().num, 1);
    EXPECT_EQ(f->frame_rate().den, 1);

    const auto g = video_format::create(1280, 720, 0, vq_rational_t{30000, 1001});
    const auto copy = video_format::create(g.get());
    EXPECT_EQ(copy->width(), 1280);
    EXPECT_EQ(copy->height(), 720);
    EXPECT_EQ(copy->pixel_format(), 0);
    EXPECT_EQ(copy->frame_rate().num, 30000);
    EXPECT_EQ(copy->frame_rate().den, 1001);
    // The cast makes the null a video_format pointer, so this calls the copying form used just
    // above.
    EXPECT_THROW(video_format::create(static_cast<const video_format*>(nullptr)),
                 errors::invalid_pointer);
}

TEST(VideoData, OverFrameReportsFrameGeometry) {
    struct Case {
        vq_pixel_format_t format;
        std::int64_t size;
    };
    // 640 x 360 is 230400 pixels: at 3 bytes each that makes 691200, at one and a half 345600.
    for (const Case c : {Case{0, 345600}, Case{2, 691200}, Case{12, 345600}}) {
        SCOPED_TRACE(c.format);
        AVFramePtr frame = vq_create_picture(c.format, 640, 360);
        ff_video_data picture(frame, 640, 360, c.format);
        EXPECT_EQ(picture.width(), 640);
        EXPECT_EQ(picture.height(), 360);
        EXPECT_EQ(picture.pixel_format(), c.format);
        // The count is 4 for all three formats, so it does not tell how many planes hold data;
        // unused ones show up as null pointers in the loop below.
        EXPECT_EQ(picture.planes(), 4);
        EXPECT_EQ(picture.size(), c.size);
        EXPECT_EQ(picture.data(), frame->data[0]);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(picture.plane(i), frame->data[i]);
            EXPECT_EQ(picture.line_size(i), frame->linesize[i]);
        }
    }
}

TEST(VideoData, PictureSharesFrameUntilLastHolderGoes) {
    AVFramePtr frame = vq_create_picture(2, 4, 4);
    {
        ff_video_data picture(frame, 4, 4, 2);
        // One reference is the test's, the other the picture's own, which goes away with the
        // block.
        EXPECT_EQ(frame.use_count(), 2);
    }
    EXPECT_EQ(frame.use_count(), 1);
    EXPECT_THROW(ff_video_data(AVFramePtr(), 4, 4, 2), errors::invalid_pointer);
}

// A picture whose rows carry padding, as a decoder or the slideshow's own
// image may hand over.
class padded_rgb : public video_data::Impl {
public:
    // Pixel bytes are y * 31 + x, so rows differ; in the 5 x 3 picture they reach 2 * 31 + 14 = 76
    // at most. Padding is 0xEE (238), so padding copied as pixels would be noticed.
    padded_rgb(int w, int h, int stride) : w_(w), h_(h), stride_(stride), bytes_(stride * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < stride; ++x)
                bytes_[y * stride + x] = static_cast<uint8_t>(x < w * 3 ? (y * 31 + x) : 0xEE);
    }
    int width() const override { return w_; }
    int height() const override { return h_; }
    vq_pixel_format_t pixel_format() const override { return 2; }
    uint8_t* data() const override { return const_cast<uint8_t*>(bytes_.data()); }
    // Counts pixel bytes only: 5 x 3 x 3 = 45, though with a stride of 32 the buffer holds 96.
    std::int64_t size() const override { return w_ * h_ * 3; }
    std::int64_t planes() const override { return 1; }
    uint8_t* plane(int i) const override { return i == 0 ? data() : nullptr; }
    int line_size(int i) const override { return i == 0 ? stride_ : 0; }

private:
    int w_, h_, stride_;
    std::vector<uint8_t> bytes_;
};

TEST(VideoData, CloneIsIndependentDeepCopy) {
    video_data source(new padded_rgb(5, 3, 32));
    video_data_ptr copy = source.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width(), 5);
    EXPECT_EQ(copy->height(), 3);
    EXPECT_EQ(copy->pixel_format(), 2);
    EXPECT_EQ(copy->planes(), 1);  // taken from the source
    EXPECT_EQ(copy->size(), 45);
    EXPECT_NE(copy->data(), source.data());
    // The copy's rows are its own allocation's, without the source's padding.
    EXPECT_EQ(copy->line_size(0), 15);
    // The two pictures have different strides, so each row is found with its own picture's line
    // size and only the 15 pixel bytes are compared.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(0, std::memcmp(copy->plane(0) + y * copy->line_size(0),
                                 source.plane(0) + y * source.line_size(0), 15));
    const uint8_t before = source.data()[0];
    copy->data()[0] = static_cast<uint8_t>(before + 1);
    EXPECT_EQ(source.data()[0], before);
}

TEST(VideoData, CloneOfFramePictureCopiesEveryPlane) {
    AVFramePtr frame = vq_create_picture(0, 64, 36);
    for (int p = 0; p < 3; ++p) {
        // Both colour planes have half the rows and columns of the first: 32 x 18 for a 64 x 36
        // picture.
        const int rows = p == 0 ? 36 : 18;
        // Every row gets a value of its own, 10 * (plane + 1) + row, so a row copied to the wrong
        // place within its plane fails the comparison.
        for (int y = 0; y < rows; ++y)
            std::memset(frame->data[p] + y * frame->linesize[p], 10 * (p + 1) + y,
                        frame->linesize[p]);
    }
    ff_video_data source(frame, 64, 36, 0);
    video_data_ptr copy = source.clone();
    EXPECT_EQ(copy->planes(), 4);
    EXPECT_EQ(copy->size(), source.size());
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? 36 : 18, cols = p == 0 ? 64 : 32;
        EXPECT_NE(copy->plane(p), source.plane(p));
        for (int y = 0; y < rows; ++y)
            EXPECT_EQ(0, std::memcmp(copy->plane(p) + y * copy->line_size(p),
                                     source.plane(p) + y * source.line_size(p), cols))
                << "plane " << p << " row " << y;
    }
    std::memset(copy->plane(1), 0, 32);
    // Plane 1, row 0 was filled with 10 * 2 + 0 = 20; a 0 here would mean the clone shares the
    // source's memory.
    EXPECT_EQ(source.plane(1)[0], 20);
}

TEST(VideoData, CloneOfUnallocatablePictureFails) {
    // Zero size: the new picture cannot be made and no copy appears.
    video_data source(new padded_rgb(0, 0, 0));
    EXPECT_THROW(source.clone(), errors::unexpected);
}

}  // namespace
