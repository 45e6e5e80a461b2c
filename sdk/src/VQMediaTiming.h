// Time and sample-count arithmetic shared by the file-backed audio readers
// (the music track and the media file source). Internal to corvane_media.
#pragma once

#include "corvane/media/audio_buffer.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/media_source.h"
#include "corvane/types.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvane {
namespace media {
namespace timing {

// Milliseconds of a count of time-base units; 0 for a missing or unusable
// value, so that seeking and looping never work on a bogus length.
inline double to_ms(vq_ts_t units, vq_rational_t time_base) {
    if (units == vq_nopts_value || units <= 0 || time_base.den == 0) return 0;
    return static_cast<double>(time_base.num) / time_base.den * 1000.0 * static_cast<double>(units);
}

// Sample frames for `ms` at `rate`, rounded; kept within a 32-bit count.
inline std::int32_t samples_for(double ms, int rate) {
    const double n = ms / 1000.0 * rate + 0.5;
    if (!(n >= 1)) return 0;
    if (n >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(n);
}

// Throws away everything `buffer` holds, in reads a 32-bit count can size.
inline void drain(audio_buffer& buffer) {
    while (std::uint64_t held = buffer.available())
        buffer.read(static_cast<std::int32_t>(
            std::min<std::uint64_t>(held, std::numeric_limits<std::int32_t>::max())));
}

// Takes up to `wanted` sample frames from `buffer` as one block stamped at
// `position` and moves `position` past it; null when the buffer is empty.
inline audio_data_timed_ptr take_timed_block(audio_buffer& buffer, std::int32_t wanted, int rate,
                                             double& position) {
    const std::uint64_t count =
        std::min<std::uint64_t>(buffer.available(), static_cast<std::uint64_t>(wanted));
    if (count == 0) return audio_data_timed_ptr();
    audio_data_ptr block = buffer.read(static_cast<std::int32_t>(count));
    const double length = block->sample_count() * 1000.0 / rate;
    audio_data_timed_ptr result = make_media_data_timed(block, length, position);
    position += length;
    return result;
}

}  // namespace timing
}  // namespace media
}  // namespace corvane
