// The FFmpeg video encoder, registered as the video encoder "ffmpeg".
//
// Configured entirely from settings at construction; encodes on the caller's
// thread. Internal to corvane_media.
#pragma once

#include "corvane/media/encoder.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>

struct AVCodec;
struct AVCodecContext;

namespace corvane {
namespace media {

class ffmpeg_video_encoder : public video_encoder_queue::Impl {
public:
    // Reads "video-codec", "width", "height", "qmin", "qmax", "max_qdiff",
    // "picture_quality", "video-frame-rate", "video-pixfmt", the raw option
    // keys "ffmpeg/video/<name>[<type>]" and "bitrate", in that order.
    // Throws video_encoder_queue::error ("invalid settings" for a null handle,
    // "could't find codec", "could't allocate codec context"),
    // errors::not_implemented for a pixel format other than PIX_FMT_YUV420P
    // and PIX_FMT_YUVJ420P, boost::bad_lexical_cast for a missing or
    // malformed number. Nothing is left behind on a throw.
    explicit ffmpeg_video_encoder(media_settings_ptr settings);
    // Logs the statistics; does not flush. A codec not drained to its end
    // is closed on a thread that nothing waits for (background_releases).
    ~ffmpeg_video_encoder() override;

    // Throws video_encoder_queue::error "open codec error".
    void open() override;
    // Encodes with no time stamp; nothing in the system uses it.
    void send(const video_data_ptr& picture) override;
    // Encodes the picture at its time (ms); a null frame drains the codec.
    // The pixels are copied into a frame the codec may keep, so the caller
    // may reuse the picture's memory once the call returns. Throws
    // video_encoder_queue::error "invalid video format" for a picture whose
    // format or size is not the codec's (nothing encoded), "encode video"
    // when the codec fails. Packets carry the codec's stamps in its time base
    // (one tick per frame) and, where the codec gives none, a one-frame
    // duration.
    void push(const video_data_timed_ptr& frame) override;
    media_packet_ptr pop() override;
    void* codec_context() override;

private:
    void send_video_impl(const video_data_ptr& picture, std::int64_t time_ms);

    boost::shared_ptr<AVCodecContext> context_;
    std::deque<media_packet_ptr> packets_;
    const AVCodec* codec_ = nullptr;
    int picture_quality_ = 0;
    double total_time_ = 0;
    std::uint64_t call_count_ = 0;
    bool drained_ = false;
};

}  // namespace media
}  // namespace corvane
