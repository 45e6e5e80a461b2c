// Photos from arbitrary bytes through the photo reader and the JPEG reader:
// sizes, scaled reads with every fit, rotation and orientation switch, full
// reads of small photos, and the reader's own decode through each EXIF
// orientation. Failures must be the library's errors; memory stays within
// the run's -rss_limit_mb.
#include "corvane/errors.h"
#include "corvane/image/jpeg_reader.h"
#include "corvane/image/photo_desc.h"
#include "corvane/image/read_photo.h"

#include "FuzzInput.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <vector>

namespace bg = boost::gil;
using namespace corvane::image;
using namespace corvane::image::gil;

namespace {

// Full-size reads only for photos up to this many pixels; larger ones are
// read scaled, as the slideshow does.
constexpr std::uint64_t full_read_pixels = 4u << 20;

void read_as_photo(const std::vector<std::uint8_t>& bytes, std::uint8_t choice) {
    photo_desc desc;
    desc.set_data(boost::make_shared<std::vector<std::uint8_t>>(bytes));
    image_transform transform;
    transform.rotate = choice % 5;
    transform.correct_orientantion = (choice & 0x08) != 0;
    desc.set_transform(transform);

    read_photo reader;
    reader.open(desc);
    const std::uint64_t pixels = std::uint64_t(reader.photo_width()) * reader.photo_height();
    bg::rgb8_image_t out;
    const unsigned targets[] = {1, 180, 300, 800};
    reader.read_scaled(out, targets[(choice >> 4) & 3],
                       (choice & 0x40) ? fit_height : fit_longer_side, (choice & 0x80) ? 1.0 : 0.0);
    if (pixels <= full_read_pixels) reader.read(out);
}

void read_with_reader(const std::vector<std::uint8_t>& bytes, std::uint8_t choice) {
    jpeg_reader reader(bytes.data(), bytes.size());
    reader.set_scale(1, 1u << (choice & 3));
    const jpeg_dimensions out = reader.output_dimensions();
    if (std::uint64_t(out.first) * out.second > full_read_pixels) return;
    bg::rgb8_image_t image;
    reader.apply(image, (choice >> 2) % 10 - 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane_fuzz::quiet_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (bytes.empty()) return 0;
    try {
        read_as_photo(bytes, choice);
    } catch (const corvane::errors::vq_error&) {
    }
    try {
        read_with_reader(bytes, choice);
    } catch (const corvane::errors::vq_error&) {
    }
    return 0;
}
