// Photos read through read_photo into a Boost.Gil RGB8 image, and the
// no-copy picture that shows that image to the user interface.
#include "corvane/slideshow2/photo.h"

#include <boost/gil/image_view_factory.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace corvane {
namespace image {
namespace gil {

namespace {
// FFmpeg's AV_PIX_FMT_RGB24, the slideshow's frame format.
const vq_pixel_format_t rgb24 = 2;
}  // namespace

int video_data_gil_no_copy_impl::width() const {
    return static_cast<int>(image_->width());
}
int video_data_gil_no_copy_impl::height() const {
    return static_cast<int>(image_->height());
}
vq_pixel_format_t video_data_gil_no_copy_impl::pixel_format() const {
    return rgb24;
}

uint8_t* video_data_gil_no_copy_impl::data() const {
    if (image_->width() == 0 || image_->height() == 0) return nullptr;
    // The picture hands out writable planes; the image is const only to say
    // that this object does not own it.
    return const_cast<uint8_t*>(
        &boost::gil::at_c<0>(*boost::gil::const_view(*image_).row_begin(0)));
}

std::int64_t video_data_gil_no_copy_impl::size() const {
    return static_cast<std::int64_t>(image_->width()) * 3 * image_->height();
}

std::int64_t video_data_gil_no_copy_impl::planes() const {
    return 1;
}
uint8_t* video_data_gil_no_copy_impl::plane(int i) const {
    return i == 0 ? data() : nullptr;
}
int video_data_gil_no_copy_impl::line_size(int i) const {
    return i == 0 ? width() * 3 : 0;
}

}  // namespace gil
}  // namespace image

namespace media {
namespace slideshow2 {

void photo::Impl::load(std::uint64_t max_side, int fit, double blur) {
    do_load(max_side, fit, blur);
    request_.loaded = true;
    request_.max_side = max_side;
    request_.blur = blur;
    request_.fit = fit;
}

void photo::Impl::reload() {
    if (request_.loaded) load(request_.max_side, request_.fit, request_.blur);
}

namespace {

// Turns `picture` clockwise by `quarters` quarter turns, moving each pixel
// to its place exactly as a read with that turn puts it.
void turn_quarters(boost::gil::rgb8_image_t& picture, int quarters) {
    quarters = ((quarters % 4) + 4) % 4;
    if (quarters == 0 || picture.width() == 0 || picture.height() == 0) return;
    const boost::gil::rgb8c_view_t from = boost::gil::const_view(picture);
    const std::ptrdiff_t w = from.width(), h = from.height();
    boost::gil::rgb8_image_t turned(quarters == 2 ? w : h, quarters == 2 ? h : w);
    const boost::gil::rgb8_view_t to = boost::gil::view(turned);
    for (std::ptrdiff_t y = 0; y < to.height(); ++y) {
        boost::gil::rgb8_view_t::x_iterator row = to.row_begin(y);
        for (std::ptrdiff_t x = 0; x < to.width(); ++x) {
            switch (quarters) {
                case 1:
                    row[x] = from(y, h - 1 - x);
                    break;
                case 2:
                    row[x] = from(w - 1 - x, h - 1 - y);
                    break;
                default:
                    row[x] = from(w - 1 - y, x);
                    break;
            }
        }
    }
    // Swapped, not assigned: views handed out keep pointing at `picture`.
    picture.swap(turned);
}

class gil_photo_impl : public photo::Impl {
public:
    gil_photo_impl(const std::string& path, bool correct_orientantion,
                   const std::shared_ptr<image::file_watch>& watch) {
        desc.set_url(path);
        image::image_transform transform;
        transform.correct_orientantion = correct_orientantion;
        desc.set_transform(transform);
        reader.watch(watch);
        reader.open(desc);
        note_size();
    }

    const image::photo_desc& description() const override { return desc; }
    unsigned width() const override { return turned_sideways() ? unturned_height : unturned_width; }
    unsigned height() const override {
        return turned_sideways() ? unturned_width : unturned_height;
    }
    media::video_data_ptr video_data() const override { return view; }

    void rotate(int code) override {
        image::image_transform& transform = desc.transform();
        const int turns = image::rotation_quarter_turns(code);
        transform.rotate = image::rotation_from_quarter_turns(
            image::rotation_quarter_turns(transform.rotate) + turns);
        turn_quarters(image, turns);
    }

protected:
    void do_load(std::uint64_t max_side, int fit, double blur) override {
        // The read touches the image only after a successful decode, so a
        // failed load leaves the previous pixels in place.
        const unsigned target = static_cast<unsigned>(
            std::min<std::uint64_t>(max_side, std::numeric_limits<unsigned>::max()));
        const image::gil::fit_mode mode =
            fit != 0 ? image::gil::fit_height : image::gil::fit_longer_side;
        reader.read_fitted(desc, image, target, mode, mode, blur);
        note_size();
        view = boost::make_shared<image::gil::video_data_gil_no_copy>(&image);
    }

private:
    bool turned_sideways() const { return image::rotation_swaps_sides(desc.transform().rotate); }

    // The size the reader tells, kept as it is before the turn, so that a
    // later turn needs no reader.
    void note_size() {
        const unsigned w = reader.photo_width();
        const unsigned h = reader.photo_height();
        unturned_width = turned_sideways() ? h : w;
        unturned_height = turned_sideways() ? w : h;
    }

    image::photo_desc desc;
    image::gil::read_photo reader;
    unsigned unturned_width = 0;
    unsigned unturned_height = 0;
    boost::gil::rgb8_image_t image;
    media::video_data_ptr view;
};

}  // namespace

gil_photo::gil_photo(const std::string& path, bool correct_orientantion,
                     const std::shared_ptr<image::file_watch>& watch)
    : photo(new gil_photo_impl(path, correct_orientantion, watch)) {}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
