// Row kernels of the frame composer.
//
// The composer draws with the widest kernel the processor runs; the others
// stay callable so that tests can hold each one against a plain reference.
// Every kernel gives the same bytes: the vector kernels do the arithmetic of
// the plain one lane by lane, in the same order and without fused
// multiply-adds (this file is built with -ffp-contract=off).
#pragma once

#include <boost/gil/typedefs.hpp>

namespace corvane {
namespace media {
namespace slideshow2 {

enum class compose_kernel { plain, avx2, avx512 };

// Whether this processor runs `kernel`.
bool compose_kernel_supported(compose_kernel kernel);

// The widest kernel this processor runs.
compose_kernel best_compose_kernel();

// Adds `picture`, moved by the transform (a, b, c, d, e, f) and weighted by
// alpha, into `frame` on the calling thread with the given kernel, which must
// be supported. This is gil_compose_frame::compose without its timer and
// helper threads.
void compose_view(compose_kernel kernel, const boost::gil::rgb8_view_t& frame,
                  const boost::gil::rgb8c_view_t& picture, double a, double b, double c, double d,
                  double e, double f, double alpha);

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
