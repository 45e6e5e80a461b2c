// The libswscale picture converter.
#include "corvane/media/picture_convert.h"

#include "VQFFSetup.h"
#include "VQFFVideoData.h"

#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace corvane {
namespace media {

namespace {

// Scales pictures and changes their pixel format with libswscale, for one fixed pair of source and
// destination shapes. The constructor builds the scaling context and one output picture, or
// throws, so convert has both to work with. convert checks the input against the source shape,
// gathers its planes, scales into that output picture and wraps it in the returned video data. The
// public classes at the end hand the implementation to the base, which owns and deletes it.
class swscale_picture_convert_impl : public picture_convert::Impl {
public:
    swscale_picture_convert_impl(int src_width, int src_height, vq_pixel_format_t src_format,
                                 int dst_width, int dst_height, vq_pixel_format_t dst_format,
                                 int flags)
        : dst_width_(dst_width),
          dst_height_(dst_height),
          dst_format_(dst_format),
          src_width_(src_width),
          src_height_(src_height),
          src_format_(src_format) {
        // libswscale asserts (ending the process) on a format it does not
        // know, so such formats never reach sws_getContext.
        const bool known = sws_isSupportedInput(static_cast<AVPixelFormat>(src_format)) > 0 &&
                           sws_isSupportedOutput(static_cast<AVPixelFormat>(dst_format)) > 0;
        // An unsupported pair leaves context_ null and so fails through the same throw as a
        // refused sws_getContext.
        if (known)
            context_.reset(
                sws_getContext(src_width, src_height, static_cast<AVPixelFormat>(src_format),
                               dst_width, dst_height, static_cast<AVPixelFormat>(dst_format), flags,
                               nullptr, nullptr, nullptr),
                &sws_freeContext);
        if (!context_)
            BOOST_THROW_EXCEPTION(picture_convert::error()
                                  << boost::errinfo_api_function("sws_getContext"));
        output_ = vq_create_picture(dst_format, dst_width, dst_height);
    }

    video_data_ptr convert(video_data_ptr picture) override {
        if (!context_) BOOST_THROW_EXCEPTION(errors::unexpected());
        if (!picture) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        // The context walks planes and rows by the shape it was built for, so a smaller picture or
        // another format could be read past its data.
        if (picture->width() != src_width_ || picture->height() != src_height_ ||
            picture->pixel_format() != src_format_)
            BOOST_THROW_EXCEPTION(errors::invalid_argument());
        const uint8_t* planes[4];
        int lines[4];
        for (int i = 0; i < 4; ++i) {
            planes[i] = picture->plane(i);
            lines[i] = picture->line_size(i);
        }
        // The whole picture goes in as one slice, from row 0 for src_height_ rows. The target is
        // the same output_ picture at every call, so the pixels of the call before are
        // overwritten.
        sws_scale(context_.get(), planes, lines, 0, src_height_, output_->data, output_->linesize);
        return boost::make_shared<ff_video_data>(output_, dst_width_, dst_height_, dst_format_);
    }

private:
    int dst_width_;
    int dst_height_;
    vq_pixel_format_t dst_format_;
    int src_width_;
    int src_height_;
    vq_pixel_format_t src_format_;
    boost::shared_ptr<SwsContext> context_;
    AVFramePtr output_;
};

}  // namespace

picture_convert::picture_convert(Impl* impl) : impl_(impl) {
    // When this throws, the destructor does not run, and with a null impl_ there is nothing to
    // delete.
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

picture_convert::~picture_convert() {
    delete impl_;
}

swscale_picture_convert::swscale_picture_convert(int src_width, int src_height,
                                                 vq_pixel_format_t src_format, int dst_width,
                                                 int dst_height, vq_pixel_format_t dst_format,
                                                 int flags)
    : picture_convert(new swscale_picture_convert_impl(src_width, src_height, src_format, dst_width,
                                                       dst_height, dst_format, flags)) {}

}  // namespace media
}  // namespace corvane
