// Picture conversion: scaling and colour conversion in one step.
//
// A converter is made for one fixed pair of geometries (size and pixel
// format) and then converts any number of pictures. Every result is a new
// picture over the one destination picture the converter allocated when it
// was made: the next convert() overwrites what earlier results show, so a
// caller consumes (encodes or clones) each result before converting again.
// One thread at a time; results are read on that thread.
#pragma once

#include "corvane/errors.h"
#include "corvane/media/video_data.h"
#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

namespace corvane {
namespace media {

class picture_convert;
typedef boost::shared_ptr<picture_convert> picture_convert_ptr;

class picture_convert : public interface_base {
public:
    class Impl : public impl_base {
    public:
        virtual video_data_ptr convert(video_data_ptr picture) = 0;
    };

    // The converter's failures; carries the library's default text.
    class error : public virtual errors::error {
    public:
        error() = default;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit picture_convert(Impl* impl);
    ~picture_convert() override;
    picture_convert(const picture_convert&) = delete;
    picture_convert& operator=(const picture_convert&) = delete;

    video_data_ptr convert(video_data_ptr picture) { return impl_->convert(std::move(picture)); }

private:
    Impl* impl_;
};

// The libswscale converter; make it with boost::make_shared and hold it as a
// picture_convert_ptr. `flags` are libswscale's scaling flags, passed on
// unchanged (2 bilinear, 4 bicubic).
//
// Construction throws picture_convert::error with the call name
// "sws_getContext" when libswscale refuses the parameters, and the errors of
// the picture allocation. convert() throws errors::invalid_pointer for a null
// picture and errors::invalid_argument for a picture whose size or pixel
// format differs from the source values given here (reading it with those
// values would run past its planes).
class swscale_picture_convert : public picture_convert {
public:
    swscale_picture_convert(int src_width, int src_height, vq_pixel_format_t src_format,
                            int dst_width, int dst_height, vq_pixel_format_t dst_format, int flags);
};

}  // namespace media
}  // namespace corvane
