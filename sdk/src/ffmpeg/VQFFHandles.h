// Ownership of FFmpeg handles in the codec layer: the shared-pointer types the
// layer passes around, the deleters each kind of handle is freed with, and
// the maker of empty packets.
//
// Every deleter frees through FFmpeg's own call (which also releases what the
// handle references) and ignores null. Frames are in VQFFAlloc.h. Internal to
// corvane_media; no state, any thread.
#pragma once

#include "VQFFAlloc.h"

#include <boost/shared_ptr.hpp>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct SwrContext;

namespace corvane {
namespace media {

// A packet shared between its holders; its maker chooses the deleter.
typedef boost::shared_ptr<AVPacket> AVPacketPtr;
typedef boost::shared_ptr<AVCodecContext> AVCodecContextPtr;
// An output or input format context; its maker chooses the deleter. The same
// type as media_splitter.h's.
typedef boost::shared_ptr<AVFormatContext> AVFormatContextPtr;
typedef boost::shared_ptr<SwrContext> SwrContextPtr;

namespace details {

// av_packet_free: unreferences the payload, frees the packet.
void _AVPacketDestruct(AVPacket* packet);
// avcodec_free_context: closes the codec when open and frees the context with
// its private data, quantisation matrices and rate-control overrides (all
// av_malloc'ed).
void _AVCodecContextDestroy(AVCodecContext* context);
// avformat_close_input, for contexts opened from a path.
void _AVFormatContextDestruct(AVFormatContext* context);
// swr_free.
void SwrContextFree_(SwrContext* context);

// An empty packet under _AVPacketDestruct. Throws errors::bad_alloc.
AVPacketPtr vq_av_create_packet();

}  // namespace details

}  // namespace media
}  // namespace corvane
