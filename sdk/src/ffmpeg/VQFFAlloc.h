// FFmpeg-owned memory for the codec layer: byte buffers with zeroed padding
// behind the data, and self-releasing frames for decoders and pictures.
//
// Internal to corvane_media: it exposes AVFrame. The routines hold no state
// and may be called from any thread.
#pragma once

#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>

struct AVFrame;

namespace corvane {

// Sets *out to a new av_malloc buffer of size + extra bytes whose last
// `extra` bytes are zero (the first `size` are left as allocated). The caller
// owns the buffer and releases it with av_free or av_freep.
// Throws errors::invalid_pointer for a null `out`, errors::bad_alloc when the
// allocation fails (or size + extra overflows); *out is then null.
void ff_alloc(uint8_t** out, std::size_t size, std::size_t extra);

// Sets *out to null, then, when `source` is not null and `size` is not 0,
// to an ff_alloc buffer of size + extra bytes holding a copy of the `size`
// source bytes. Same ownership and errors as ff_alloc.
void ff_alloc_copy(uint8_t** out, const uint8_t* source, std::size_t size, std::size_t extra);

namespace media {

// A frame shared between its holders; the deleter its maker attached frees it
// with the last holder.
typedef boost::shared_ptr<AVFrame> AVFramePtr;

namespace details {
// Deleter of decoded frames: unreferences whatever buffers the decoder left
// in the frame and frees the frame. Null is ignored.
void _AVFrameDestroy(AVFrame* frame);
// Deleter of pictures made by vq_create_picture: frees the pixel buffer, clears
// the plane pointers and line sizes, then frees the frame. Null is ignored.
void _AVPictureDestroy(AVFrame* frame);
}  // namespace details

// An empty frame for a decoder to fill (or an encoder's input to be built
// in), freed with any buffers it then references by the last holder. Throws
// errors::bad_alloc.
AVFramePtr vq_create_decoded_frame();

// A frame owning one pixel buffer of `format` and width × height, planes packed
// with line alignment 1; the frame's format, width and height are set too.
// Throws errors::bad_alloc when no frame can be allocated and errors::unexpected
// (call "avpicture_alloc" and its negated code) when the buffer cannot be made,
// for example for a zero size or an unknown format.
AVFramePtr vq_create_picture(vq_pixel_format_t format, int width, int height);

}  // namespace media
}  // namespace corvane
