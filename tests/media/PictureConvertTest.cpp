/*
 * Checks a converter that scales pictures and changes their pixel format into a single destination
 * picture. Solid RGB pictures from solid_rgb go through convert(), and the tests read luma or raw
 * bytes back from the result. Results of one converter share memory, so a result keeps its content
 * until the next convert() unless it is cloned before. The last tests cover refused constructor
 * parameters and input pictures that do not fit the configured source.
 */
#include "corvane/media/picture_convert.h"

#include "MediaTestSupport.h"
#include "ffmpeg/VQFFVideoData.h"

#include <gtest/gtest.h>
#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <cstring>

namespace {

using namespace corvane;
using namespace corvane::media;

constexpr vq_pixel_format_t kYuv420p = 0;
constexpr vq_pixel_format_t kRgb24 = 2;

video_data_ptr solid_rgb(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    AVFramePtr frame = vq_create_picture(kRgb24, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are linesize bytes apart, which can exceed 3 * w because of padding; pixel (2,
            // 1) therefore starts at linesize + 6.
            uint8_t* p = frame->data[0] + y * frame->linesize[0] + 3 * x;
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    return boost::make_shared<ff_video_data>(frame, w, h, kRgb24);
}

TEST(PictureConvert, ResultsShareTheOneDestinationPicture) {
    picture_convert_ptr conv =
        boost::make_shared<swscale_picture_convert>(64, 48, kRgb24, 32, 24, kYuv420p, 2);
    video_data_ptr white = conv->convert(solid_rgb(64, 48, 255, 255, 255));
    ASSERT_TRUE(white);
    EXPECT_EQ(white->width(), 32);
    EXPECT_EQ(white->height(), 24);
    EXPECT_EQ(white->pixel_format(), kYuv420p);
    EXPECT_GT(white->plane(0)[0], 230);  // luma of white, limited range

    // Limited-range luma runs from 16 for black to 235 for white, so the bounds 20 and 230 leave a
    // little room for rounding.
    video_data_ptr black = conv->convert(solid_rgb(64, 48, 0, 0, 0));
    EXPECT_NE(white.get(), black.get());
    EXPECT_EQ(white->data(), black->data());
    EXPECT_EQ(black->width(), 32);
    EXPECT_EQ(black->pixel_format(), kYuv420p);
    // The first result now shows the second picture.
    EXPECT_LT(white->plane(0)[0], 20);
    // 32 bytes are one full luma row of the 32-pixel-wide target.
    EXPECT_EQ(0, std::memcmp(white->plane(0), black->plane(0), 32));
}

TEST(PictureConvert, EqualGeometryStillCopiesIntoOwnMemory) {
    picture_convert_ptr conv =
        boost::make_shared<swscale_picture_convert>(16, 8, kRgb24, 16, 8, kRgb24, 4);
    video_data_ptr source = solid_rgb(16, 8, 10, 200, 30);
    source->plane(0)[0] = 99;  // one distinct pixel byte
    video_data_ptr out = conv->convert(source);
    EXPECT_NE(out->data(), source->data());
    // Rows are compared one by one since the two pictures may be padded differently; 48 bytes are
    // 16 pixels of 3 bytes.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(0, std::memcmp(out->plane(0) + y * out->line_size(0),
                                 source->plane(0) + y * source->line_size(0), 48))
            << "row " << y;
}

TEST(PictureConvert, CloneKeepsAResultPastTheNextCall) {
    picture_convert_ptr conv =
        boost::make_shared<swscale_picture_convert>(8, 8, kRgb24, 8, 8, kYuv420p, 2);
    // The clone has to be taken before the next convert(), which overwrites the shared picture
    // with black.
    video_data_ptr kept = conv->convert(solid_rgb(8, 8, 255, 255, 255))->clone();
    conv->convert(solid_rgb(8, 8, 0, 0, 0));
    EXPECT_GT(kept->plane(0)[0], 230);
}

TEST(PictureConvert, RefusedParametersNameTheCall) {
    try {
        swscale_picture_convert bad(64, 48, 10000, 32, 24, kYuv420p, 2);
        FAIL() << "no error";
    } catch (const picture_convert::error& e) {
        EXPECT_STREQ(e.what(), "corvane sdk error");
        EXPECT_EQ(media_test::api_of(e), "sws_getContext");
    }
    EXPECT_THROW(swscale_picture_convert(0, 0, kRgb24, 32, 24, kYuv420p, 2),
                 picture_convert::error);
}

TEST(PictureConvert, PictureNotMatchingTheSourceIsRefused) {
    picture_convert_ptr conv =
        boost::make_shared<swscale_picture_convert>(64, 48, kRgb24, 32, 24, kYuv420p, 2);
    // A smaller picture would be read past its end with the source height.
    EXPECT_THROW(conv->convert(solid_rgb(64, 16, 1, 2, 3)), errors::invalid_argument);
    EXPECT_THROW(conv->convert(solid_rgb(32, 48, 1, 2, 3)), errors::invalid_argument);
    // The size matches here, so the pixel format alone must cause the refusal.
    AVFramePtr yuv = vq_create_picture(kYuv420p, 64, 48);
    EXPECT_THROW(conv->convert(boost::make_shared<ff_video_data>(yuv, 64, 48, kYuv420p)),
                 errors::invalid_argument);
    EXPECT_THROW(conv->convert(video_data_ptr()), errors::invalid_pointer);
}

}  // namespace
