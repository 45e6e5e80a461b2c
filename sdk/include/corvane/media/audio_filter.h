// Audio filters: audio buffers that change the samples passing through them
// and take their parameters from media settings.
//
// Each filter converts what comes in to interleaved 32-bit reals ("FLT"),
// processes the samples in place and converts them back, so blocks leave in
// the stream format they came in. audio_filter_amplify multiplies by a gain
// (the preview player's volume and mute); audio_filter_envelope ramps the
// level linearly between two moments (the fade-out music track).
//
// No lock: the owner drives a filter from one thread at a time and serialises
// apply_settings with the calls that pass samples through.
#pragma once

#include "corvane/media/audio_buffer.h"
#include "corvane/media_settings.h"

#include <boost/shared_ptr.hpp>

namespace corvane {
namespace media {

class audio_filter;
typedef boost::shared_ptr<audio_filter> audio_filter_ptr;

class audio_filter : public audio_buffer {
public:
    class Impl : public audio_buffer::Impl {
    public:
        virtual void apply_settings(const media_settings_ptr& settings) = 0;
    };

    // Reads the filter's keys; a value that does not convert throws
    // boost::bad_lexical_cast (see each filter for what is kept then).
    void apply_settings(const media_settings_ptr& settings);

protected:
    // Takes ownership of `impl` (released once, by the audio_buffer base).
    explicit audio_filter(Impl* impl) : audio_buffer(impl), filter_impl_(impl) {}

private:
    Impl* filter_impl_;
};

// Multiplies every sample by "gain" (a plain factor, 1 at first) and clamps
// the result to [-1, 1].
class audio_filter_amplify : public audio_filter {
public:
    // A filter for blocks in `format` (copied). Throws errors::invalid_pointer
    // for a null format and the errors of audio_convert::create.
    static audio_filter_ptr create(const audio_format* format);

    explicit audio_filter_amplify(const audio_format* format);
};

// Applies a level that is "l0" up to "t0" milliseconds, "l1" from "t1" on and
// linear in between; times count from the first sample that passes after the
// settings were applied. Before any settings it passes samples unchanged.
class audio_filter_envelope : public audio_filter {
public:
    // Errors as for audio_filter_amplify.
    explicit audio_filter_envelope(const audio_format* format);
};

}  // namespace media
}  // namespace corvane
