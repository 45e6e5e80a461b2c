// Every composition kernel against a plain per-pixel reference of the
// bilinear add, on random transforms, weights and sizes: the bytes must be
// identical, since equal inputs must give equal frames on every machine.
#include "../../sdk/src/slideshow2/VQComposeFrame.h"

#include "corvane/slideshow2/compose_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace corvane::media::slideshow2;
namespace gil = boost::gil;

namespace {

struct transform {
    double a, b, c, d, e, f;
};

// The integer part as defined for source points: x truncated toward zero for
// x >= 0, x - 1 truncated otherwise; outside 32 bits (or NaN) it is negative.
std::int64_t integer_part(double v) {
    const double t = v >= 0 ? v : v - 1;
    if (!(t > -2147483649.0 && t < 2147483648.0)) return -1;
    return static_cast<std::int64_t>(std::trunc(t));
}

std::uint8_t saturate(double sum) {
    if (sum >= 255) return 255;
    if (sum < 0) return 0;
    return static_cast<std::uint8_t>(std::trunc(sum));
}

// Every frame pixel in turn, its source point, the four neighbours in their
// order and the per-channel sum, exactly as grouped in the definition.
void reference_compose(const gil::rgb8_view_t& frame, const gil::rgb8c_view_t& pic,
                       const transform& t, double alpha) {
    const double det = t.a * t.d - t.b * t.c;
    const double inv_a = t.d / det;
    const double inv_b = (-t.b) / det;
    const double inv_c = (-t.c) / det;
    const double inv_d = t.a / det;
    const double inv_e = (t.f * t.c - t.e * t.d) / det;
    const double inv_f = (t.b * t.e - t.a * t.f) / det;
    const std::int64_t w = pic.width(), h = pic.height();
    for (std::ptrdiff_t y = 0; y < frame.height(); ++y) {
        const double cy = inv_c * static_cast<double>(y);
        const double dy = inv_d * static_cast<double>(y);
        for (std::ptrdiff_t x = 0; x < frame.width(); ++x) {
            const double sx = ((inv_a * static_cast<double>(x)) + cy) + inv_e;
            const double sy = ((inv_b * static_cast<double>(x)) + dy) + inv_f;
            const std::int64_t ix = integer_part(sx), iy = integer_part(sy);
            if (ix < 0 || iy < 0 || ix >= w || iy >= h) continue;
            const double fx = sx - static_cast<double>(ix);
            const double fy = sy - static_cast<double>(iy);
            const std::int64_t nx = ix + 1 < w ? ix + 1 : ix;
            const std::int64_t ny = iy + 1 < h ? iy + 1 : iy;
            const std::int64_t cols[4] = {ix, nx, ix, nx};
            const std::int64_t rows[4] = {iy, iy, ny, ny};
            const double weights[4] = {((1 - fx) * (1 - fy)) * alpha, (fx * (1 - fy)) * alpha,
                                       ((1 - fx) * fy) * alpha, (fx * fy) * alpha};
            for (int ch = 0; ch < 3; ++ch) {
                double sum = static_cast<double>(frame(x, y)[ch]);
                for (int k = 0; k < 4; ++k) sum += pic(cols[k], rows[k])[ch] * weights[k];
                frame(x, y)[ch] = saturate(sum);
            }
        }
    }
}

// Random pictures, with rows padded beyond 3 bytes a pixel when `align` is
// not 0. A blocky picture is flat over 6 x 6 pixel blocks: there the exact
// bilinear sum is often a whole number, and only the rounding of each step
// decides whether it truncates to that number or the one below, which is
// where a reordered or fused operation shows.
gil::rgb8_image_t noise(std::mt19937& rng, int w, int h, std::size_t align = 0,
                        bool blocky = false) {
    gil::rgb8_image_t img(w, h, align);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<gil::rgb8_pixel_t> blocks(static_cast<std::size_t>((w / 6 + 1) * (h / 6 + 1)));
    for (auto& b : blocks)
        b = gil::rgb8_pixel_t(static_cast<std::uint8_t>(byte(rng)),
                              static_cast<std::uint8_t>(byte(rng)),
                              static_cast<std::uint8_t>(byte(rng)));
    auto v = gil::view(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v(x, y) = blocky ? blocks[static_cast<std::size_t>((y / 6) * (w / 6 + 1) + x / 6)]
                             : gil::rgb8_pixel_t(static_cast<std::uint8_t>(byte(rng)),
                                                 static_cast<std::uint8_t>(byte(rng)),
                                                 static_cast<std::uint8_t>(byte(rng)));
    return img;
}

std::string first_difference(const gil::rgb8c_view_t& got, const gil::rgb8c_view_t& want) {
    for (std::ptrdiff_t y = 0; y < want.height(); ++y)
        for (std::ptrdiff_t x = 0; x < want.width(); ++x)
            for (int ch = 0; ch < 3; ++ch)
                if (got(x, y)[ch] != want(x, y)[ch])
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                           std::to_string(ch) + ": " + std::to_string(int(got(x, y)[ch])) +
                           " instead of " + std::to_string(int(want(x, y)[ch]));
    return "";
}

// A random placement of a w x h picture on a W x H frame: scaled between a
// third and three times, axis-aligned half of the time (with signed zeros,
// as motions interpolate them, and sometimes mirrored) and otherwise turned
// and sheared, shifted so
// that it may cover the frame, sit inside it or clip at any of its edges.
transform random_transform(std::mt19937& rng, int W, int H, int w, int h) {
    std::uniform_real_distribution<double> unit(0, 1);
    const double scale = std::exp(std::log(1.0 / 3) + unit(rng) * std::log(9.0));
    transform t{};
    if (unit(rng) < 0.5) {
        const double zero = unit(rng) < 0.5 ? 0.0 : -0.0;
        t = {scale, zero, -zero, scale * (0.9 + 0.2 * unit(rng)), 0, 0};
        // Mirrored now and then, so rows also run backwards through the picture.
        if (unit(rng) < 0.3) t.a = -t.a;
        if (unit(rng) < 0.3) t.d = -t.d;
    } else {
        const double turn = (unit(rng) - 0.5) * 7;
        t = {scale * std::cos(turn),
             scale * std::sin(turn),
             -scale * std::sin(turn) * 1.1,
             scale * std::cos(turn),
             0,
             0};
    }
    // Where the picture's centre lands: anywhere from a picture's size
    // beyond the left or top edge to the same beyond the right or bottom.
    const double cx = (unit(rng) * 2 - 0.5) * W, cy = (unit(rng) * 2 - 0.5) * H;
    t.e = cx - (t.a * w + t.c * h) / 2;
    t.f = cy - (t.b * w + t.d * h) / 2;
    // Now and then a shift to a half or whole pixel, where truncation and
    // the edge repeat are decided exactly, or round decimal scales and shifts
    // whose fractions are not exact in binary.
    const double snap = unit(rng);
    if (snap < 0.2) {
        t.e = std::round(t.e * 2) / 2;
        t.f = std::round(t.f * 2) / 2;
    } else if (snap < 0.5 && t.b == 0) {
        t.a = std::copysign(std::max(0.1, std::round(std::abs(t.a) * 10) / 10), t.a);
        t.d = std::copysign(std::max(0.1, std::round(std::abs(t.d) * 10) / 10), t.d);
        t.e = std::round(t.e * 10) / 10;
        t.f = std::round(t.f * 10) / 10;
    }
    return t;
}

struct frame_case {
    int W, H;           // frame
    int w, h;           // picture
    std::size_t align;  // row alignment of picture and frame (0: packed)
};

const frame_case frame_cases[] = {
    {61, 37, 40, 25, 0},      // picture smaller than the frame, odd sizes
    {64, 36, 77, 43, 0},      // picture larger than the frame
    {203, 117, 240, 150, 0},  // several vector steps a row
    {48, 40, 9, 7, 8},        // padded rows on both sides, a tiny picture
    {37, 65, 1, 1, 0},        // a single pixel
};

constexpr int kTrials = 60;

std::vector<compose_kernel> supported_kernels() {
    std::vector<compose_kernel> kernels;
    for (compose_kernel k : {compose_kernel::plain, compose_kernel::avx2, compose_kernel::avx512})
        if (compose_kernel_supported(k)) kernels.push_back(k);
    return kernels;
}

}  // namespace

TEST(ComposeIdentity, EveryKernelMatchesTheReferenceForOneSlide) {
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> weight(-0.2, 1.3);
    const double round_weights[] = {1, 0.5, 0.1, 0.3, 0.7, 1.0 / 3, 0.9};
    for (const frame_case& fc : frame_cases) {
        const gil::rgb8_image_t pics[2] = {noise(rng, fc.w, fc.h, fc.align),
                                           noise(rng, fc.w, fc.h, fc.align, true)};
        for (int trial = 0; trial < kTrials; ++trial) {
            const gil::rgb8_image_t& pic = pics[trial % 2];
            const transform t = random_transform(rng, fc.W, fc.H, fc.w, fc.h);
            const double alpha = trial % 4 < 2 ? round_weights[rng() % 7] : weight(rng);
            const gil::rgb8_image_t start = noise(rng, fc.W, fc.H, fc.align);
            gil::rgb8_image_t want(start);
            reference_compose(gil::view(want), gil::const_view(pic), t, alpha);
            for (compose_kernel k : supported_kernels()) {
                gil::rgb8_image_t got(start);
                compose_view(k, gil::view(got), gil::const_view(pic), t.a, t.b, t.c, t.d, t.e, t.f,
                             alpha);
                const std::string diff =
                    first_difference(gil::const_view(got), gil::const_view(want));
                ASSERT_EQ(diff, "")
                    << "kernel " << int(k) << ", frame " << fc.W << "x" << fc.H << ", picture "
                    << fc.w << "x" << fc.h << ", transform " << t.a << " " << t.b << " " << t.c
                    << " " << t.d << " " << t.e << " " << t.f << ", alpha " << alpha;
            }
        }
    }
}

TEST(ComposeIdentity, ComposerMatchesTheReferenceForTransitions) {
    // The composer clears the frame, then adds the ending slide and the
    // starting one, with its rows split among helper threads.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const int W = 160, H = 96;
    const gil::rgb8_image_t out_pic = noise(rng, 190, 110, 0, true), in_pic = noise(rng, 90, 130);
    for (int trial = 0; trial < kTrials; ++trial) {
        const transform out_t = random_transform(rng, W, H, 190, 110);
        const transform in_t = random_transform(rng, W, H, 90, 130);
        // Weights in tenths half of the time, as a cross-fade at whole frames gives.
        const double in_alpha = trial % 2 ? unit(rng) : static_cast<double>(rng() % 11) / 10;
        const double out_alpha = 1 - in_alpha;

        gil::rgb8_image_t want(W, H);
        gil::fill_pixels(gil::view(want), gil::rgb8_pixel_t(0, 0, 0));
        reference_compose(gil::view(want), gil::const_view(out_pic), out_t, out_alpha);
        reference_compose(gil::view(want), gil::const_view(in_pic), in_t, in_alpha);

        const gil_compose_frame::layer layers[2] = {
            {gil::const_view(out_pic), out_t.a, out_t.b, out_t.c, out_t.d, out_t.e, out_t.f,
             out_alpha},
            {gil::const_view(in_pic), in_t.a, in_t.b, in_t.c, in_t.d, in_t.e, in_t.f, in_alpha}};
        for (unsigned workers : {1u, 3u})
            for (bool one_visit : {false, true}) {
                gil::rgb8_image_t got(W, H);
                gil::fill_pixels(gil::view(got), gil::rgb8_pixel_t(7, 7, 7));
                gil_compose_frame composer(&got, workers);
                if (one_visit) {
                    composer.draw_frame(layers, 2);
                } else {
                    composer.clear_frame();
                    for (const gil_compose_frame::layer& l : layers)
                        composer.compose(l.picture, l.a, l.b, l.c, l.d, l.e, l.f, l.alpha);
                }
                ASSERT_EQ(first_difference(gil::const_view(got), gil::const_view(want)), "")
                    << "trial " << trial << ", " << workers << " workers"
                    << (one_visit ? ", one visit" : "");
            }
    }
}

TEST(ComposeIdentity, KernelsDrawTheLastPixelOfThePicture) {
    // Points on the picture's last row and column read its final bytes,
    // which vector loads must not read beyond; a frame one pixel larger than
    // the picture ends every row and the frame with such points.
    std::mt19937 rng(3);
    for (int w : {8, 9, 16, 17}) {
        const gil::rgb8_image_t pic = noise(rng, w, 5);
        const transform t{1, 0, 0, 1, 0.25, 0.5};
        gil::rgb8_image_t want(w + 1, 6);
        gil::fill_pixels(gil::view(want), gil::rgb8_pixel_t(1, 2, 3));
        const gil::rgb8_image_t start(want);
        reference_compose(gil::view(want), gil::const_view(pic), t, 0.75);
        for (compose_kernel k : supported_kernels()) {
            gil::rgb8_image_t got(start);
            compose_view(k, gil::view(got), gil::const_view(pic), t.a, t.b, t.c, t.d, t.e, t.f,
                         0.75);
            EXPECT_EQ(first_difference(gil::const_view(got), gil::const_view(want)), "")
                << "kernel " << int(k) << ", width " << w;
        }
    }
}
