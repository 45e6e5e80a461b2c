// Resampling of decoded photos.
//
// After libjpeg has reduced a photo by a power of two, the photo reader blurs
// it (when it is to be made smaller) and then scales it by a free factor and
// turns it by a multiple of a quarter turn in one pass with a 4 x 4 cubic
// convolution. Everything works on 8-bit RGB Boost.GIL images and views, and
// the arithmetic is fixed so that equal inputs give equal bytes. None of the
// functions keeps state; they may run on any number of threads at once on
// different images.
#pragma once

#include <boost/gil/extension/numeric/affine.hpp>
#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>

#include <vector>

namespace corvane {
namespace image {
namespace gil {

// x' = a x + c y + e, y' = b x + d y + f; m1 * m2 applies m1 first.
typedef ::boost::gil::matrix3x2<double> affine_matrix;

struct bounds_box {
    double x_min;
    double y_min;
    double x_max;
    double y_max;
};

// An odd number of weights summing to 1, centred on index size / 2: the
// widest Gaussian whose outermost weight is still at least 1/255 of the
// total, never fewer than 3 weights. A sigma that is not above 2^-52, or not
// finite, gives (0, 1, 0).
std::vector<double> gaussian_kernel(double sigma);

// Blurs the view in place, rows first, then columns. Pixels beyond the border
// count as black, so the border darkens; each sum is taken in float and
// truncated to a byte.
void gaussian_blur(const ::boost::gil::rgb8_view_t& view, const std::vector<double>& kernel);

// The smallest box holding the four corners of `box` moved by `m`.
bounds_box transformed_bounds(const bounds_box& box, const affine_matrix& m);

// Adds the cubic-convolution sample of `source` at (px, py), times `weight`,
// to `pixel`. Returns false and leaves the pixel alone when the point's
// integer part lies outside the source.
bool bicubic_sample(const ::boost::gil::rgb8c_view_t& source, double px, double py,
                    ::boost::gil::rgb8_pixel_t& pixel, double weight);

// Makes `destination` the source scaled by `scale` and turned clockwise by
// `angle` degrees (a multiple of 90 in practice): its size is the truncated
// size of the turned, scaled source; it is cleared to black and every pixel
// whose source point lies inside the source is sampled.
void resample_affine(const ::boost::gil::rgb8c_view_t& source,
                     ::boost::gil::rgb8_image_t& destination, double scale, double angle);

}  // namespace gil
}  // namespace image
}  // namespace corvane
