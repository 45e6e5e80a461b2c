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
    if (va.dimensions() != vb.dimensions())
        return false;
    for (std::ptrdiff_t y = 0; y < va.height(); ++y)
        if (std::memcmp(&va(0, y), &vb(0, y), 3 * va.width()) != 0)
            return false;
    return true;
}

} // namespace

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
    for (int x = 0; x < 4; ++x)
        p(x, 0) = gil::rgb8_pixel_t(10 + 40 * x, 100, 200);
    gil::rgb8_image_t frame(5, 1);
    gil_compose_frame composer(&frame);
    composer.clear_frame();
    composer.compose(gil::const_view(pic), 1, 0, 0, 1, 0.5, 0, 1);
    auto f = gil::const_view(frame);
    EXPECT_EQ(f(0, 0), gil::rgb8_pixel_t(0, 0, 0));
    EXPECT_EQ(f(1, 0)[0], 30); // halfway between 10 and 50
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
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(gil::const_view(frame)(2, 2)[ch], 46);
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
        {0, 0, 0, 0, 0, 0},    // det = 0
        {1, 0, 0, 0, 0, 0},    // det = 0
        {inf, 0, 0, inf, 0, 0},
        {1, 0, 0, 1, nan, 0},
        {1, 0, 0, 1, 0, -inf},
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
    gil::rgb8_image_t frame(5, 3, 8); // rows padded to 8 bytes
    gil::fill_pixels(gil::view(frame), gil::rgb8_pixel_t(9, 9, 9));
    gil_compose_frame composer(&frame);
    composer.clear_frame();
    EXPECT_TRUE(same_bytes(frame, filled(5, 3, 0)));
}

// A generic transform with rotation and a picture partly outside the frame:
// the plain loop of the definition, pixel by pixel.
namespace {

void reference_compose(gil::rgb8_image_t& frame, const gil::rgb8c_view_t& pic, double a, double b,
                       double c, double d, double e, double f, double alpha) {
    const double det = a * d - b * c;
    const double ia = d / det, ib = (-b) / det, ic = (-c) / det, id = a / det;
    const double ie = (f * c - e * d) / det, iff = (b * e - a * f) / det;
    auto out = gil::view(frame);
    const int w = static_cast<int>(pic.width()), h = static_cast<int>(pic.height());
    for (int y = 0; y < out.height(); ++y) {
        const double cy = ic * y, dy = id * y;
        for (int x = 0; x < out.width(); ++x) {
            const double sx = (ia * x + cy) + ie;
            const double sy = (ib * x + dy) + iff;
            const double tx = sx >= 0 ? sx : sx - 1, ty = sy >= 0 ? sy : sy - 1;
            if (!(tx > -2147483648.0 && tx < 2147483648.0 && ty > -2147483648.0 && ty < 2147483648.0))
                continue;
            const int ix = static_cast<int>(tx), iy = static_cast<int>(ty);
            if (ix < 0 || iy < 0 || ix >= w || iy >= h)
                continue;
            const double fx = sx - ix, fy = sy - iy;
            const int xs[4] = {ix, ix + 1 < w ? ix + 1 : ix, ix, ix + 1 < w ? ix + 1 : ix};
            const int ys[4] = {iy, iy, iy + 1 < h ? iy + 1 : iy, iy + 1 < h ? iy + 1 : iy};
            const double ws[4] = {((1 - fx) * (1 - fy)) * alpha, (fx * (1 - fy)) * alpha,
                                  ((1 - fx) * fy) * alpha, (fx * fy) * alpha};
            for (int ch = 0; ch < 3; ++ch) {
                double v = out(x, y)[ch];
                for (int k = 0; k < 4; ++k)
                    v += pic(xs[k], ys[k])[ch] * ws[k];
                out(x, y)[ch] = v >= 255 ? 255 : v < 0 ? 0 : static_cast<std::uint8_t>(static_cast<int>(v));
            }
        }
    }
}

} // namespace

TEST(ComposeFrame, MatchesThePlainDefinitionForMovedAndTurnedPictures) {
    const gil::rgb8_image_t pic = pattern(97, 61);
    const double transforms[][6] = {
        {0.7, 0.2, -0.25, 0.65, 13.3, -7.9},
        {1.37, 0, 0, 1.37, -20.5, -11.25},
        {-0.9, 0, 0, 0.9, 80.1, 3.3},
        {0.3, 0, 0, 0.3, 60.5, 40.25},
        {0, 1, 1, 0, 0.5, 0.5},
    };
    for (const auto& t : transforms) {
        gil::rgb8_image_t fast = pattern(120, 70), plain = pattern(120, 70);
        gil_compose_frame composer(&fast, 1);
        composer.compose(gil::const_view(pic), t[0], t[1], t[2], t[3], t[4], t[5], 0.6);
        reference_compose(plain, gil::const_view(pic), t[0], t[1], t[2], t[3], t[4], t[5], 0.6);
        EXPECT_TRUE(same_bytes(fast, plain)) << t[0] << " " << t[4];
    }
}

TEST(ComposeFrame, RowsSplitAmongWorkersGiveTheSameBytes) {
    // A transition frame: the ending slide, then the starting one.
    const gil::rgb8_image_t out_pic = pattern(700, 400), in_pic = pattern(500, 640);
    gil::rgb8_image_t plain(480, 270), split(480, 270);
    gil_compose_frame one(&plain, 1), four(&split, 4);
    for (gil_compose_frame* c : {&one, &four}) {
        c->clear_frame();
        c->compose(gil::const_view(out_pic), 0.77, 0, 0, 0.77, -31.4, -15.2, 0.37);
        c->compose(gil::const_view(in_pic), 0.9, 0, 0, 0.9, -2.5, -120.75, 0.66);
    }
    EXPECT_TRUE(same_bytes(plain, split));
    EXPECT_EQ(four.frames(), 2u);
    EXPECT_GT(four.total_time(), 0);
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
