// The FFmpeg video encoder.
//
// FFmpeg 5 encodes through send_frame/receive_packet and may hold a frame
// past the call (look-ahead, frame threads). The pictures handed in are often
// the picture converter's one reused output, so each picture is copied into a
// reference-counted frame that the codec may keep for as long as it likes.
#include "VQFFMPEGVideoEncoder.h"

#include "VQFFCodecExchange.h"
#include "VQFFHandles.h"
#include "VQFFOptions.h"
#include "VQFFSetup.h"
#include "corvane/background_queue.h"
#include "corvane/errors.h"
#include "corvane/log.h"
#include "corvane/media/video_data.h"
#include "corvane/media_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace corvane {
namespace media {

namespace {

const register_encoder<ffmpeg_video_encoder, video_encoder_factory> ffmpeg_video_encoder_registrar(
    "ffmpeg");

typedef video_encoder_queue::error video_encoder_error;

// Packets of the video stream type; FFmpeg 5 encoders leave the duration
// unset, and without it a container such as MP4 gives the last picture no
// time and players drop it. The time base is one tick per frame.
constexpr int kVideoType = 0;
constexpr std::int64_t kFrameTicks = 1;

AVPixelFormat ParsePixFormat(const std::string& name) {
    if (name == "PIX_FMT_YUV420P") return AV_PIX_FMT_YUV420P;
    if (name == "PIX_FMT_YUVJ420P") return AV_PIX_FMT_YUVJ420P;
    BOOST_THROW_EXCEPTION(errors::not_implemented());
}

}  // namespace

ffmpeg_video_encoder::ffmpeg_video_encoder(media_settings_ptr settings) {
    if (!settings) BOOST_THROW_EXCEPTION(video_encoder_error("invalid settings"));
    codec_ = avcodec_find_encoder_by_name(settings->get("video-codec").c_str());
    if (!codec_) BOOST_THROW_EXCEPTION(video_encoder_error("could't find codec"));
    AVCodecContext* context = avcodec_alloc_context3(codec_);
    if (!context)
        BOOST_THROW_EXCEPTION(video_encoder_error("could't allocate codec context")
                              << boost::errinfo_api_function("avcodec_alloc_context3"));
    // From here the member frees the context if anything below throws.
    context_.reset(context, &details::_AVCodecContextDestroy);

    context->width = settings->get_int("width");
    context->height = settings->get_int("height");
    context->qmin = settings->get_int("qmin", context->qmin);
    context->qmax = settings->get_int("qmax", context->qmax);
    context->max_qdiff = settings->get_int("max_qdiff", context->max_qdiff);
    picture_quality_ = settings->get_int("picture_quality", 0);

    // One tick per frame: 25 frames per second gives the time base 1/25.
    const AVRational rate = av_d2q(settings->get_double("video-frame-rate"), 255);
    context->time_base = AVRational{rate.den, rate.num};

    context->pix_fmt = settings->has("video-pixfmt") ? ParsePixFormat(settings->get("video-pixfmt"))
                                                     : AV_PIX_FMT_YUV420P;

    apply_ffmpeg_options(context, "video", settings);
    // After the raw options on purpose: "bitrate" wins over an option "b".
    context->bit_rate = settings->get_int("bitrate", 0);
}

ffmpeg_video_encoder::~ffmpeg_video_encoder() {
    log_info.line("[ffmpeg video encoder] : close");
    log_info.line("[ffmpeg video encoder] : total time: ", total_time_);
    log_info.line("[ffmpeg video encoder] : total fps: ",
                  total_time_ > 0 ? double(call_count_) / (total_time_ / 1e9) : 0.0);
    // An encoder left before its drain (a cancelled or failed render) still
    // holds frames on its codec's threads, and closing the codec finishes
    // them: a large picture takes x264 a good part of a second. Nobody needs
    // those frames, so the close runs where nothing waits for it.
    // Where the task cannot be queued, the context goes here with it.
    if (!drained_ && context_) {
        try {
            background_releases().post([context = std::move(context_)]() mutable {
                context.reset();
#if defined(__GLIBC__)
                ::malloc_trim(0);
#endif
            });
        } catch (...) {
        }
    }
}

void ffmpeg_video_encoder::open() {
    const int rc = avcodec_open2(context_.get(), codec_, nullptr);
    if (rc < 0) CORVANE_THROW_CALL(video_encoder_error("open codec error"), rc, "avcodec_open2");
}

void ffmpeg_video_encoder::send(const video_data_ptr& picture) {
    send_video_impl(picture, AV_NOPTS_VALUE);
}

void ffmpeg_video_encoder::push(const video_data_timed_ptr& frame) {
    if (!frame) {
        send_video_impl(video_data_ptr(), AV_NOPTS_VALUE);
        return;
    }
    // Keeps the picture alive for the call even if the frame lets go of it.
    const video_data_ptr picture = frame->data;
    send_video_impl(picture, static_cast<std::int64_t>(frame->time));
}

media_packet_ptr ffmpeg_video_encoder::pop() {
    if (packets_.empty()) return media_packet_ptr();
    media_packet_ptr packet = packets_.front();
    packets_.pop_front();
    return packet;
}

void* ffmpeg_video_encoder::codec_context() {
    return context_.get();
}

void ffmpeg_video_encoder::send_video_impl(const video_data_ptr& picture, std::int64_t time_ms) {
    AVCodecContext* context = context_.get();
    AVFramePtr frame;
    if (picture) {
        if (picture->pixel_format() != context->pix_fmt || picture->width() != context->width ||
            picture->height() != context->height)
            BOOST_THROW_EXCEPTION(video_encoder_error("invalid video format"));
        if (!picture->plane(0)) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        frame = vq_create_decoded_frame();
        AVFrame* raw = frame.get();
        raw->format = picture->pixel_format();
        raw->width = picture->width();
        raw->height = picture->height();
        const int rc = av_frame_get_buffer(raw, 0);
        if (rc < 0) CORVANE_THROW_CALL(errors::bad_alloc(), rc, "av_frame_get_buffer");
        const uint8_t* planes[4];
        int line_sizes[4];
        for (int i = 0; i < 4; ++i) {
            planes[i] = picture->plane(i);
            line_sizes[i] = picture->line_size(i);
        }
        av_image_copy(raw->data, raw->linesize, planes, line_sizes, context->pix_fmt, raw->width,
                      raw->height);
        if (time_ms != AV_NOPTS_VALUE) {
            const double ms_per_tick = context->time_base.num * 1000.0 / context->time_base.den;
            raw->pts = static_cast<std::int64_t>(double(time_ms) / ms_per_tick);
        }
        if (picture_quality_ > 0) raw->quality = picture_quality_;
    }

    const auto start = std::chrono::steady_clock::now();
    std::uint64_t calls = 1;
    int rc = vq_send_frame(context, frame.get(), kVideoType, kFrameTicks, packets_);
    // A repeated flush finds the codec already drained.
    if (!picture && rc == AVERROR_EOF) rc = 0;
    if (rc >= 0) {
        const std::size_t before = packets_.size();
        rc = vq_receive_packets(context, kVideoType, kFrameTicks, packets_);
        if (!picture && rc == AVERROR_EOF) drained_ = true;
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) rc = 0;
        // A drain counts one codec call per packet it brought out.
        if (!picture) calls += packets_.size() - before;
    }
    total_time_ +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    call_count_ += calls;
    if (rc < 0)
        CORVANE_THROW_CALL(video_encoder_error("encode video"), rc, "avcodec_encode_video2");
}

}  // namespace media
}  // namespace corvane
