// Photo reads: libjpeg's power-of-two reduction first, then blur and one
// cubic pass for the rest of the scale and the turn. Every read opens its own
// decoder, because a libjpeg decompressor decodes only once.
#include "corvane/image/read_photo.h"

#include "corvane/errors.h"
#include "corvane/file_utils.h"
#include "corvane/image/resample.h"
#include "corvane/log.h"

#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace corvane {
namespace image {
namespace gil {

namespace bg = ::boost::gil;

struct read_photo::impl {
    jpeg_reader_ptr reader;
    // The bytes a reader decodes from memory, alive while the reader is.
    photo_bytes_ptr reader_bytes;
    photo_desc description;

    // A fresh decoder on the description: the path wins over the bytes.
    void open_reader() {
        const std::string path = description.url();
        if (!path.empty()) {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (!f)
                BOOST_THROW_EXCEPTION(errors::failure("read_photo: cannot open " + path)
                                      << errinfo_photo_refusal(photo_refusal::cannot_open));
            // The reader keeps the file open as long as the photo lives; it
            // is closed off the thread that lets the photo go.
            const boost::shared_ptr<std::FILE> file(f, &fclose_in_background);
            reader = boost::make_shared<jpeg_reader>(file);
            reader_bytes.reset();
            return;
        }
        const photo_bytes_ptr bytes = description.data();
        if (bytes && !bytes->empty()) {
            reader = boost::make_shared<jpeg_reader>(bytes->data(),
                                                     static_cast<unsigned long>(bytes->size()));
            reader_bytes = bytes;
            return;
        }
        // Nothing to open: the previous reader, if any, stays.
    }

    jpeg_reader& current() const {
        if (!reader)
            BOOST_THROW_EXCEPTION(errors::failure("read_photo: no photo opened"));
        return *reader;
    }

    // Size of the decode, upright when the orientation is corrected.
    jpeg_dimensions upright() const {
        const jpeg_reader& r = current();
        return description.transform().correct_orientantion ? r.oriented_dimensions()
                                                             : r.output_dimensions();
    }
};

read_photo::read_photo() : impl_(new impl) {}
read_photo::~read_photo() = default;
read_photo::read_photo(read_photo&&) noexcept = default;
read_photo& read_photo::operator=(read_photo&&) noexcept = default;

read_photo::impl& read_photo::checked() const {
    if (!impl_)
        BOOST_THROW_EXCEPTION(std::runtime_error("read_photo: invalid impl"));
    return *impl_;
}

void read_photo::open(const photo_desc& description) {
    impl& self = checked();
    self.description = description;
    self.open_reader();
}

unsigned read_photo::photo_width() const {
    const impl& self = checked();
    const jpeg_dimensions d = self.upright();
    return rotation_swaps_sides(self.description.transform().rotate) ? d.second : d.first;
}

unsigned read_photo::photo_height() const {
    const impl& self = checked();
    const jpeg_dimensions d = self.upright();
    return rotation_swaps_sides(self.description.transform().rotate) ? d.first : d.second;
}

void read_photo::read_scaled(bg::rgb8_image_t& out, unsigned target, fit_mode fit, double blur) {
    impl& self = checked();
    self.open_reader();
    jpeg_reader& reader = self.current();
    const image_transform transform = self.description.transform();
    const jpeg_dimensions declared = reader.header_dimensions();
    if (!within_pixel_limit(declared)) {
        const std::string path = self.description.url();
        io_error("[read_photo] photo too large: " + (path.empty() ? "photo in memory" : path) +
                     " (" + std::to_string(declared.first) + " x " +
                     std::to_string(declared.second) + " pixels)",
                 photo_refusal::unsupported);
    }

    const jpeg_dimensions full = self.upright();
    const double w = full.first, h = full.second;
    const double L = fit == fit_height ? h : (w > h ? w : h);
    const double T = target;

    // The largest power-of-two reduction (at most 1/8) that keeps the fitted
    // side at or above the target. A target of 0 asks for the most.
    const double q = std::floor(1 / (T / L));
    unsigned d = 1;
    while (d < 8 && q >= 2.0 * d)
        d *= 2;
    reader.set_scale(1, d);

    bg::rgb8_image_t decoded;
    reader.apply(decoded, transform.correct_orientantion ? reader.orientation() : 0);

    const double dw = static_cast<double>(decoded.width());
    const double dh = static_cast<double>(decoded.height());
    double S;
    if (fit == fit_height)
        S = T / dh;
    else
        S = dw > dh ? T / dw : T / dh;
    if (!log_trace.is_null())
        log_trace.line("scale factor : ", d, "\t", "target scale : ", S);

    if (blur > 0 && S < 1)
        gaussian_blur(bg::view(decoded), gaussian_kernel((1 / S - 1) * 0.5 * blur));

    double angle = 0;
    switch (transform.rotate) {
    case 1:
        angle = 90;
        break;
    case 2:
        angle = 180;
        break;
    case 3:
    case 4:
        angle = 270;
        break;
    default:
        break;
    }
    resample_affine(bg::const_view(decoded), out, S, angle);
}

void read_photo::read(bg::rgb8_image_t& out) {
    impl& self = checked();
    // The sizes must be those of the full photo, not of an earlier reduced
    // read.
    self.open_reader();
    const unsigned target = std::max(photo_width(), photo_height());
    read_scaled(out, target, fit_longer_side, 0);
}

} // namespace gil
} // namespace image
} // namespace corvane
