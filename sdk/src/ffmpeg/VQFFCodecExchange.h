// The send/receive exchange with an FFmpeg codec, shared by the decoders and
// the encoders.
//
// FFmpeg 5 refuses new input with EAGAIN while the codec's output queue is
// full: the output has to be taken first, then the same input offered again.
// Internal to corvane_media; runs on the caller's thread.
#pragma once

#include "corvane/media/media_packet.h"

#include <cstdint>
#include <deque>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace corvane {
namespace media {

// avcodec_send_packet of `packet` (null starts draining). While the codec
// refuses it for a full output queue, `take_output` moves output away and the
// packet is offered again; a `take_output` that found nothing (false) ends the
// retries. Returns the last answer of avcodec_send_packet.
int vq_send_packet(AVCodecContext* context, AVPacket* packet,
                   const std::function<bool()>& take_output);

// Queues every packet the encoder has ready, as ff_media_packet of
// `media_type` in the codec's time base; when `default_duration` is positive,
// a packet without a duration gets that one. Returns the codec's last answer
// (EAGAIN, EOF or an error). Throws errors::bad_alloc.
int vq_receive_packets(AVCodecContext* context, int media_type, std::int64_t default_duration,
                       std::deque<media_packet_ptr>& queue);

// avcodec_send_frame of `frame` (null: end of stream). When the encoder wants
// its output taken first, vq_receive_packets queues it and, unless that
// failed, the frame is sent once more. Returns the last answer.
int vq_send_frame(AVCodecContext* context, const AVFrame* frame, int media_type,
                  std::int64_t default_duration, std::deque<media_packet_ptr>& queue);

}  // namespace media
}  // namespace corvane
