// The FFmpeg audio encoder.
#include "VQFFMPEGAudioEncoder.h"

#include "VQFFCodecExchange.h"
#include "VQFFHandles.h"
#include "VQFFSetup.h"
#include "corvane/errors.h"
#include "corvane/media/audio_data.h"
#include "corvane/media_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstdlib>
#include <iterator>

namespace corvane {
namespace media {

namespace {

const register_encoder<ffmpeg_audio_encoder, audio_encoder_factory> ffmpeg_audio_encoder_registrar(
    "ffmpeg");

typedef audio_encoder_queue::error audio_encoder_error;

// Packets of the audio stream type, with the durations the codec gives.
constexpr int kAudioType = 1;
constexpr std::int64_t kCodecDuration = 0;

// The packed or planar twin of a sample format (S16 <-> S16P, ...).
int sample_format_twin(int format) {
    if (format >= AV_SAMPLE_FMT_U8 && format <= AV_SAMPLE_FMT_DBL) return format + 5;
    if (format >= AV_SAMPLE_FMT_U8P && format <= AV_SAMPLE_FMT_DBLP) return format - 5;
    return AV_SAMPLE_FMT_NONE;
}

AVSampleFormat choose_sample_format(const AVCodec* codec, int requested) {
    const AVSampleFormat* list = codec->sample_fmts;
    if (!list || *list == AV_SAMPLE_FMT_NONE) return AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* p = list; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == requested) return *p;
    const int twin = sample_format_twin(requested);
    for (const AVSampleFormat* p = list; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == twin) return *p;
    return list[0];
}

// The listed rate nearest to the requested one; on a tie the earlier entry.
int choose_sample_rate(const AVCodec* codec, std::uint32_t requested) {
    const int* list = codec->supported_samplerates;
    if (!list) return static_cast<int>(requested);
    int best = 0;
    std::int64_t best_distance = -1;
    for (const int* p = list; *p != 0; ++p) {
        const std::int64_t distance =
            std::llabs(std::int64_t(*p) - std::int64_t(static_cast<std::int32_t>(requested)));
        if (best_distance < 0 || distance < best_distance) {
            best = *p;
            best_distance = distance;
        }
    }
    return best;
}

bool codec_lists_layout(const AVCodec* codec, std::int64_t mask) {
    for (const AVChannelLayout* p = codec->ch_layouts; p->nb_channels != 0; ++p)
        if (p->order == AV_CHANNEL_ORDER_NATIVE && p->u.mask == static_cast<std::uint64_t>(mask))
            return true;
    return false;
}

// MPEG audio layer II takes only the bit rates of its table; asked for
// another (the presets ask 360 kb/s), it refuses to open. Take the nearest
// allowed rate, the higher one on a tie.
std::int64_t mp2_bit_rate(std::int64_t bit_rate, int sample_rate) {
    static const int mpeg1[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    if (bit_rate <= 0) return bit_rate;
    const int* table = sample_rate >= 32000 ? mpeg1 : mpeg2;
    std::int64_t best = bit_rate;
    std::int64_t best_distance = -1;
    for (int i = 0; i < 14; ++i) {
        const std::int64_t allowed = std::int64_t(table[i]) * 1000;
        const std::int64_t distance = std::llabs(allowed - bit_rate);
        if (best_distance < 0 || distance <= best_distance) {
            best = allowed;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

ffmpeg_audio_encoder::ffmpeg_audio_encoder(const media_settings_ptr& settings) {
    if (!settings) BOOST_THROW_EXCEPTION(audio_encoder_error("invalid settings"));
    codec_ = avcodec_find_encoder_by_name(settings->get("audio-codec").c_str());
    if (!codec_)
        BOOST_THROW_EXCEPTION(audio_encoder_error("could't find codec")
                              << boost::errinfo_api_function("avcodec_find_encoder_by_name"));
    AVCodecContext* context = avcodec_alloc_context3(codec_);
    if (!context)
        BOOST_THROW_EXCEPTION(audio_encoder_error("could't allocate codec context")
                              << boost::errinfo_api_function("avcodec_alloc_context3"));
    context_.reset(context, &details::_AVCodecContextDestroy);

    context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    context->codec_type = AVMEDIA_TYPE_AUDIO;

    context->sample_fmt =
        choose_sample_format(codec_, sample_format_from_name(settings->get("audio-sample-format")));
    context->sample_rate = choose_sample_rate(codec_, settings->get_uint32("audio-sample-rate"));

    std::int64_t layout = settings->get_int("output-audio-channel-layout", 0);
    if (layout == 0) {
        if (codec_->ch_layouts) {
            // Only the low 32 bits of the input layout take part.
            const std::int64_t requested = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(settings->get_uint64("audio-channel-layout")));
            layout = codec_lists_layout(codec_, requested) ? requested : AV_CH_LAYOUT_STEREO;
        } else {
            layout = channel_layout_from_count(settings->get_int("audio-channels-count"));
        }
    }
    // A negative code ("unknown", "any") is no channel mask: the context is
    // left without channels and the codec refuses it at open, with its error.
    if (layout > 0)
        av_channel_layout_from_mask(&context->ch_layout, static_cast<std::uint64_t>(layout));

    context->bit_rate = settings->get_int("audio-bitrate", static_cast<int>(context->bit_rate));
    if (codec_->id == AV_CODEC_ID_MP2)
        context->bit_rate = mp2_bit_rate(context->bit_rate, context->sample_rate);
    context->time_base = AVRational{1, context->sample_rate};

    const audio_format_ptr input = audio_format::from_settings(settings);
    output_format_ = audio_format::create(context->sample_rate, context->sample_fmt,
                                          context->ch_layout.nb_channels, layout);
    if (output_format_->channels() > 0)
        converter_ = audio_convert::create(output_format_.get(), input.get());
}

ffmpeg_audio_encoder::~ffmpeg_audio_encoder() = default;

void ffmpeg_audio_encoder::open() {
    const int rc = avcodec_open2(context_.get(), codec_, nullptr);
    if (rc < 0) CORVANE_THROW_CALL(audio_encoder_error("open codec error"), rc, "avcodec_open2");
    if (!converter_) BOOST_THROW_EXCEPTION(audio_format::invalid_format());
}

void ffmpeg_audio_encoder::encode(const audio_data_ptr& block) {
    if (block) {
        converter_->push_back(block.get());
        while (encodeData(false)) {
        }
        return;
    }
    // The last, short frame first, then the end of stream.
    while (encodeData(true)) {
    }
}

void ffmpeg_audio_encoder::push(const audio_data_timed_ptr& frame) {
    encode(frame ? frame->data : audio_data_ptr());
}

media_packet_ptr ffmpeg_audio_encoder::pop() {
    if (packets_.empty()) return media_packet_ptr();
    media_packet_ptr packet = packets_.front();
    packets_.pop_front();
    return packet;
}

void* ffmpeg_audio_encoder::codec_context() {
    return context_.get();
}

audio_format_ptr ffmpeg_audio_encoder::output_format() {
    return audio_format::create(output_format_.get());
}

bool ffmpeg_audio_encoder::encodeData(bool flush) {
    AVCodecContext* context = context_.get();
    const std::int64_t frame_size = context->frame_size;
    const std::int64_t available = static_cast<std::int64_t>(converter_->available());

    std::int64_t n;
    if (!flush) {
        if (frame_size > 0 && available < frame_size) return false;
        if (frame_size == 0 && available == 0) return false;
        n = frame_size > 0 ? frame_size : available;
    } else {
        n = frame_size > 0 && available > frame_size ? frame_size : available;
    }

    const int channels = context->ch_layout.nb_channels;
    AVFramePtr frame;
    if (n > 0) {
        int expected = av_samples_get_buffer_size(nullptr, channels, static_cast<int>(n),
                                                  context->sample_fmt, 1);
        if (expected < 0) expected = 0;
        const audio_data_ptr samples = converter_->read(static_cast<std::int32_t>(n));
        if (samples->byte_size() != expected) BOOST_THROW_EXCEPTION(errors::unexpected());

        // A frame over the block's bytes, then a reference-counted copy the
        // codec may keep past the call.
        const AVFramePtr view_holder = vq_create_decoded_frame();
        AVFrame* view = view_holder.get();
        view->nb_samples = static_cast<int>(n);
        view->format = context->sample_fmt;
        view->sample_rate = context->sample_rate;
        int rc = av_channel_layout_copy(&view->ch_layout, &context->ch_layout);
        if (rc < 0) CORVANE_THROW_CALL(errors::bad_alloc(), rc, "av_channel_layout_copy");
        rc = avcodec_fill_audio_frame(view, channels, context->sample_fmt, samples->data(),
                                      samples->byte_size(), 1);
        if (rc < 0)
            CORVANE_THROW_CALL(audio_encoder_error("failed"), rc, "avcodec_fill_audio_frame");
        AVFrame* copy = av_frame_clone(view);
        if (!copy) BOOST_THROW_EXCEPTION(errors::bad_alloc());
        frame.reset(copy, &details::_AVFrameDestroy);
        frame->pts = sample_counter_;
        sample_counter_ += n;
    }

    // EAGAIN is not expected (every send is drained) but handled.
    int rc = vq_send_frame(context, frame.get(), kAudioType, kCodecDuration, packets_);
    // Only the end-of-stream marker may be refused (a repeated flush); lost
    // samples are never passed over in silence.
    if (rc < 0 && !(flush && !frame))
        CORVANE_THROW_CALL(audio_encoder_error("failed"), rc, "avcodec_send_frame");

    rc = vq_receive_packets(context, kAudioType, kCodecDuration, packets_);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        CORVANE_THROW_CALL(audio_encoder_error("failed"), rc, "avcodec_receive_packet");
    // Flushing goes on until the end of stream has been sent.
    return static_cast<bool>(frame);
}

}  // namespace media
}  // namespace corvane
