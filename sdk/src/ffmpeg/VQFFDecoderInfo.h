// Decoder descriptions taken from FFmpeg codec contexts.
//
// The stream descriptions hand one out per stream, and the FFmpeg decoders
// describe the codec they opened with one. A description copies what it
// reports (private data and matrices included) when it is made and never
// looks at the context again, so it outlives the context. Internal to
// corvane_media: it exposes AVCodecContext.
#pragma once

#include "corvane/media/decoder.h"

#include <cstdint>

struct AVCodecContext;

namespace corvane {
namespace media {

// The kind the context's codec_type names: a video description for 0, an
// audio one for 1, a general one otherwise. Throws errors::invalid_pointer
// for a null context and errors::bad_alloc when a copy cannot be made.
decoder_info_ptr create_ff_decoder_info(const AVCodecContext* context);

// Each front copies the context at construction; errors as above, except
// that ff_audio_decoder_info throws errors::invalid_argument for a null
// context.
// The way back, for the decoders: fills the fields of a new `context` that
// every description holds (codec, tag, media type, private data with FFmpeg's
// padding, profile, level, bit rate, time base). Throws errors::bad_alloc.
void fill_ff_codec_context(AVCodecContext* context, const decoder_info& d);

// Sets *out to an av_malloc copy of a 64-entry quantisation matrix, or to
// null for a null source. Throws errors::bad_alloc.
void copy_ff_matrix(std::uint16_t** out, const std::uint16_t* source);

class ff_decoder_info : public decoder_info {
public:
    explicit ff_decoder_info(const AVCodecContext* context);
};

class ff_audio_decoder_info : public audio_decoder_info {
public:
    explicit ff_audio_decoder_info(const AVCodecContext* context);
};

class ff_video_decoder_info : public video_decoder_info {
public:
    explicit ff_video_decoder_info(const AVCodecContext* context);
};

}  // namespace media
}  // namespace corvane
