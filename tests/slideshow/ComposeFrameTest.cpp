#include "corvane/slideshow2/compose_frame.h"

#include "corvane/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

using namespace corvane::media::slideshow2;
namespace gil = boost::gil;

namespace {

gil::rgb8_image_t pattern(int w, int h) {
    gil::rgb8_image_t img(w, h);
    auto v = gil::view(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v(x, y) = gil::rgb8_pixel_t(static_cast<std::uint8_t>(x * 7 + y),
                                        static_cast<std::uint8_t>(y * 5 + 3),
                                        static_cast<std::uint8_t>((x ^ y) * 3));
    return img;
}

gil::rgb8_image_t filled(int w, int h, std::uint8_t value) {
    gil::rgb8_image_t img(w, h);
    gil::fill_pixels(gil::view(img), gil::rgb8_pixel_t(value, value, value));
    return img;
}

bool same_bytes(const gil::rgb8_image_t& a, const gil::rgb8_image_t& b) {
    auto va = gil::const_view(a), vb = gil::const_view(b);
    if (va.dimensions() != vb.dimensions()) return false;
    for (std::ptrdiff_t y = 0; y < va.height(); ++y)
        if (std::memcmp(&va(0, y), &vb(0, y), 3 * va.width()) != 0) return false;
    return true;
}

}  // namespace

TEST(ComposeFrame, IdentityCopiesTheTopLeftOfThePicture) {
    gil::rgb8_image_t frame(8, 6);
    gil_compose_frame composer(&frame);
    const gil::rgb8_image_t pic = pattern(5, 9);
    composer.clear_frame();
    composer.compose(gil::const_view(pic), 1, 0, 0, 1, 0, 0, 1);
    auto f = gil::const_view(frame);
    auto p = gil::const_view(pic);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const gil::rgb8_pixel_t want = x < 5 ? p(x, y) : gil::rgb8_pixel_t(0, 0, 0);
            EXPECT_EQ(f(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(composer.frames(), 1u);
}

TEST(ComposeFrame, EdgesRepeatTheLastColumnAndSkipNegativePoints) {
    // One frame row sampling a 4 x 1 picture at x' = x - 0.5: the first pixel
    // sees -0.5 (not drawn), the last one sees 3.5 (the last column alone).
    gil::rgb8_image_t pic(4, 1);
    auto p = gil::view(pic);
    for (int x = 0; x < 4; ++x) p(x, 0) = gil::rgb8_pixel_t(10 + 40 * x, 100, 200);
    gil::rgb8_image_t frame(5, 1);
    gil_compose_frame composer(&frame);
    composer.clear_frame();
    composer.compose(gil::const_view(pic), 1, 0, 0, 1, 0.5, 0, 1);
    auto f = gil::const_view(frame);
    EXPECT_EQ(f(0, 0), gil::rgb8_pixel_t(0, 0, 0));
    EXPECT_EQ(f(1, 0)[0], 30);  // halfway between 10 and 50
    EXPECT_EQ(f(4, 0), gil::rgb8_pixel_t(130, 100, 200));
}

TEST(ComposeFrame, TwoSlidesAtOneEleventhTruncateEachStep) {
    gil::rgb8_image_t frame(4, 4);
    gil_compose_frame composer(&frame);
    const gil::rgb8_image_t white = filled(4, 4, 255);
    composer.clear_frame();
    composer.compose(gil::const_view(white), 1, 0, 0, 1, 0, 0, 1.0 / 11);
    EXPECT_EQ(gil::const_view(frame)(2, 2)[0], 23);
    composer.compose(gil::const_view(white), 1, 0, 0, 1, 0, 0, 1.0 / 11);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(gil::const_view(frame)(2, 2)[ch], 46);
}

TEST(ComposeFrame, WeightsAboveOneSaturate) {
    gil::rgb8_image_t frame(3, 3);
    gil_compose_frame composer(&frame);
    const gil::rgb8_image_t grey = filled(3, 3, 200);
    composer.clear_frame();
    composer.compose(gil::const_view(grey), 1, 0, 0, 1, 0, 0, 0.8);
    composer.compose(gil::const_view(grey), 1, 0, 0, 1, 0, 0, 0.8);
    EXPECT_EQ(gil::const_view(frame)(1, 1), gil::rgb8_pixel_t(255, 255, 255));
}

TEST(ComposeFrame, NonFiniteTransformsDrawNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double transforms[][6] = {
        {0, 0, 0, 0, 0, 0},  // det = 0
        {1, 0, 0, 0, 0, 0},  // det = 0
        {inf, 0, 0, inf, 0, 0}, {1, 0, 0, 1, nan, 0}, {1, 0, 0, 1, 0, -inf},
    };
    const gil::rgb8_image_t pic = filled(6, 6, 90);
    for (const auto& t : transforms) {
        gil::rgb8_image_t frame(6, 6);
        gil_compose_frame composer(&frame);
        composer.clear_frame();
        composer.compose(gil::const_view(pic), t[0], t[1], t[2], t[3], t[4], t[5], 1);
        EXPECT_TRUE(same_bytes(frame, filled(6, 6, 0))) << t[0] << " " << t[4];
    }
}

TEST(ComposeFrame, ClearFrameHandlesPaddedRows) {
    gil::rgb8_image_t frame(5, 3, 8);  // rows padded to 8 bytes
    gil::fill_pixels(gil::view(frame), gil::rgb8_pixel_t(9, 9, 9));
    gil_compose_frame composer(&frame);
    composer.clear_frame();
    EXPECT_TRUE(same_bytes(frame, filled(5, 3, 0)));
}

// Moved, turned and scaled pictures, partly outside the frame, with the
// expected red channel worked out by hand from each pixel's source point.
// The frame starts grey (100); -1 marks a pixel whose source point lies
// outside the picture, which keeps its 100.
namespace {

struct placement_case {
    const char* name;
    double t[6];
    double alpha;
    int frame_w, frame_h;
    std::vector<int> red;  // row by row
};

}  // namespace

TEST(ComposeFrame, PlacesMovedTurnedAndScaledPictures) {
    // Red of the 3 x 2 picture: 10 50 90 / 130 170 210; green and blue 0.
    gil::rgb8_image_t pic(3, 2);
    const int red[2][3] = {{10, 50, 90}, {130, 170, 210}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            gil::view(pic)(x, y) = gil::rgb8_pixel_t(static_cast<std::uint8_t>(red[y][x]), 0, 0);

    const placement_case cases[] = {
        // Swapped axes: frame (x, y) shows picture (y, x); 100 + 170 and
        // 100 + 210 saturate.
        {"transposed",
         {0, 1, 1, 0, 0, 0},
         1,
         3,
         4,
         {110, 230, -1,  //
          150, 255, -1,  //
          190, 255, -1,  //
          -1, -1, -1}},
        // Half a turn: source (3 - x, 1 - y), so x = 0 falls right of the
        // picture and the last row above it; half weight.
        {"half turn",
         {-1, 0, 0, -1, 3, 1},
         0.5,
         4,
         3,
         {-1, 205, 185, 165,  //
          -1, 145, 125, 105,  //
          -1, -1, -1, -1}},
        // Twice the size, one pixel right and half a picture row up: source
        // (x/2 - 1/2, y/2 + 1/2), half weight. Row 0 lies between the
        // picture's rows, rows 1 and 2 on its last row (repeated), row 3
        // below it; column 6 repeats the last column, column 7 is beyond it.
        {"magnified", {2, 0, 0, 2, 1, -1}, 0.5, 8, 4, {-1, 135, 145, 155, 165, 175, 175, -1,  //
                                                       -1, 165, 175, 185, 195, 205, 205, -1,  //
                                                       -1, 165, 175, 185, 195, 205, 205, -1,  //
                                                       -1, -1,  -1,  -1,  -1,  -1,  -1,  -1}},
    };
    for (const placement_case& c : cases) {
        gil::rgb8_image_t frame = filled(c.frame_w, c.frame_h, 100);
        gil_compose_frame composer(&frame, 1);
        composer.compose(gil::const_view(pic), c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5],
                         c.alpha);
        auto f = gil::const_view(frame);
        for (int y = 0; y < c.frame_h; ++y)
            for (int x = 0; x < c.frame_w; ++x) {
                const int want = c.red[static_cast<std::size_t>(y * c.frame_w + x)];
                const auto r = static_cast<std::uint8_t>(want < 0 ? 100 : want);
                EXPECT_EQ(f(x, y), gil::rgb8_pixel_t(r, 100, 100))
                    << c.name << " at " << x << "," << y;
            }
    }
}

TEST(ComposeFrameConcurrency, RowsSplitAmongWorkersGiveTheSameBytes) {
    // Transition frames one after another: the ending slide, then the
    // starting one, each frame handed to the same helper threads.
    const gil::rgb8_image_t out_pic = pattern(700, 400), in_pic = pattern(500, 640);
    gil::rgb8_image_t plain(480, 270), split(480, 270);
    gil_compose_frame one(&plain, 1), four(&split, 4);
    for (int frame = 0; frame < 3; ++frame) {
        const double shift = 3.25 * frame;
        for (gil_compose_frame* c : {&one, &four}) {
            c->clear_frame();
            c->compose(gil::const_view(out_pic), 0.77, 0, 0, 0.77, -31.4 - shift, -15.2, 0.37);
            c->compose(gil::const_view(in_pic), 0.9, 0, 0, 0.9, -2.5, -120.75 + shift, 0.66);
        }
        EXPECT_TRUE(same_bytes(plain, split)) << "frame " << frame;
    }
    EXPECT_EQ(four.frames(), 6u);
}

TEST(ComposeFrame, StatisticIsLoggedOnlyAfterCompositions) {
    std::ostringstream info;
    std::ostream* old = corvane::log_info.stream();
    corvane::log_info.set_stream(&info);
    gil::rgb8_image_t frame(4, 4);
    { gil_compose_frame idle(&frame); }
    const std::string after_idle = info.str();
    {
        gil_compose_frame busy(&frame);
        const gil::rgb8_image_t pic = filled(4, 4, 1);
        busy.compose(gil::const_view(pic), 1, 0, 0, 1, 0, 0, 1);
    }
    corvane::log_info.set_stream(old);
    EXPECT_EQ(after_idle, "");
    EXPECT_NE(info.str().find("[gil_compose_frame] avg fps : "), std::string::npos) << info.str();
}
