// Pictures and picture-stream formats.
//
// video_format describes a stream of pictures (size, pixel format, frame
// rate) and never changes once made. video_data is one picture: planes of
// pixel bytes behind an implementation object, exchanged between decoders,
// the picture converter, the slideshow composer and the encoders. Pixel
// formats are FFmpeg's AVPixelFormat numbers, so pictures reach FFmpeg
// without translation. The FFmpeg-frame picture (ff_video_data) lives in the
// codec layer; every deep copy made by clone() is one of those.
//
// Pictures hold no lock: made on one thread, then only read. Pictures that
// share pixel memory see each other's writes, so writers work on a clone().
#pragma once

#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace corvane {
namespace media {

using corvane::vq_pixel_format_t;

class video_format;
typedef boost::shared_ptr<video_format> video_format_ptr;

class video_format : public interface_base {
public:
    struct Impl {
        int width;
        int height;
        vq_pixel_format_t pixel_format;
        vq_rational_t frame_rate;
    };

    // Frame rate 1/1.
    static video_format_ptr create(int width, int height, vq_pixel_format_t pixel_format);
    static video_format_ptr create(int width, int height, vq_pixel_format_t pixel_format,
                                   vq_rational_t frame_rate);
    // A copy read through the accessors; a null `other` throws
    // errors::invalid_pointer.
    static video_format_ptr create(const video_format* other);

    // Public for boost::make_shared; use create().
    video_format(int width, int height, vq_pixel_format_t pixel_format, vq_rational_t frame_rate);
    ~video_format() override;

    int width() const;
    int height() const;
    vq_pixel_format_t pixel_format() const;
    vq_rational_t frame_rate() const;

private:
    std::unique_ptr<Impl> impl_;
};

class video_data;
typedef boost::shared_ptr<video_data> video_data_ptr;

class video_data : public interface_base {
public:
    // The picture's storage. Plane indices run from 0 to 7 and are not
    // checked. Implementations that keep pixels elsewhere than in an FFmpeg
    // frame (the slideshow's RGB image) derive from it and keep the default
    // clone().
    class Impl : public impl_base {
    public:
        virtual int width() const = 0;
        virtual int height() const = 0;
        virtual vq_pixel_format_t pixel_format() const = 0;
        virtual uint8_t* data() const = 0;
        // Bytes of the whole picture packed without padding.
        virtual std::int64_t size() const = 0;
        virtual std::int64_t planes() const = 0;
        virtual uint8_t* plane(int i) const = 0;
        virtual int line_size(int i) const = 0;
        // A deep copy into a newly allocated FFmpeg picture. Throws
        // errors::bad_alloc or errors::unexpected ("avpicture_alloc") when the
        // picture cannot be allocated.
        virtual video_data_ptr clone() const;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit video_data(Impl* impl);
    ~video_data() override;
    video_data(const video_data&) = delete;
    video_data& operator=(const video_data&) = delete;

    int width() const { return impl_->width(); }
    int height() const { return impl_->height(); }
    vq_pixel_format_t pixel_format() const { return impl_->pixel_format(); }
    uint8_t* data() const { return impl_->data(); }
    std::int64_t size() const { return impl_->size(); }
    std::int64_t planes() const { return impl_->planes(); }
    uint8_t* plane(int i) const { return impl_->plane(i); }
    int line_size(int i) const { return impl_->line_size(i); }
    // An independent picture with its own pixel memory.
    video_data_ptr clone() const { return impl_->clone(); }

    // For the codec layer's deep copy, which reads a source implementation.
    const Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

}  // namespace media
}  // namespace corvane
