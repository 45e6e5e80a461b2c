// Packets over FFmpeg AVPackets.
#include "VQFFMediaPacket.h"

#include "corvane/errors.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace corvane {
namespace media {

// Presents one AVPacket through the library's packet interface. The implementation keeps the
// packet handle beside the media type, time base and frame rate given at construction, and takes
// the rest from the packet at each call. The null test reads packet_ because the parameter has
// been moved from; after it, the accessors dereference the handle without checks of their own.
ff_media_packet_impl::ff_media_packet_impl(AVPacketPtr packet, int media_type,
                                           vq_rational_t time_base, vq_rational_t frame_rate)
    : packet_(std::move(packet)),
      media_type_(media_type),
      time_base_(time_base),
      frame_rate_(frame_rate) {
    if (!packet_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

std::int64_t ff_media_packet_impl::pts() const {
    return packet_->pts;
}
std::int64_t ff_media_packet_impl::dts() const {
    return packet_->dts;
}
// The bytes belong to the AVPacket, so the pointer is of use only while some handle keeps that
// packet alive.
const uint8_t* ff_media_packet_impl::data() const {
    return packet_->data;
}
int ff_media_packet_impl::size() const {
    return packet_->size;
}
int ff_media_packet_impl::stream_index() const {
    return packet_->stream_index;
}
int ff_media_packet_impl::flags() const {
    return packet_->flags;
}
int ff_media_packet_impl::duration() const {
    return static_cast<int>(packet_->duration);
}
std::int64_t ff_media_packet_impl::pos() const {
    return packet_->pos;
}

ff_media_packet::ff_media_packet(AVPacketPtr packet, int media_type, vq_rational_t time_base,
                                 vq_rational_t frame_rate)
    : media_packet(new ff_media_packet_impl(std::move(packet), media_type, time_base, frame_rate)) {
}

}  // namespace media
}  // namespace corvane
