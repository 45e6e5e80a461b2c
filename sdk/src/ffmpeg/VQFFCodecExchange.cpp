// The send/receive exchange with an FFmpeg codec.
#include "VQFFCodecExchange.h"

#include "VQFFHandles.h"
#include "VQFFMediaPacket.h"

#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace corvane {
namespace media {

// Feeds packets and frames to an FFmpeg codec and collects its output when a full queue blocks the
// input. The packet side leaves taking output to the caller's callback and may retry many times;
// the frame side empties the encoder itself through vq_receive_packets and retries once. Codec
// errors come back as return values, so the caller has to check them.
int vq_send_packet(AVCodecContext* context, AVPacket* packet,
                   const std::function<bool()>& take_output) {
    int rc = avcodec_send_packet(context, packet);
    while (rc == AVERROR(EAGAIN) && take_output()) rc = avcodec_send_packet(context, packet);
    return rc;
}

int vq_receive_packets(AVCodecContext* context, int media_type, std::int64_t default_duration,
                       std::deque<media_packet_ptr>& queue) {
    for (;;) {
        const AVPacketPtr packet = details::vq_av_create_packet();
        const int rc = avcodec_receive_packet(context, packet.get());
        // The loop's one normal way out: EAGAIN and EOF are negative too, and packets queued
        // before an error stay queued.
        if (rc < 0) return rc;
        // With a default of 1024, a duration of 0 becomes 1024 and one of 960 stays.
        if (default_duration > 0 && packet->duration <= 0) packet->duration = default_duration;
        queue.push_back(boost::make_shared<ff_media_packet>(
            packet, media_type, vq_rational_t{context->time_base.num, context->time_base.den}));
    }
}

int vq_send_frame(AVCodecContext* context, const AVFrame* frame, int media_type,
                  std::int64_t default_duration, std::deque<media_packet_ptr>& queue) {
    int rc = avcodec_send_frame(context, frame);
    if (rc == AVERROR(EAGAIN)) {
        rc = vq_receive_packets(context, media_type, default_duration, queue);
        // EAGAIN or EOF means the output is used up; any other error is returned without offering
        // the frame again.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) rc = avcodec_send_frame(context, frame);
    }
    return rc;
}

}  // namespace media
}  // namespace corvane
