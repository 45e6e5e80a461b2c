// The FFmpeg video decoder.
#include "VQFFVideoDecoder.h"

#include "VQFFAlloc.h"
#include "VQFFCodec.h"
#include "VQFFCodecExchange.h"
#include "VQFFDecoderInfo.h"
#include "VQFFVideoData.h"
#include "corvane/errors.h"

#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <deque>

namespace corvane {
namespace media {

namespace details {

void video_clock::stamp(vq_ts_t time_stamp, vq_rational_t time_base, int packet_duration,
                        vq_rational_t frame_rate, int repeat_pict, double& time_ms,
                        double& duration_ms) {
    const double unit =
        time_base.den != 0 ? static_cast<double>(time_base.num) / time_base.den : 0.0;
    // One frame period by default; a stream without a frame rate has none
    // (rather than an infinite one).
    double d = 0;
    if (frame_rate.num > 0 && frame_rate.den > 0)
        d = 1.0 / (static_cast<double>(frame_rate.num) / frame_rate.den);
    double t;
    if (time_stamp == vq_nopts_value) {
        t = valid_ ? last_time_ + last_duration_ : 0.0;
    } else {
        t = static_cast<double>(time_stamp) * unit;
        if (valid_) d = t - last_time_;
        valid_ = true;
        last_time_ = t;
    }
    if (packet_duration > 0) d = packet_duration * unit;
    d += repeat_pict * (d / 2);
    last_duration_ = d;
    time_ms = t * 1000;
    duration_ms = d * 1000;
}

void video_clock::reset() {
    valid_ = false;
    last_time_ = 0;
    last_duration_ = 0;
}

}  // namespace details

namespace {

void fill_video_context(AVCodecContext* context, const video_decoder_info* d) {
    fill_ff_codec_context(context, *d);
    copy_ff_matrix(&context->intra_matrix, d->intra_matrix());
    copy_ff_matrix(&context->inter_matrix, d->inter_matrix());
    context->width = d->width();
    context->height = d->height();
    context->pix_fmt = static_cast<AVPixelFormat>(d->pixel_format());
    context->refs = d->refs();
    context->sample_aspect_ratio =
        AVRational{d->sample_aspect_ratio().num, d->sample_aspect_ratio().den};
    context->has_b_frames = d->has_b_frames() ? 1 : 0;
    context->ticks_per_frame = d->ticks_per_frame();
}

class ff_video_decoder_impl : public video_decoder::Impl {
public:
    explicit ff_video_decoder_impl(const video_decoder_info* d) {
        if (!d) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        // Held from the start, so every failure below frees the context.
        codecContext_ = vq_create_codec_context();
        fill_video_context(codecContext_.get(), d);
        vq_open_ff_decoder(codecContext_.get(), d->codec_id());
        const AVCodec* codec = codecContext_->codec;
        additionalInfo_ = boost::make_shared<video_decoder_additional_info_>(
            codec && codec->name ? codec->name : "",
            codec && codec->long_name ? codec->long_name : "");
        packet_ = details::vq_av_create_packet();
    }

    void reset() override {
        clock_.reset();
        pending_.clear();
        avcodec_flush_buffers(codecContext_.get());
    }

    video_data_ptr decode(const media_packet_ptr& packet) override {
        if (!packet) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        AVFramePtr frame = decode_frame(*packet);
        return frame ? picture(frame) : video_data_ptr();
    }

    video_data_timed_ptr decode_timed(const media_packet_ptr& packet) override {
        if (!packet) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        // A packet that only drains the codec need not carry the stream's
        // time base; the pictures it releases are counted in it all the same.
        vq_rational_t time_base = packet->time_base();
        vq_rational_t frame_rate = packet->frame_rate();
        if (packet->size() > 0) {
            lastTimeBase_ = time_base;
            lastFrameRate_ = frame_rate;
        } else if (time_base.num == 0 || time_base.den == 0) {
            time_base = lastTimeBase_;
            frame_rate = lastFrameRate_;
        }
        AVFramePtr frame = decode_frame(*packet);
        if (!frame) return video_data_timed_ptr();
        // The packet's decoding time lines up with the pictures that leave
        // the reordering delay; a packet without one (the end of the stream)
        // falls back on the presentation time FFmpeg carried to the frame.
        vq_ts_t raw = packet->dts();
        if (raw == vq_nopts_value && frame->pts != AV_NOPTS_VALUE) raw = frame->pts;
        double time_ms = 0;
        double duration_ms = 0;
        clock_.stamp(raw, time_base, packet->duration(), frame_rate, frame->repeat_pict, time_ms,
                     duration_ms);
        video_data_ptr data = picture(frame);
        if (!data) return video_data_timed_ptr();
        return make_media_data_timed(data, duration_ms, time_ms);
    }

    video_decoder_info_ptr info() override {
        return boost::make_shared<ff_video_decoder_info>(codecContext_.get());
    }

    video_decoder_additional_info_ptr additional_info() override { return additionalInfo_; }

private:
    // The next picture the codec completes with this packet, or null. A
    // packet without payload starts (and continues) draining the codec.
    AVFramePtr decode_frame(const media_packet& p) {
        AVCodecContext* context = codecContext_.get();
        AVPacket* pkt = nullptr;
        if (p.data() && p.size() > 0) {
            // Without a buffer of its own the packet is copied by FFmpeg into
            // padded memory, so the caller's bytes are only borrowed here.
            pkt = packet_.get();
            pkt->data = const_cast<uint8_t*>(p.data());
            pkt->size = p.size();
            pkt->flags = p.flags();
            pkt->pts = p.pts();
            pkt->dts = p.dts();
        }
        // A full output queue: keep its pictures in order, then offer the
        // packet again.
        const int rc = vq_send_packet(context, pkt, [this] {
            AVFramePtr ready = receive();
            if (!ready) return false;
            pending_.push_back(ready);
            return true;
        });
        if (pkt) av_packet_unref(pkt);
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            CORVANE_THROW_CALL(decoder::decode_error(), rc, "avcodec_decode_video");
        if (pending_.empty()) return receive();
        AVFramePtr frame = pending_.front();
        pending_.pop_front();
        return frame;
    }

    // A frame of its own (freed with av_frame_free by its last holder), or
    // null when the codec has nothing ready.
    AVFramePtr receive() {
        AVFramePtr frame = vq_create_decoded_frame();
        const int rc = avcodec_receive_frame(codecContext_.get(), frame.get());
        if (rc == 0) return frame;
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return AVFramePtr();
        CORVANE_THROW_CALL(decoder::decode_error(), rc, "avcodec_decode_video");
    }

    // The picture holds the frame and with it a reference to the decoder's
    // buffer; the codec never writes into a buffer while it is referenced.
    static video_data_ptr picture(const AVFramePtr& frame) {
        if (!frame->data[0]) return video_data_ptr();
        return boost::make_shared<ff_video_data>(frame, frame->width, frame->height, frame->format);
    }

    AVCodecContextPtr codecContext_;
    video_decoder_additional_info_ptr additionalInfo_;
    details::video_clock clock_;
    // Of the last packet with payload.
    vq_rational_t lastTimeBase_ = {0, 1};
    vq_rational_t lastFrameRate_ = {0, 1};
    std::deque<AVFramePtr> pending_;
    AVPacketPtr packet_;
};

}  // namespace

video_decoder_additional_info_::video_decoder_additional_info_(const std::string& codec_name,
                                                               const std::string& codec_long_name)
    : video_decoder_additional_info(
          new ff_codec_names_impl<video_decoder_additional_info>(codec_name, codec_long_name)) {}

ff_video_decoder::ff_video_decoder(const video_decoder_info* info)
    : video_decoder(new ff_video_decoder_impl(info)) {}

}  // namespace media
}  // namespace corvane
