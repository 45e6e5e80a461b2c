/*
 * Wraps FFmpeg's allocators so that failures become exceptions and frames free themselves.
 * ff_alloc_copy builds on ff_alloc, and both null the output first, so a caller never keeps a
 * stale pointer. The two frame makers differ in their deleter, because a picture's pixels are a
 * plain block that the frame does not reference-count.
 */
#include "VQFFAlloc.h"

#include "corvane/errors.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <limits>

namespace corvane {

void ff_alloc(uint8_t** out, std::size_t size, std::size_t extra) {
    if (!out) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    *out = nullptr;
    // Compared by subtraction because the sum itself could wrap: with 64-bit sizes, 2^64 - 11 plus
    // 64 would ask for just 53 bytes.
    if (size > std::numeric_limits<std::size_t>::max() - extra)
        BOOST_THROW_EXCEPTION(errors::bad_alloc());
    *out = static_cast<uint8_t*>(av_malloc(size + extra));
    if (!*out) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    if (extra) std::memset(*out + size, 0, extra);
}

void ff_alloc_copy(uint8_t** out, const uint8_t* source, std::size_t size, std::size_t extra) {
    if (!out) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    *out = nullptr;
    // Nothing to copy is no error, so a normal return can leave *out null, even when extra is not
    // 0.
    if (!source || size == 0) return;
    ff_alloc(out, size, extra);
    std::memcpy(*out, source, size);
}

namespace media {
namespace details {

// av_frame_free rather than a bare av_free: frames filled through
// avcodec_receive_frame hold references to the decoder's buffers, which a
// bare free of the structure would leak.
void _AVFrameDestroy(AVFrame* frame) {
    // The shared pointer runs its deleter even when av_frame_alloc returned null, hence the test.
    if (frame) av_frame_free(&frame);
}

void _AVPictureDestroy(AVFrame* frame) {
    if (!frame) return;
    // av_image_alloc puts all planes in one block that starts at data[0], so this single free
    // releases them; the other pointers then dangle until the loop clears them.
    if (frame->data[0]) av_freep(&frame->data[0]);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    av_frame_free(&frame);
}

}  // namespace details

AVFramePtr vq_create_decoded_frame() {
    AVFramePtr frame(av_frame_alloc(), &details::_AVFrameDestroy);
    if (!frame) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    return frame;
}

AVFramePtr vq_create_picture(vq_pixel_format_t format, int width, int height) {
    // The deleter is attached before the pixels are allocated, so a throw below still frees the
    // frame.
    AVFramePtr frame(av_frame_alloc(), &details::_AVPictureDestroy);
    if (!frame) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    // Alignment 1 means no padding: a 24-bit RGB line of 5 pixels takes 15 bytes.
    const int rc = av_image_alloc(frame->data, frame->linesize, width, height,
                                  static_cast<AVPixelFormat>(format), 1);
    if (rc < 0) CORVANE_THROW_CALL(errors::unexpected(), rc, "avpicture_alloc");
    // av_image_alloc fills only the plane pointers and line sizes, so the description is set by
    // hand.
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return frame;
}

}  // namespace media
}  // namespace corvane
