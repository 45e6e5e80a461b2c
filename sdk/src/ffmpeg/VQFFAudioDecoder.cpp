// The FFmpeg audio decoder.
#include "VQFFAudioDecoder.h"

#include "VQFFAlloc.h"
#include "VQFFCodec.h"
#include "VQFFCodecExchange.h"
#include "VQFFDecoderInfo.h"
#include "corvane/errors.h"
#include "corvane/log.h"
#include "corvane/media/audio_buffer.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/utils/fixed_memory_buffer.h"

#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

namespace corvane {
namespace media {

namespace {

// Fills the fields of `context` that a decoder may need from the description.
void fill_audio_context(AVCodecContext* context, const audio_decoder_info* d) {
    fill_ff_codec_context(context, *d);
    context->sample_rate = d->sample_rate();
    context->sample_fmt = static_cast<AVSampleFormat>(d->sample_format());
    const std::uint64_t mask = static_cast<std::uint64_t>(d->channel_layout());
    if (mask != 0 && av_popcount64(mask) == d->channels())
        av_channel_layout_from_mask(&context->ch_layout, mask);
    else if (d->channels() > 0)
        av_channel_layout_default(&context->ch_layout, d->channels());
    context->block_align = d->block_align();
    context->bits_per_coded_sample = d->bits_per_coded_sample();
    context->bits_per_raw_sample = d->bits_per_raw_sample();
}

// The format of the blocks handed out. Decoders settle their output format
// when they open, and that, not the description (a hand-filled one says
// signed 16-bit for every codec), is what the frames will carry.
audio_format_ptr output_format(const AVCodecContext* context, const audio_decoder_info* d) {
    int sample_format = context->sample_fmt;
    int channels = context->ch_layout.nb_channels;
    int sample_rate = context->sample_rate;
    if (sample_format < 0 || channels <= 0) {
        sample_format = d->sample_format();
        channels = d->channels();
    }
    if (sample_rate <= 0) sample_rate = d->sample_rate();
    std::int64_t layout = d->channel_layout();
    if (layout == 0 || av_popcount64(static_cast<std::uint64_t>(layout)) != channels)
        layout = context->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
                         context->ch_layout.nb_channels == channels
                     ? static_cast<std::int64_t>(context->ch_layout.u.mask)
                     : 0;
    return audio_format::create(sample_rate, sample_format, channels, layout);
}

class ff_audio_decoder_impl : public audio_decoder::Impl {
public:
    explicit ff_audio_decoder_impl(const audio_decoder_info* d) {
        if (!d) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        // Held from the start, so every failure below frees the context.
        codec_context_ = vq_create_codec_context();
        fill_audio_context(codec_context_.get(), d);
        vq_open_ff_decoder(codec_context_.get(), d->codec_id());
        const AVCodec* codec = codec_context_->codec;
        additional_info_ = boost::make_shared<audio_decoder_additional_info_>(
            codec && codec->name ? codec->name : "",
            codec && codec->long_name ? codec->long_name : "");
        format_ = output_format(codec_context_.get(), d);
        fifo_ = audio_buffer::create(0, format_.get());
        frame_ = vq_create_decoded_frame();
        packet_ = details::vq_av_create_packet();
    }

    void reset() override {
        log_info.line("[ff_audio_decoder_impl::reset]");
        avcodec_flush_buffers(codec_context_.get());
    }

    void flush() override { reset(); }

    audio_data_ptr decode(const media_packet_ptr& packet) override {
        if (!packet) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        // FFmpeg copies a packet without buffer into padded memory of its
        // own, so the caller's bytes can be handed over as they are.
        if (packet->data() && packet->size() > 0) {
            packet_->data = const_cast<uint8_t*>(packet->data());
            packet_->size = packet->size();
            // A full output queue: take frames out, then offer the packet again.
            vq_send_packet(codec_context_.get(), packet_.get(),
                           [this] { return receive_frames() > 0; });
            av_packet_unref(packet_.get());
            // Decoding errors are not reported: whatever decoded before the
            // error is returned, the rest of the packet is dropped.
            receive_frames();
        }
        return fifo_->read(static_cast<std::int32_t>(fifo_->available()));
    }

    audio_data_timed_ptr decode_timed(const media_packet_ptr& packet) override {
        if (!packet) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        const vq_rational_t tb = packet->time_base();
        if (packet->pts() != vq_nopts_value && tb.den != 0)
            time_ = static_cast<double>(packet->pts()) *
                    (static_cast<double>(tb.num) / tb.den * 1000.0);
        audio_data_ptr data = decode(packet);
        const double t = time_;
        double duration = 0;
        if (codec_context_->sample_rate != 0 && data) {
            duration = data->sample_count() * 1000.0 / codec_context_->sample_rate;
            time_ += duration;
        }
        return make_media_data_timed(data, duration, t);
    }

    audio_decoder_info_ptr info() override {
        return boost::make_shared<ff_audio_decoder_info>(codec_context_.get());
    }

    audio_decoder_additional_info_ptr additional_info() override { return additional_info_; }

private:
    // Moves every frame the codec has ready into the FIFO; the count taken.
    int receive_frames() {
        int count = 0;
        while (avcodec_receive_frame(codec_context_.get(), frame_.get()) == 0) {
            ++count;
            write_frame(frame_.get());
            av_frame_unref(frame_.get());
        }
        return count;
    }

    void write_frame(const AVFrame* frame) {
        const int channels = frame->ch_layout.nb_channels;
        // A frame in another shape than the FIFO's would be read back as
        // garbage; drop it rather than corrupt the stream.
        if (frame->format != format_->sample_format() || channels != format_->channels()) {
            log_warning.line("[ff_audio_decoder_impl::decode] frame format changed, dropped");
            return;
        }
        if (frame->nb_samples <= 0 || frame->linesize[0] <= 0) return;
        int line = 0;
        const int size = av_samples_get_buffer_size(&line, channels, frame->nb_samples,
                                                    static_cast<AVSampleFormat>(frame->format), 1);
        if (size <= 0) return;
        if (!av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))) {
            fifo_->write(frame->extended_data[0], static_cast<std::uint64_t>(line));
            return;
        }
        uint8_t* planes = scratch_.get_buffer(static_cast<std::size_t>(size));
        for (int i = 0; i < channels; ++i)
            std::memcpy(planes + static_cast<std::size_t>(i) * line, frame->extended_data[i],
                        static_cast<std::size_t>(line));
        fifo_->write(planes, static_cast<std::uint64_t>(size));
    }

    // Destroyed last, after everything that may still refer to the codec.
    AVCodecContextPtr codec_context_;
    audio_format_ptr format_;
    audio_buffer_ptr fifo_;
    double time_ = 0;
    utils::fixed_memory_buffer scratch_;
    audio_decoder_additional_info_ptr additional_info_;
    AVFramePtr frame_;
    AVPacketPtr packet_;
};

}  // namespace

audio_decoder_additional_info_::audio_decoder_additional_info_(const std::string& codec_name,
                                                               const std::string& codec_long_name)
    : audio_decoder_additional_info(
          new ff_codec_names_impl<audio_decoder_additional_info>(codec_name, codec_long_name)) {}

ff_audio_decoder::ff_audio_decoder(const audio_decoder_info* info)
    : audio_decoder(new ff_audio_decoder_impl(info)) {}

}  // namespace media
}  // namespace corvane
