// Picture-stream formats and the picture front.
#include "corvane/media/video_data.h"

#include "corvane/errors.h"

#include <boost/smart_ptr/make_shared.hpp>

namespace corvane {
namespace media {

// The four values are stored as passed, and the getters below return them unchanged.
video_format::video_format(int width, int height, vq_pixel_format_t pixel_format,
                           vq_rational_t frame_rate)
    : impl_(new Impl{width, height, pixel_format, frame_rate}) {}

video_format::~video_format() = default;

video_format_ptr video_format::create(int width, int height, vq_pixel_format_t pixel_format) {
    // Without a frame rate from the caller, the format gets 1/1.
    return boost::make_shared<video_format>(width, height, pixel_format, vq_rational_t{1, 1});
}

video_format_ptr video_format::create(int width, int height, vq_pixel_format_t pixel_format,
                                      vq_rational_t frame_rate) {
    return boost::make_shared<video_format>(width, height, pixel_format, frame_rate);
}

// Builds a separate format from the values the getters of other return, so the copy does not
// depend on the lifetime of other. A null pointer throws invalid_pointer.
video_format_ptr video_format::create(const video_format* other) {
    if (!other) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    return boost::make_shared<video_format>(other->width(), other->height(), other->pixel_format(),
                                            other->frame_rate());
}

int video_format::width() const {
    return impl_->width;
}
int video_format::height() const {
    return impl_->height;
}
vq_pixel_format_t video_format::pixel_format() const {
    return impl_->pixel_format;
}
vq_rational_t video_format::frame_rate() const {
    return impl_->frame_rate;
}

// Takes ownership of impl: the destructor deletes it, so the caller must not. Null is refused here
// with an exception.
video_data::video_data(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

video_data::~video_data() {
    delete impl_;
}

}  // namespace media
}  // namespace corvane
