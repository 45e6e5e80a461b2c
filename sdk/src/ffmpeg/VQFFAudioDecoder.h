// The FFmpeg audio decoder behind audio_decoder::create.
//
// Builds and opens its own codec context from a stream's description, decodes
// each packet completely and hands out everything it decoded to as one block
// in the codec's own sample format (planes back to back for planar formats),
// optionally stamped from the packets' presentation times. The music track
// and the media file source decode all their sound through it.
//
// One thread at a time (its owner's reading thread); no locks.
#pragma once

#include "corvane/media/decoder.h"

#include <string>

namespace corvane {
namespace media {

// The names of the codec a decoder opened, fixed at construction.
class audio_decoder_additional_info_ : public audio_decoder_additional_info {
public:
    audio_decoder_additional_info_(const std::string& codec_name,
                                   const std::string& codec_long_name);
};

class ff_audio_decoder : public audio_decoder {
public:
    // Opens a decoder for `info` (not null). Throws decoder::create_error
    // when FFmpeg has no decoder for the codec or cannot open it,
    // errors::bad_alloc when out of memory, audio_format::invalid_format when
    // neither the opened codec nor the description gives a usable sample
    // format and channel count. Nothing stays allocated on failure.
    explicit ff_audio_decoder(const audio_decoder_info* info);
};

}  // namespace media
}  // namespace corvane
