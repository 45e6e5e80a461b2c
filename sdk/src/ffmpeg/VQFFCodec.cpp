// Opening FFmpeg decoders and holding their codec contexts.
#include "VQFFCodec.h"

#include "VQFFSetup.h"

#include "corvane/errors.h"
#include "corvane/media/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace corvane {
namespace media {

// Makes codec contexts, opens them with FFmpeg's decoder for a codec id and looks up codec names.
// A caller takes an empty context from the first overload, which wraps its allocation through the
// second, fills in the stream's parameters and passes it to vq_open_ff_decoder. No state is kept
// between calls.
AVCodecContextPtr vq_create_codec_context() {
    AVCodecContextPtr context = vq_create_codec_context(avcodec_alloc_context3(nullptr));
    if (!context) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    return context;
}

AVCodecContextPtr vq_create_codec_context(AVCodecContext* context) {
    // When its count block cannot be allocated, boost::shared_ptr runs the
    // deleter on `context` before it throws.
    return AVCodecContextPtr(context, &details::_AVCodecContextDestroy);
}

void vq_open_ff_decoder(AVCodecContext* context, vq_codec_id_t codec_id) {
    if (!context) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codec_id));
    if (!codec)
        BOOST_THROW_EXCEPTION(decoder::create_error()
                              << boost::errinfo_api_function("avcodec_find_decoder"));
    // The context was allocated without a codec, so the decoder has to be named here.
    const int rc = avcodec_open2(context, codec, nullptr);
    if (rc < 0) CORVANE_THROW_CALL(decoder::create_error(), rc, "avcodec_open");
}

bool find_ff_codec_names(vq_codec_id_t codec_id, std::string& name, std::string& long_name) {
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        // FFmpeg lists encoders and decoders alike, and several may share an id; the first match
        // in list order gives the names.
        if (codec->id != static_cast<AVCodecID>(codec_id)) continue;
        name = codec->name ? codec->name : "";
        long_name = codec->long_name ? codec->long_name : "";
        return true;
    }
    // Without a match both strings keep what the caller put in them.
    return false;
}

}  // namespace media
}  // namespace corvane
