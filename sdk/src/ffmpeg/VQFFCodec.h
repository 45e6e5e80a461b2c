// Opening FFmpeg decoders and holding their codec contexts.
//
// The audio and video decoders each fill a codec context of their own from a
// decoder description, open it through vq_open_ff_decoder and keep it in an
// AVCodecContextPtr, whose deleter closes and frees it with everything it
// owns. Internal to corvane_media: it exposes AVCodecContext.
#pragma once

#include "VQFFHandles.h"
#include "corvane/types.h"

#include <string>
#include <utility>

namespace corvane {
namespace media {

// A new context without a codec, under the destroying deleter. Throws
// errors::bad_alloc.
AVCodecContextPtr vq_create_codec_context();
// Takes over `context` (may be null); should making the holder fail, the
// context is destroyed before the failure passes on.
AVCodecContextPtr vq_create_codec_context(AVCodecContext* context);

// Opens `context`, already filled with the stream's parameters, with FFmpeg's
// decoder for `codec_id`. Throws decoder::create_error with the call
// "avcodec_find_decoder" (no errno) when there is no such decoder, or with
// "avcodec_open" and the negated result when it refuses to open, and
// errors::invalid_pointer for a null context. The context is not freed on
// failure.
void vq_open_ff_decoder(AVCodecContext* context, vq_codec_id_t codec_id);

// Whether FFmpeg knows a codec with `codec_id`; when it does, its short and
// descriptive names (empty when it has none).
bool find_ff_codec_names(vq_codec_id_t codec_id, std::string& name, std::string& long_name);

// The names of the codec a decoder opened, behind either kind of additional
// information (`Info` is audio_ or video_decoder_additional_info).
template <class Info>
class ff_codec_names_impl : public Info::Impl {
public:
    ff_codec_names_impl(std::string name, std::string long_name)
        : name_(std::move(name)), long_name_(std::move(long_name)) {}
    std::string codec_name() const override { return name_; }
    std::string codec_long_name() const override { return long_name_; }

private:
    std::string name_;
    std::string long_name_;
};

}  // namespace media
}  // namespace corvane
