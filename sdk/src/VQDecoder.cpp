// Decoder and decoder-description fronts, the hand-filled description and
// the creation of the FFmpeg decoders.
#include "corvane/media/decoder.h"

#include "corvane/errors.h"
#include "ffmpeg/VQFFAudioDecoder.h"
#include "ffmpeg/VQFFVideoDecoder.h"

#include <boost/smart_ptr/make_shared.hpp>

#include <memory>

namespace corvane {
namespace media {

// Owns impl from here on; the destructor deletes it.
decoder_info::decoder_info(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

decoder_info::~decoder_info() {
    delete impl_;
}

audio_decoder_info_simple::audio_decoder_info_simple(vq_codec_id_t codec_id, int sample_rate,
                                                     int channels, const uint8_t* extradata,
                                                     std::size_t size)
    : codec_id_(codec_id), sample_rate_(sample_rate), channels_(channels) {
    // The bytes are copied, so the caller's buffer is needed only during this call. A null pointer
    // or a zero size leaves the description without extradata.
    if (extradata && size) extradata_.assign(extradata, extradata + size);
}

const uint8_t* audio_decoder_info_simple::extradata() const {
    // Gives a definite null for no extradata, as data() of an empty vector need not be null. The
    // pointer belongs to this object and lives no longer than it.
    return extradata_.empty() ? nullptr : extradata_.data();
}

audio_decoder_info_ptr audio_decoder_info_simple::create(vq_codec_id_t codec_id, int sample_rate,
                                                         int channels, const uint8_t* extradata,
                                                         std::size_t size) {
    // The unique_ptr keeps the description until the front exists. If make_shared cannot allocate,
    // it is freed here; release() comes only after success, so that it is not deleted twice.
    std::unique_ptr<audio_decoder_info_simple> impl(
        new audio_decoder_info_simple(codec_id, sample_rate, channels, extradata, size));
    audio_decoder_info_ptr front = boost::make_shared<audio_decoder_info>(impl.get());
    impl.release();
    return front;
}

audio_decoder_additional_info::audio_decoder_additional_info(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

audio_decoder_additional_info::~audio_decoder_additional_info() {
    delete impl_;
}

video_decoder_additional_info::video_decoder_additional_info(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

video_decoder_additional_info::~video_decoder_additional_info() {
    delete impl_;
}

// As with the descriptions, the front takes over impl and refuses a null one, so later calls need
// not test it.
decoder::decoder(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

decoder::~decoder() {
    delete impl_;
}

audio_decoder_ptr audio_decoder::create(const audio_decoder_info* info) {
    if (!info) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    // A description can declare that it has no decoder. That gives an empty pointer, not an
    // exception, so callers must test the result.
    if (info->no_decoder() != 0) return audio_decoder_ptr();
    return boost::make_shared<ff_audio_decoder>(info);
}

// An empty shared pointer becomes null here and throws in the overload above.
audio_decoder_ptr audio_decoder::create(const audio_decoder_info_ptr& info) {
    return create(info.get());
}

// Follows the audio rules: null throws, a description marked as having no decoder gives an empty
// pointer, and anything else gets an FFmpeg decoder.
video_decoder_ptr video_decoder::create(const video_decoder_info* info) {
    if (!info) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    if (info->no_decoder() != 0) return video_decoder_ptr();
    return boost::make_shared<ff_video_decoder>(info);
}

video_decoder_ptr video_decoder::create(const video_decoder_info_ptr& info) {
    return create(info.get());
}

}  // namespace media
}  // namespace corvane
