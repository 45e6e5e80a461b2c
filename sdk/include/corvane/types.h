// Scalar types shared across the media library, laid out like FFmpeg's.
#pragma once

#include <boost/noncopyable.hpp>

#include <cstdint>

namespace corvane {

using uint8_t = std::uint8_t;

// Time stamp in time-base units; INT64_MIN (FFmpeg's AV_NOPTS_VALUE) marks
// a missing time.
using vq_ts_t = std::int64_t;
constexpr vq_ts_t vq_nopts_value = INT64_MIN;

// Same layout as AVRational: numerator, then denominator. Not normalised.
struct vq_rational_t {
    int num;
    int den;
};

// AVPixelFormat and AVCodecID numbering, used without translation.
using vq_pixel_format_t = int;
using vq_codec_id_t = int;

// What an object does with a byte buffer handed to it.
enum vq_own_buffer_t { vq_buffer_borrow = 0, vq_buffer_take = 1, vq_buffer_copy = 2 };

// Base of every public front: destroyed through a base pointer.
class interface_base {
public:
    virtual ~interface_base() = default;
};

// Base of every implementation object behind a front.
class impl_base : private boost::noncopyable {
public:
    virtual ~impl_base() = default;
};

} // namespace corvane
