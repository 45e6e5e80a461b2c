// Audio format conversion with libswresample, behind audio_convert::create.
//
// Blocks pushed in the source format are converted at once and kept in a FIFO
// of the target format, from which the consumer reads blocks of any length.
// Sample format, channel layout and rate may all change, into packed or planar
// targets. Pushing a null block drains what the resampler's filter holds back.
// One thread at a time; no locks.
#pragma once

#include "VQFFHandles.h"
#include "corvane/errors.h"
#include "corvane/media/audio_buffer.h"

namespace corvane {
namespace media {

// An initialised resampler context from `source` to `target`. A layout of 0,
// or one whose channel count disagrees with the format's, stands for the
// default layout of the channel count.
// Throws errors::invalid_pointer for a null format, errors::bad_alloc when no
// context can be allocated, ff_swresample::error when the formats are refused
// ("swr_alloc_set_opts") or the context cannot be set up ("swr_init").
SwrContextPtr swr_alloc_set_opts_(const audio_format* source, const audio_format* target);

class ff_swresample : public audio_convert {
public:
    class error : public virtual errors::vq_error {
    public:
        error() = default;
    };

    // Throws errors::invalid_pointer for a null format,
    // audio_format::invalid_format for one without a known sample format or
    // channels, and the errors of swr_alloc_set_opts_.
    ff_swresample(const audio_format* source, const audio_format* target);
};

}  // namespace media
}  // namespace corvane
