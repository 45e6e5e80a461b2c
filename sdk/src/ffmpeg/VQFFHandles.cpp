// Deleters of FFmpeg handles.
#include "VQFFHandles.h"

#include "corvane/errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace corvane {
namespace media {
namespace details {

// Frees each kind of FFmpeg handle through the library call meant for it, and makes packets that
// carry their deleter. Those calls null the pointer they are given, here the function's own
// parameter, so a caller's raw copy still holds the old address afterwards.
void _AVPacketDestruct(AVPacket* packet) {
    if (packet) av_packet_free(&packet);
}

void _AVCodecContextDestroy(AVCodecContext* context) {
    if (context) avcodec_free_context(&context);
}

void _AVFormatContextDestruct(AVFormatContext* context) {
    if (context) avformat_close_input(&context);
}

void SwrContextFree_(SwrContext* context) {
    if (context) swr_free(&context);
}

AVPacketPtr vq_av_create_packet() {
    AVPacketPtr packet(av_packet_alloc(), &_AVPacketDestruct);
    if (!packet) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    return packet;
}

}  // namespace details
}  // namespace media
}  // namespace corvane
