// Decoder descriptions taken from FFmpeg codec contexts.
#include "VQFFDecoderInfo.h"

#include "VQFFAlloc.h"
#include "corvane/errors.h"

#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace corvane {
namespace media {

namespace {

// FFmpeg wants this many zero bytes after codec private data.
constexpr std::size_t kPrivateDataPadding = 64;
// A matrix has 64 entries of 2 bytes, so 128 bytes are copied.
constexpr std::size_t kMatrixBytes = 64 * sizeof(std::uint16_t);

// Our own record of the fields a description reports. A copy of the whole
// AVCodecContext would tie us to a structure whose size is not part of
// FFmpeg's interface.
struct codec_record : private boost::noncopyable {
    // This and the two matrix pointers own their buffers, which is why the record cannot be
    // copied: two records would free the same memory. They start null so that the destructor can
    // run after a copy that failed at any stage.
    uint8_t* extradata = nullptr;
    int extradata_size = 0;
    // The value of AVMEDIA_TYPE_UNKNOWN; sample_fmt and pix_fmt likewise start at -1, FFmpeg's
    // "none", because 0 is a real format.
    int codec_type = -1;
    int codec_id = 0;
    std::uint32_t codec_tag = 0;
    int profile = 0;
    int level = 0;
    std::int64_t bit_rate = 0;
    vq_rational_t time_base = {0, 1};
    std::int64_t rc_max_rate = 0;
    int rc_buffer_size = 0;

    int sample_rate = 0;
    int channels = 0;
    int sample_fmt = -1;
    int block_align = 0;
    // A native stereo layout gives 3, the bits of front left and front right. For any other
    // channel order this is 0 while `channels` still holds the count, so 0 does not mean silence
    // or no channels.
    std::int64_t channel_layout = 0;
    int bits_per_coded_sample = 0;
    int bits_per_raw_sample = 0;

    int width = 0;
    int height = 0;
    int pix_fmt = -1;
    // FFmpeg keeps a number here, the decoder's reordering delay in frames; the accessor reports
    // just whether it is nonzero, so 2 reads as true.
    int has_b_frames = 0;
    vq_rational_t sample_aspect_ratio = {0, 1};
    int ticks_per_frame = 0;
    int refs = 0;
    std::uint16_t* intra_matrix = nullptr;
    std::uint16_t* inter_matrix = nullptr;

    // av_freep accepts null, so a record without private data or matrices needs no special case.
    // The buffers must come from FFmpeg's allocator to match it.
    ~codec_record() {
        av_freep(&extradata);
        av_freep(&intra_matrix);
        av_freep(&inter_matrix);
    }

    // Runs first for every kind of description, from the constructor of av_decoder_info_common;
    // the audio and video copies then add their fields to the same record.
    void copy_common(const AVCodecContext* c) {
        // Private data that is null or has no positive size leaves the pair at null and 0.
        if (c->extradata && c->extradata_size > 0) {
            ff_alloc_copy(&extradata, c->extradata, static_cast<std::size_t>(c->extradata_size),
                          kPrivateDataPadding);
            // Set after the copy has succeeded, and without the padding: 40 bytes of private data
            // take 104 in memory but are reported as 40.
            extradata_size = c->extradata_size;
        }
        codec_type = c->codec_type;
        codec_id = c->codec_id;
        codec_tag = c->codec_tag;
        profile = c->profile;
        level = c->level;
        bit_rate = c->bit_rate;
        time_base = {c->time_base.num, c->time_base.den};
        rc_max_rate = c->rc_max_rate;
        rc_buffer_size = c->rc_buffer_size;
    }

    // Plain values, nothing allocated, so this step cannot fail once the common fields are in.
    void copy_audio(const AVCodecContext* c) {
        sample_rate = c->sample_rate;
        channels = c->ch_layout.nb_channels;
        sample_fmt = c->sample_fmt;
        block_align = c->block_align;
        // Only a native-order layout is a channel mask.
        channel_layout = c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                             ? static_cast<std::int64_t>(c->ch_layout.u.mask)
                             : 0;
        bits_per_coded_sample = c->bits_per_coded_sample;
        bits_per_raw_sample = c->bits_per_raw_sample;
    }

    void copy_video(const AVCodecContext* c) {
        width = c->width;
        height = c->height;
        pix_fmt = c->pix_fmt;
        has_b_frames = c->has_b_frames;
        sample_aspect_ratio = {c->sample_aspect_ratio.num, c->sample_aspect_ratio.den};
        ticks_per_frame = c->ticks_per_frame;
        refs = c->refs;
        // The context frees its own matrices when it is destroyed, so the record needs copies.
        // Should the second copy throw, the first already belongs to the record and goes with it.
        copy_ff_matrix(&intra_matrix, c->intra_matrix);
        copy_ff_matrix(&inter_matrix, c->inter_matrix);
    }
};

// The accessors every description has, over a record of the fields common
// to all kinds; a kind's front adds its own fields.
template <class Base>
class av_decoder_info_common : public Base {
public:
    // The record is fully built before this body runs, so a throwing copy still destroys it and
    // frees what it had taken.
    explicit av_decoder_info_common(const AVCodecContext* context) { record_.copy_common(context); }

    // Points into the record: valid as long as this description lives, and not to be freed by the
    // caller. The matrix accessors follow the same rule.
    const uint8_t* extradata() const override { return record_.extradata; }
    int extradata_size() const override { return record_.extradata_size; }
    // A description made from a context reports an empty name, whatever its codec.
    std::string name() const override { return std::string(); }
    int no_decoder() const override { return 0; }
    int media_type() const override { return record_.codec_type; }
    vq_codec_id_t codec_id() const override { return record_.codec_id; }
    std::uint32_t codec_tag() const override { return record_.codec_tag; }
    int profile() const override { return record_.profile; }
    int level() const override { return record_.level; }
    std::int64_t bit_rate() const override { return record_.bit_rate; }
    vq_rational_t time_base() const override { return record_.time_base; }
    std::int64_t rc_max_rate() const override { return record_.rc_max_rate; }
    int rc_buffer_size() const override { return record_.rc_buffer_size; }

protected:
    // Protected so that the audio and video constructors can fill in their own fields after the
    // common ones.
    codec_record record_;
};

// Adds nothing to the common accessors; it serves streams that are neither audio nor video.
class av_decoder_info_impl : public av_decoder_info_common<decoder_info::Impl> {
public:
    using av_decoder_info_common::av_decoder_info_common;
};

class av_audio_decoder_info_impl : public av_decoder_info_common<audio_decoder_info::Impl> {
public:
    explicit av_audio_decoder_info_impl(const AVCodecContext* context)
        : av_decoder_info_common(context) {
        record_.copy_audio(context);
    }

    int sample_rate() const override { return record_.sample_rate; }
    int channels() const override { return record_.channels; }
    int sample_format() const override { return record_.sample_fmt; }
    int block_align() const override { return record_.block_align; }
    std::int64_t channel_layout() const override { return record_.channel_layout; }
    int bits_per_coded_sample() const override { return record_.bits_per_coded_sample; }
    int bits_per_raw_sample() const override { return record_.bits_per_raw_sample; }
};

class av_video_decoder_info_impl : public av_decoder_info_common<video_decoder_info::Impl> {
public:
    // The base constructor has finished by now, so if a matrix copy throws, the base is destroyed
    // and frees the private data and any matrix already copied.
    explicit av_video_decoder_info_impl(const AVCodecContext* context)
        : av_decoder_info_common(context) {
        record_.copy_video(context);
    }

    int width() const override { return record_.width; }
    int height() const override { return record_.height; }
    int pixel_format() const override { return record_.pix_fmt; }
    bool has_b_frames() const override { return record_.has_b_frames != 0; }
    vq_rational_t sample_aspect_ratio() const override { return record_.sample_aspect_ratio; }
    const std::uint16_t* intra_matrix() const override { return record_.intra_matrix; }
    const std::uint16_t* inter_matrix() const override { return record_.inter_matrix; }
    int refs() const override { return record_.refs; }
    int ticks_per_frame() const override { return record_.ticks_per_frame; }
};

// A new front for a context; a null one throws `NullError`.
template <class Impl, class NullError = errors::invalid_pointer>
Impl* checked_new(const AVCodecContext* context) {
    // Has to come before the construction, whose copies read through the pointer at once.
    if (!context) BOOST_THROW_EXCEPTION(NullError());
    return new Impl(context);
}

}  // namespace

void fill_ff_codec_context(AVCodecContext* context, const decoder_info& d) {
    context->codec_id = static_cast<AVCodecID>(d.codec_id());
    context->codec_tag = d.codec_tag();
    context->codec_type = static_cast<AVMediaType>(d.media_type());
    // Both conditions are needed, since a description may report no private data; the context then
    // keeps the null and 0 it was allocated with.
    if (d.extradata_size() > 0 && d.extradata()) {
        // The copy belongs to the context from here on, and avcodec_free_context releases it.
        // FFmpeg's bitstream readers may read past the end of the data, hence the padding.
        ff_alloc_copy(&context->extradata, d.extradata(),
                      static_cast<std::size_t>(d.extradata_size()), kPrivateDataPadding);
        context->extradata_size = d.extradata_size();
    }
    context->profile = d.profile();
    context->level = d.level();
    context->bit_rate = d.bit_rate();
    context->time_base = AVRational{d.time_base().num, d.time_base().den};
}

// Whatever *out held before is overwritten, not freed, so it should be null or owned elsewhere. It
// is written last: when the copy throws, *out is unchanged.
void copy_ff_matrix(std::uint16_t** out, const std::uint16_t* source) {
    uint8_t* bytes = nullptr;
    // ff_alloc_copy works on bytes, hence the casts; a null source is passed with size 0.
    ff_alloc_copy(&bytes, reinterpret_cast<const uint8_t*>(source), source ? kMatrixBytes : 0, 0);
    *out = reinterpret_cast<std::uint16_t*>(bytes);
}

ff_decoder_info::ff_decoder_info(const AVCodecContext* context)
    : decoder_info(checked_new<av_decoder_info_impl>(context)) {}

ff_audio_decoder_info::ff_audio_decoder_info(const AVCodecContext* context)
    : audio_decoder_info(
          checked_new<av_audio_decoder_info_impl, errors::invalid_argument>(context)) {}

ff_video_decoder_info::ff_video_decoder_info(const AVCodecContext* context)
    : video_decoder_info(checked_new<av_video_decoder_info_impl>(context)) {}

decoder_info_ptr create_ff_decoder_info(const AVCodecContext* context) {
    // The switch below reads codec_type, so null is refused here, and always as invalid_pointer,
    // even though the audio front alone would throw invalid_argument.
    if (!context) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    switch (context->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return boost::make_shared<ff_video_decoder_info>(context);
        case AVMEDIA_TYPE_AUDIO:
            return boost::make_shared<ff_audio_decoder_info>(context);
        // Subtitles, data, attachments and the unknown type (-1) end up here, with the common
        // fields alone.
        default:
            return boost::make_shared<ff_decoder_info>(context);
    }
}

}  // namespace media
}  // namespace corvane
