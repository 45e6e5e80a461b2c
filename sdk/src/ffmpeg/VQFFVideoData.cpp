// FFmpeg-frame pictures and the default deep copy of every picture.
#include "VQFFVideoData.h"

#include "corvane/errors.h"

#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace corvane {
namespace media {

namespace {

// Counts tightly packed bytes (alignment 1), so the result leaves out any padding in a frame's
// line sizes. For example, 1920x1080 in planar 4:2:0 at 8 bits gives 2073600 + 2 * 518400 =
// 3110400.
std::int64_t packed_size(vq_pixel_format_t pixel_format, int width, int height) {
    const int n =
        av_image_get_buffer_size(static_cast<AVPixelFormat>(pixel_format), width, height, 1);
    // An unknown format or a bad size has no packed size.
    return n < 0 ? 0 : n;
}

}  // namespace

ff_video_data_impl::ff_video_data_impl(AVFramePtr frame, int width, int height,
                                       vq_pixel_format_t pixel_format)
    : frame_(std::move(frame)),
      width_(width),
      height_(height),
      pixel_format_(pixel_format),
      planes_(4),
      size_(packed_size(pixel_format, width, height)) {
    // Tests the member, since the parameter has already been moved from.
    if (!frame_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

ff_video_data_impl::ff_video_data_impl(const video_data::Impl* source) {
    if (!source) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    const uint8_t* planes[8];
    int lines[8];
    // All eight slots are read through the virtual accessors, so a source implementation must
    // answer for indices 0 to 7, including planes it does not use.
    for (int i = 0; i < 8; ++i) {
        planes[i] = source->plane(i);
        lines[i] = source->line_size(i);
    }
    width_ = source->width();
    height_ = source->height();
    pixel_format_ = source->pixel_format();
    frame_ = vq_create_picture(pixel_format_, width_, height_);
    // Copies row by row with separate source and destination line sizes, so the two pictures may
    // be padded differently. Size and format must be the ones the new picture was allocated with.
    av_image_copy(frame_->data, frame_->linesize, planes, lines,
                  static_cast<AVPixelFormat>(pixel_format_), width_, height_);
    size_ = packed_size(pixel_format_, width_, height_);
    // The source's own plane count is kept, unlike the fixed 4 of the frame constructor.
    planes_ = source->planes();
}

uint8_t* ff_video_data_impl::data() const {
    return frame_->data[0];
}
// The index is not checked: it must stay within the frame's 8 entries. The pointer is borrowed and
// lasts only as long as the frame's buffers.
uint8_t* ff_video_data_impl::plane(int i) const {
    return frame_->data[i];
}
int ff_video_data_impl::line_size(int i) const {
    return frame_->linesize[i];
}

ff_video_data::ff_video_data(AVFramePtr frame, int width, int height,
                             vq_pixel_format_t pixel_format)
    : video_data(new ff_video_data_impl(std::move(frame), width, height, pixel_format)) {}

ff_video_data::ff_video_data(const video_data* source)
    : video_data(new ff_video_data_impl(source ? source->impl() : nullptr)) {}

ff_video_data::ff_video_data(const video_data::Impl* source)
    : video_data(new ff_video_data_impl(source)) {}

// Reads the picture only through the Impl interface, so a picture of another implementation also
// comes out backed by an FFmpeg frame.
video_data_ptr video_data::Impl::clone() const {
    return boost::make_shared<ff_video_data>(this);
}

}  // namespace media
}  // namespace corvane
