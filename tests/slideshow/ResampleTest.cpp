/*
 * Checks Gaussian kernels, blurring, affine resampling and bounds on small synthetic images whose
 * answers can be worked out by hand. The resampling tests let resample_affine size an empty
 * destination, then check its dimensions before reading pixels, because a view must not be indexed
 * outside its size. Where samples land on source pixels the comparison is exact, so smoothing or a
 * shift fails.
 */
#include "corvane/image/resample.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bg = boost::gil;
using namespace corvane::image::gil;

namespace {

// Red steps by 3 along x and green by 7 along y, so neighbours differ and a shifted or mirrored
// result does not match by accident. The casts wrap modulo 256: at (100, 10) red is 310, stored as
// 54.
bg::rgb8_image_t resample_source(int w, int h) {
    bg::rgb8_image_t img(w, h);
    auto v = bg::view(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v(x, y) = bg::rgb8_pixel_t(static_cast<std::uint8_t>(x * 3 + y),
                                       static_cast<std::uint8_t>(y * 7),
                                       static_cast<std::uint8_t>(x ^ y));
    return img;
}

} // namespace

TEST(GaussianKernel, SizesAndWeights) {
    struct row {
        double sigma;
        std::size_t size;
        // Weights from the centre outwards. The kernel is symmetric, so size / 2 + 1 entries
        // describe it all, such as 4 for size 7.
        std::vector<double> centre_side;
    };
    const row rows[] = {
        {0.2, 3, {0.9999925, 0.0000037}},
        {1.0 / 3, 3, {0.97826, 0.01087}},
        {0.5, 3, {0.78699, 0.10651}},
        {1, 7, {0.39905, 0.24204, 0.05401, 0.00443}},
        {1.5, 9, {0.26656, 0.21344, 0.10959, 0.03607, 0.00761}},
        {2, 11, {0.20057, 0.177, 0.12165, 0.06511, 0.02714, 0.00881}},
        {3, 15, {0.1346, 0.12732, 0.10778, 0.08164, 0.05534, 0.03356, 0.01822, 0.00885}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.sigma);
        const std::vector<double> k = gaussian_kernel(r.sigma);
        ASSERT_EQ(k.size(), r.size);
        double sum = 0;
        for (double w : k)
            sum += w;
        EXPECT_NEAR(sum, 1, 1e-12);
        const std::size_t c = k.size() / 2;
        for (std::size_t i = 0; i < r.centre_side.size(); ++i) {
            EXPECT_NEAR(k[c + i], r.centre_side[i], 6e-6) << i;
            EXPECT_EQ(k[c + i], k[c - i]);
        }
    }
    // Zero, negative, vanishingly small and non-finite sigmas must give the kernel that leaves a
    // pixel unchanged, not NaN weights.
    for (double tiny : {0.0, -1.0, 1e-17, std::nan(""), double(INFINITY)}) {
        const std::vector<double> k = gaussian_kernel(tiny);
        EXPECT_EQ(k, (std::vector<double>{0, 1, 0})) << tiny;
    }
}

// Taps outside the image count as black and the weights are not rescaled. At an edge the centre
// and one side remain: 200 * (0.39905 + 0.24204 + 0.05401 + 0.00443) is 139.9, stored as 139
// because the fraction is dropped. A corner loses weight both ways, giving 97.
TEST(GaussianBlur, UniformGreyDarkensOnlyAtTheBorder) {
    bg::rgb8_image_t img(12, 10);
    bg::fill_pixels(bg::view(img), bg::rgb8_pixel_t(200, 200, 200));
    gaussian_blur(bg::view(img), gaussian_kernel(1));
    auto v = bg::const_view(img);
    // Sigma 1 gives three taps to each side, so in a 12 by 10 image the full kernel fits for x 3
    // to 8 and y 3 to 6.
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 9; ++x)
            EXPECT_EQ(v(x, y), bg::rgb8_pixel_t(200, 200, 200)) << x << "," << y;
    EXPECT_EQ(v(5, 0)[0], 139);
    EXPECT_EQ(v(0, 5)[1], 139);
    EXPECT_EQ(v(11, 5)[2], 139);
    EXPECT_EQ(v(5, 9)[0], 139);
    for (auto corner : {v(0, 0), v(11, 0), v(0, 9), v(11, 9)})
        EXPECT_EQ(corner, bg::rgb8_pixel_t(97, 97, 97));
}

TEST(Resample, UnitScaleCopiesExactly) {
    const bg::rgb8_image_t src = resample_source(37, 23);
    bg::rgb8_image_t dst;
    resample_affine(bg::const_view(src), dst, 1, 0);
    ASSERT_EQ(dst.dimensions(), src.dimensions());
    EXPECT_TRUE(bg::equal_pixels(bg::const_view(src), bg::const_view(dst)));
}

TEST(Resample, HalfScalePicksEverySecondPixel) {
    const bg::rgb8_image_t src = resample_source(500, 376);
    bg::rgb8_image_t dst;
    resample_affine(bg::const_view(src), dst, 0.5, 0);
    ASSERT_EQ(dst.width(), 250);
    ASSERT_EQ(dst.height(), 188);
    auto s = bg::const_view(src);
    auto d = bg::const_view(dst);
    for (int y = 0; y < 188; y += 7)
        for (int x = 0; x < 250; x += 5)
            ASSERT_EQ(d(x, y), s(2 * x, 2 * y)) << x << "," << y;
}

TEST(Resample, SizesOfScaledAndTurnedResults) {
    struct row {
        int w, h;
        double scale, angle;
        int out_w, out_h;
    };
    // Turning by 90 or 270 swaps the scaled sides: 500 by 375 at 0.6 is 300 by 225, then 225 by
    // 300.
    const row rows[] = {
        {500, 375, 0.6, 0, 300, 225},   {500, 375, 0.6, 90, 225, 300},
        {500, 375, 0.6, 180, 300, 225}, {500, 375, 0.6, 270, 225, 300},
        {100, 75, 0.8, 0, 80, 60},      {100, 75, 2, 0, 200, 150},
    };
    for (const row& r : rows) {
        bg::rgb8_image_t src(r.w, r.h), dst;
        resample_affine(bg::const_view(src), dst, r.scale, r.angle);
        EXPECT_EQ(dst.width(), r.out_w) << r.angle << " " << r.scale;
        EXPECT_EQ(dst.height(), r.out_h) << r.angle << " " << r.scale;
    }
}

TEST(Resample, QuarterTurnIsClockwise) {
    // Source top-left corner ends at the top-right after a clockwise turn.
    bg::rgb8_image_t src(6, 4);
    bg::fill_pixels(bg::view(src), bg::rgb8_pixel_t(0, 0, 255));
    bg::view(src)(0, 0) = bg::rgb8_pixel_t(255, 0, 0);
    bg::view(src)(1, 0) = bg::rgb8_pixel_t(255, 0, 0);
    bg::view(src)(0, 1) = bg::rgb8_pixel_t(255, 0, 0);
    bg::view(src)(1, 1) = bg::rgb8_pixel_t(255, 0, 0);
    bg::rgb8_image_t dst;
    resample_affine(bg::const_view(src), dst, 1, 90);
    ASSERT_EQ(dst.width(), 4);
    ASSERT_EQ(dst.height(), 6);
    auto d = bg::const_view(dst);
    EXPECT_GT(d(3, 0)[0], 200);
    EXPECT_LT(d(0, 5)[0], 50);
}

TEST(Resample, QuarterTurnsMovePixelsExactlyWithoutBlackEdges) {
    const bg::rgb8_image_t src = resample_source(6, 4);
    auto s = bg::const_view(src);
    struct row {
        double angle;
        int w, h;
    };
    // Angles wrap at a full turn: 450 must act as 90, and -90 as 270.
    for (const row r : {row{90, 4, 6}, row{180, 6, 4}, row{270, 4, 6}, row{-90, 4, 6}, row{450, 4, 6}}) {
        SCOPED_TRACE(r.angle);
        bg::rgb8_image_t dst;
        resample_affine(s, dst, 1, r.angle);
        ASSERT_EQ(dst.width(), r.w);
        ASSERT_EQ(dst.height(), r.h);
        auto d = bg::const_view(dst);
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                // The expected pixel is found by mapping the destination back to the source: at 90
                // degrees d(3, 0) comes from s(0, 0).
                bg::rgb8_pixel_t want;
                if (r.angle == 90 || r.angle == 450)
                    want = s(y, 3 - x);
                else if (r.angle == 180)
                    want = s(5 - x, 3 - y);
                else
                    want = s(5 - y, x);
                EXPECT_EQ(d(x, y), want) << x << "," << y;
            }
    }
}

// A point is inside from 0 up to, but not including, the width or height, so at width 8 an x of
// 7.9 is accepted and 8 is not. A refused call must leave px untouched.
TEST(BicubicSample, PointsOutsideTheSourceAreNotSampled) {
    const bg::rgb8_image_t src = resample_source(8, 6);
    struct row {
        double x, y;
        bool sampled;
    };
    const row rows[] = {{-0.5, 2, false}, {2, -0.001, false}, {8, 2, false}, {2, 6, false},
                        {7.9, 5.9, true}, {0, 0, true},       {NAN, 1, false}, {1e12, 1, false}};
    for (const row& r : rows) {
        bg::rgb8_pixel_t px(1, 2, 3);
        EXPECT_EQ(bicubic_sample(bg::const_view(src), r.x, r.y, px, 1), r.sampled) << r.x << "," << r.y;
        if (!r.sampled) {
            EXPECT_EQ(px, bg::rgb8_pixel_t(1, 2, 3));
        }
    }
}

// The matrix maps (x, y) to (-y, x), so (10, 4) goes to (-4, 10). Minimum and maximum must be
// taken afresh from the mapped corners.
TEST(TransformedBounds, CoversTheFourCorners) {
    const bounds_box b = transformed_bounds({0, 0, 10, 4}, affine_matrix(0, 1, -1, 0, 0, 0));
    EXPECT_DOUBLE_EQ(b.x_min, -4);
    EXPECT_DOUBLE_EQ(b.x_max, 0);
    EXPECT_DOUBLE_EQ(b.y_min, 0);
    EXPECT_DOUBLE_EQ(b.y_max, 10);
}
