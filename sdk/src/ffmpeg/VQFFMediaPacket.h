// The packet over an FFmpeg AVPacket, made by the demuxer and the encoders.
//
// Internal to corvane_media: it exposes AVPacket.
#pragma once

#include "VQFFHandles.h"
#include "corvane/media/media_packet.h"

namespace corvane {
namespace media {

// Reads the AVPacket's fields at each call; nothing is copied. A null packet
// handle throws errors::invalid_pointer.
class ff_media_packet_impl : public media_packet::Impl {
public:
    ff_media_packet_impl(AVPacketPtr packet, int media_type, vq_rational_t time_base,
                         vq_rational_t frame_rate);

    std::int64_t pts() const override;
    std::int64_t dts() const override;
    const uint8_t* data() const override;
    int size() const override;
    int stream_index() const override;
    int flags() const override;
    int duration() const override;
    std::int64_t pos() const override;
    int media_type() const override { return media_type_; }
    bool valid() const override { return valid_; }
    vq_rational_t time_base() const override { return time_base_; }
    vq_rational_t frame_rate() const override { return frame_rate_; }

    const AVPacketPtr& packet() const { return packet_; }

private:
    AVPacketPtr packet_;
    bool valid_ = true;
    int media_type_;
    vq_rational_t time_base_;
    vq_rational_t frame_rate_;
};

class ff_media_packet : public media_packet {
public:
    explicit ff_media_packet(AVPacketPtr packet, int media_type = -1,
                             vq_rational_t time_base = {0, 1}, vq_rational_t frame_rate = {0, 1});
};

}  // namespace media
}  // namespace corvane
