// A slide's photo: its description, its size as shown, a small decoded copy
// for the user interface, and quarter turns.
//
// The photo loader pool (photo_manager.h) builds a gil_photo on one of its
// workers and loads it once at the thumbnail size; the slide then holds it.
// The rendering core and the face detection never use the small copy: they
// read the photo again from its description at their own sizes.
//
// A photo has no lock: load and rotate must not run while another thread
// uses the same photo (its owners keep them apart). Reading the size, the
// description or the picture from several threads at once is fine.
#pragma once

#include "corvane/image/file_watch.h"
#include "corvane/image/photo_desc.h"
#include "corvane/image/read_photo.h"
#include "corvane/media/video_data.h"
#include "corvane/types.h"

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {
namespace image {
namespace gil {

// An RGB24 picture over an image it does not own: it answers from the image
// as the image is at each call, so a view kept across a reload shows the new
// pixels and size. Valid only while the image lives; a holder that keeps the
// picture longer than the photo takes a clone().
class video_data_gil_no_copy_impl : public media::video_data::Impl {
public:
    explicit video_data_gil_no_copy_impl(const boost::gil::rgb8_image_t* image) : image_(image) {}

    int width() const override;
    int height() const override;
    vq_pixel_format_t pixel_format() const override;
    uint8_t* data() const override;
    std::int64_t size() const override;
    std::int64_t planes() const override;
    uint8_t* plane(int i) const override;
    int line_size(int i) const override;

private:
    const boost::gil::rgb8_image_t* image_;
};

class video_data_gil_no_copy : public media::video_data {
public:
    explicit video_data_gil_no_copy(const boost::gil::rgb8_image_t* image)
        : media::video_data(new video_data_gil_no_copy_impl(image)) {}
};

}  // namespace gil
}  // namespace image

namespace media {
namespace slideshow2 {

class photo : private interface_base {
public:
    class Impl : private impl_base {
    public:
        // What the last completed load asked for.
        struct load_request {
            bool loaded = false;
            std::uint64_t max_side = 0;
            double blur = 0;
            int fit = 0;
        };

        virtual const image::photo_desc& description() const = 0;
        // The size as shown (EXIF orientation and rotation applied). After a
        // load it describes the decoder's reduced scale: compare the two
        // values, do not use them as pixel counts.
        virtual unsigned width() const = 0;
        virtual unsigned height() const = 0;
        // The last loaded image without a copy; empty before the first load.
        virtual media::video_data_ptr video_data() const = 0;
        // Turns by the code's quarter turns (1 clockwise, 3 anticlockwise):
        // the description, the size and the loaded image, which is turned in
        // memory as a load with the new rotation would give it. Reads
        // nothing.
        virtual void rotate(int code) = 0;

        // Reads the photo with its longer side (fit 0) or its height (fit
        // not 0) `max_side` pixels long, blurred by `blur` first. Read errors
        // pass out and leave the recorded request as it was.
        void load(std::uint64_t max_side, int fit, double blur);
        void load(std::uint64_t max_side) { load(max_side, 0, 0.0); }
        void load(std::uint64_t max_side, double blur) { load(max_side, 0, blur); }
        void load(std::uint64_t max_side, int fit) { load(max_side, fit, 0.0); }
        // Repeats the last completed load; nothing before the first one.
        void reload();

        const load_request& request() const { return request_; }

    protected:
        virtual void do_load(std::uint64_t max_side, int fit, double blur) = 0;

    private:
        load_request request_;
    };

    // Takes ownership of `impl`.
    explicit photo(Impl* impl) : impl_(impl) {}
    ~photo() override { delete impl_; }
    photo(const photo&) = delete;
    photo& operator=(const photo&) = delete;

    const image::photo_desc& description() const { return impl_->description(); }
    unsigned width() const { return impl_->width(); }
    unsigned height() const { return impl_->height(); }
    media::video_data_ptr video_data() const { return impl_->video_data(); }
    void rotate(int code) { impl_->rotate(code); }
    void load(std::uint64_t max_side, int fit, double blur) { impl_->load(max_side, fit, blur); }
    void reload() { impl_->reload(); }

    Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

typedef boost::shared_ptr<photo> photo_ptr;

// A photo file read through corvane::image::gil::read_photo. The constructor
// opens the file (so the size is known at once) but decodes nothing; it
// throws the reader's errors when the file cannot be opened or is not a
// JPEG. With a watch, the open and every later load read through it (see
// read_photo::watch).
class gil_photo : public photo {
public:
    gil_photo(const std::string& path, bool correct_orientantion,
              const std::shared_ptr<image::file_watch>& watch = nullptr);
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
