// The picture held in an FFmpeg frame.
//
// What the decoder and the picture converter deliver, and what every deep
// copy of a picture becomes. Internal to corvane_media: it exposes AVFrame.
#pragma once

#include "VQFFAlloc.h"
#include "corvane/media/video_data.h"

namespace corvane {
namespace media {

class ff_video_data_impl : public video_data::Impl {
public:
    // Shares `frame`; reports 4 planes.
    ff_video_data_impl(AVFramePtr frame, int width, int height, vq_pixel_format_t pixel_format);
    // Deep copy of `source` into a newly allocated picture; the line sizes are
    // the new allocation's. Throws errors::invalid_pointer for a null source
    // and the errors of vq_create_picture.
    explicit ff_video_data_impl(const video_data::Impl* source);

    int width() const override { return width_; }
    int height() const override { return height_; }
    vq_pixel_format_t pixel_format() const override { return pixel_format_; }
    uint8_t* data() const override;
    std::int64_t size() const override { return size_; }
    std::int64_t planes() const override { return planes_; }
    uint8_t* plane(int i) const override;
    int line_size(int i) const override;

    const AVFramePtr& frame() const { return frame_; }

private:
    AVFramePtr frame_;
    int width_;
    int height_;
    vq_pixel_format_t pixel_format_;
    std::int64_t planes_;
    std::int64_t size_;
};

class ff_video_data : public video_data {
public:
    // Over a frame, shared (no pixels are copied).
    ff_video_data(AVFramePtr frame, int width, int height, vq_pixel_format_t pixel_format);
    // Deep copies; see ff_video_data_impl.
    explicit ff_video_data(const video_data* source);
    explicit ff_video_data(const video_data::Impl* source);
};

}  // namespace media
}  // namespace corvane
