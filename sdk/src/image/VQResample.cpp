// Gaussian pre-blur and the cubic resampler behind photo reads. The order of
// operations in every expression is part of the result: keep it.
#include "corvane/image/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane {
namespace image {
namespace gil {

namespace bg = ::boost::gil;

namespace {

// Smooths RGB pictures with a Gaussian and scales or rotates them with cubic interpolation. The
// weights from gaussian_kernel go to gaussian_blur, which changes its view in place, rows first
// and then columns. Resampling works backwards: resample_affine sizes the destination from the
// transformed source bounds, then maps each destination pixel through an inverse matrix and lets
// bicubic_sample add the weighted neighbours to it. It does no smoothing itself, so a caller that
// wants a blur must run it beforehand. Results are cut to bytes by truncation, not rounding.
constexpr double epsilon = 2.220446049250313e-16; // 2^-52
constexpr double sqrt_two_pi = 2.5066282746310007;

double gauss(double k, double s) { return std::exp(-(k * k) / (2 * s * s)) / (s * sqrt_two_pi); }

// Cubic weights can be negative, so sums may overshoot at both ends and are clamped first. The
// fraction is dropped: 254.9 gives 254.
std::uint8_t to_byte(double v) {
    if (v >= 255)
        return 255;
    if (v < 0)
        return 0;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

std::uint8_t float_to_byte(float v) {
    // Sums of non-negative weights over bytes stay within 0..255 up to
    // rounding; clamp so the conversion is always defined.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<std::uint8_t>(v);
}

// Weight of a neighbour at distance t: 1 at 0, 0.625 at 0.5, 0 at 1 and -0.125 at 1.5. There is no
// cutoff past 2, so callers must keep the distance within 2.
double cubic(double t) {
    const double u = std::fabs(t);
    if (u < 1)
        return ((u * u - u) - 1) * (u - 1);
    return (1 - u) * ((u - 2) * (u - 2));
}

// Convolves one line of `len` pixels, `step` bytes apart, through `buffer`
// (3 floats a pixel, h pixels of zeros on both sides).
void blur_line(std::uint8_t* line, std::ptrdiff_t step, std::ptrdiff_t len,
               const std::vector<double>& kernel, std::vector<float>& buffer) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(kernel.size());
    const std::ptrdiff_t h = n / 2;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    // The whole line is copied before any pixel is written back, so the in-place results below
    // never feed a later sum.
    for (std::ptrdiff_t i = 0; i < len; ++i)
        for (int ch = 0; ch < 3; ++ch)
            buffer[3 * (i + h) + ch] = line[i * step + ch];
    for (std::ptrdiff_t i = 0; i < len; ++i) {
        float acc[3] = {0.0f, 0.0f, 0.0f};
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // Buffer pixel i + k lies k - h pixels from pixel i. Zeros beyond the ends count as
            // black, so pixels near an edge come out darker.
            const double wk = kernel[n - 1 - k];
            const float* p = &buffer[3 * (i + k)];
            for (int ch = 0; ch < 3; ++ch)
                acc[ch] += static_cast<float>(p[ch] * wk);
        }
        for (int ch = 0; ch < 3; ++ch)
            line[i * step + ch] = float_to_byte(acc[ch]);
    }
}

// Points are row vectors: x' = a*x + c*y + e and y' = b*x + d*y + f. The determinant must not be
// zero; resample_affine returns early on the empty bounds a zero scale produces.
affine_matrix inverse(const affine_matrix& m) {
    const double det = m.a * m.d - m.b * m.c;
    return affine_matrix(m.d / det, (-m.b) / det, (-m.c) / det, m.a / det,
                         (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det);
}

// Truncation toward zero, pinned to the int range (bounds of absurd scales
// must not make the conversion undefined).
int truncate_int(double v) {
    // The negated comparison also catches NaN, the one value for which v != v holds, and turns it
    // into 0.
    if (!(v > -2147483648.0))
        return v != v ? 0 : std::numeric_limits<int>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

} // namespace

// The length is odd, so the weights have a centre. A sigma that is tiny, negative or not finite
// gives 0, 1, 0, which leaves the picture unchanged.
std::vector<double> gaussian_kernel(double sigma) {
    std::size_t count = 3;
    if (sigma > epsilon && std::isfinite(sigma)) {
        for (std::size_t n = 5;; n += 2) {
            const double h = static_cast<double>(n / 2);
            double sum = 0;
            for (double k = -h; k <= h; k += 1)
                sum += gauss(k, sigma);
            // The kernel grows until its outermost weight falls below 1/255 of the sum, then the
            // last size before that is taken. For sigma 1 the share is about 0.0545 at 5, 0.0044
            // at 7 and 0.0001 at 9, so 7 weights are used.
            const double r = gauss(h, sigma) / sum;
            if (r < 0.00392156862745098 || r < epsilon) {
                count = n - 2;
                break;
            }
        }
    }
    const double s = (sigma < epsilon || !std::isfinite(sigma)) ? epsilon : sigma;
    const double h = static_cast<double>(count / 2);
    std::vector<double> weights(count);
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        weights[i] = gauss(static_cast<double>(i) - h, s);
        total += weights[i];
    }
    // Weights that sum to 1 keep the brightness of flat areas.
    for (double& w : weights)
        w /= total;
    return weights;
}

// A Gaussian is separable, so two line passes replace a full square of products. The column pass
// reads bytes already truncated by the row pass.
void gaussian_blur(const bg::rgb8_view_t& view, const std::vector<double>& kernel) {
    const std::ptrdiff_t W = view.width(), H = view.height();
    if (W == 0 || H == 0 || kernel.empty())
        return;
    const std::ptrdiff_t h = static_cast<std::ptrdiff_t>(kernel.size()) / 2;
    std::uint8_t* origin = reinterpret_cast<std::uint8_t*>(&view(0, 0));
    const std::ptrdiff_t row = view.pixels().row_size();
    const std::ptrdiff_t pixel = view.pixels().pixel_size();
    std::vector<float> buffer;
    buffer.resize(3 * (W + 2 * h));
    for (std::ptrdiff_t y = 0; y < H; ++y)
        blur_line(origin + y * row, pixel, W, kernel, buffer);
    // Columns use the same routine with the row size as the step; it refills the buffer with
    // zeros, so nothing remains from the rows.
    buffer.resize(3 * (H + 2 * h));
    for (std::ptrdiff_t x = 0; x < W; ++x)
        blur_line(origin + x * pixel, row, H, kernel, buffer);
}

bounds_box transformed_bounds(const bounds_box& box, const affine_matrix& m) {
    const bg::point<double> corners[4] = {{box.x_min, box.y_min},
                                          {box.x_max, box.y_min},
                                          {box.x_min, box.y_max},
                                          {box.x_max, box.y_max}};
    bounds_box out{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const bg::point<double> p = corners[i] * m;
        if (i == 0) {
            // The first corner seeds the box, because the result need not contain the origin.
            out = {p.x, p.y, p.x, p.y};
            continue;
        }
        out.x_min = std::min(out.x_min, p.x);
        out.y_min = std::min(out.y_min, p.y);
        out.x_max = std::max(out.x_max, p.x);
        out.y_max = std::max(out.y_max, p.y);
    }
    return out;
}

// Adds to the pixel's present value, so the caller must clear it first. Returns false and leaves
// it untouched when the position lies outside the source.
bool bicubic_sample(const bg::rgb8c_view_t& source, double px, double py, bg::rgb8_pixel_t& pixel,
                    double weight) {
    const std::ptrdiff_t Ws = source.width(), Hs = source.height();
    // The cast truncates toward zero, so -0.3 would land on column 0; subtracting 1 first makes it
    // -1, which is rejected.
    const double tx = px >= 0 ? px : px - 1;
    const double ty = py >= 0 ? py : py - 1;
    // NaN and values beyond int32 count as negative.
    if (!(tx > -2147483648.0 && tx < 2147483648.0 && ty > -2147483648.0 && ty < 2147483648.0))
        return false;
    const int ix = static_cast<int>(tx);
    const int iy = static_cast<int>(ty);
    if (ix < 0 || iy < 0 || ix >= Ws || iy >= Hs)
        return false;
    double acc[3] = {static_cast<double>(pixel[0]), static_cast<double>(pixel[1]),
                     static_cast<double>(pixel[2])};
    const std::uint8_t* origin = reinterpret_cast<const std::uint8_t*>(&source(0, 0));
    const std::ptrdiff_t row_bytes = source.pixels().row_size();
    double wx[4];
    std::ptrdiff_t cols[4];
    for (int i = 0; i < 4; ++i) {
        const int c = ix - 1 + i;
        wx[i] = cubic(px - c);
        // A column outside the picture is replaced by the centre column, not by the nearest edge:
        // with 10 columns and ix 8, column 10 reads column 8. Rows do the same below.
        cols[i] = 3 * static_cast<std::ptrdiff_t>((c >= 0 && c < Ws) ? c : ix);
    }
    for (int r = iy - 1; r <= iy + 2; ++r) {
        const int sr = (r >= 0 && r < Hs) ? r : iy;
        const double wy = cubic(py - r);
        const std::uint8_t* line = origin + sr * row_bytes;
        for (int i = 0; i < 4; ++i) {
            const double wt = (wy * wx[i]) * weight;
            const std::uint8_t* p = line + cols[i];
            for (int ch = 0; ch < 3; ++ch)
                acc[ch] += p[ch] * wt;
        }
    }
    for (int ch = 0; ch < 3; ++ch)
        pixel[ch] = to_byte(acc[ch]);
    return true;
}

void resample_affine(const bg::rgb8c_view_t& source, bg::rgb8_image_t& destination, double scale,
                     double angle) {
    const double t = 3.141592653589793 * angle / 180;
    const double cs = std::cos(t), sn = std::sin(t);
    const affine_matrix M(scale * cs, scale * sn, -(scale * sn), scale * cs, 0, 0);
    const bounds_box whole{0, 0, static_cast<double>(source.width()),
                           static_cast<double>(source.height())};
    const bounds_box B = transformed_bounds(whole, M);
    // A 100 by 100 picture turned 30 degrees at scale 1 spans about 136.6 each way and gives 136
    // by 136 pixels.
    const int width = std::max(0, truncate_int(B.x_max - B.x_min));
    const int height = std::max(0, truncate_int(B.y_max - B.y_min));
    if (destination.width() != width || destination.height() != height)
        destination.recreate(width, height);
    // Needed even when the image is reused: sampling adds to what is there, and pixels that map
    // outside the source stay black.
    bg::fill_pixels(bg::view(destination), bg::rgb8_pixel_t(0, 0, 0));
    if (width == 0 || height == 0 || source.width() == 0 || source.height() == 0)
        return;

    // Quarter turns: sin and cos of the angle are not exact, and mapping
    // pixel corners through a turn shifts the picture by one pixel, which
    // would leave a black line along two edges and blur a turn at scale 1.
    // Sample the unturned picture instead and move each pixel to its turned
    // place exactly.
    double whole_turns = 0;
    const double turn = std::modf(angle / 90, &whole_turns);
    if (turn == 0 && angle != 0 && std::fabs(whole_turns) < 1e9) {
        // Adding 4 brings negative turns into range: -90 degrees gives -1, then 3, the same as
        // 270.
        const int quarter = static_cast<int>(std::fmod(whole_turns, 4.0) + 4) % 4;
        const affine_matrix M0(scale, 0, -(scale * 0.0), scale, 0, 0);
        const bounds_box U0 = transformed_bounds(whole, M0);
        const int uw = std::max(0, truncate_int(U0.x_max - U0.x_min));
        const int uh = std::max(0, truncate_int(U0.y_max - U0.y_min));
        // Maps a pixel of the unturned, scaled picture back to the source; at scale 2, u = 3 reads
        // x = 1.5.
        const affine_matrix I0 = inverse(M0 * affine_matrix::get_translate(-U0.x_min, -U0.y_min));
        auto out = bg::view(destination);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int u = x, v = y;
                switch (quarter) {
                case 1: // clockwise
                    u = y;
                    v = uh - 1 - x;
                    break;
                case 2:
                    u = uw - 1 - x;
                    v = uh - 1 - y;
                    break;
                case 3:
                    u = uw - 1 - y;
                    v = x;
                    break;
                default:
                    break;
                }
                // The destination size comes from inexact sines and cosines and may differ
                // slightly from uw and uh; pixels without a counterpart stay black.
                if (u < 0 || v < 0 || u >= uw || v >= uh)
                    continue;
                const bg::point<double> p = bg::point<double>(u, v) * I0;
                bicubic_sample(source, p.x, p.y, out(x, y), 1.0);
            }
        return;
    }

    // The turned bounds can start below zero, so the shift moves their top left corner to
    // destination pixel (0, 0).
    const affine_matrix M2 = M * affine_matrix::get_translate(-B.x_min, -B.y_min);
    const bounds_box B2 = transformed_bounds(whole, M2);
    const affine_matrix I = inverse(M2);

    const int y_begin = std::max(0, truncate_int(B2.y_min));
    // The bounds keep their fraction while the height was truncated, so the limit must not pass
    // the image.
    const int y_end = truncate_int(std::min(B2.y_max, static_cast<double>(height)));
    const int x_begin = std::max(0, truncate_int(B2.x_min));
    const int x_end = truncate_int(std::min(B2.x_max, static_cast<double>(width)));
    auto out = bg::view(destination);
    for (int y = y_begin; y < y_end; ++y)
        for (int x = x_begin; x < x_end; ++x) {
            const bg::point<double> p = bg::point<double>(x, y) * I;
            bicubic_sample(source, p.x, p.y, out(x, y), 1.0);
        }
}

} // namespace gil
} // namespace image
} // namespace corvane
