// Decoding JPEG photos into 8-bit RGB Boost.GIL images.
//
// jpeg_reader reads a JPEG header on construction (picking the EXIF
// orientation out of the APP markers on the way), can have libjpeg decode at
// 1/2, 1/4 or 1/8 of the size, and decodes once, optionally writing the
// pixels through an orientation so the result stands upright. JPEG is the
// only photo format of the slideshow engine: every photo, thumbnail and
// face-detection image passes through here. libjpeg's messages go to the
// level log; its fatal errors leave through a jump back into our own frames
// and are thrown from there, so no exception crosses libjpeg's C code.
//
// A reader belongs to one thread at a time; any number of readers may run on
// different threads at once.
#pragma once

#include "corvane/image/photo_refusal.h"

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace image {
namespace gil {

// (width, height) in pixels.
typedef std::pair<std::uint32_t, std::uint32_t> jpeg_dimensions;

// The most pixels a photo may declare to be decoded (2^28, about 268
// megapixels: room for 200-megapixel panoramas). A header declaring more
// is refused before anything is allocated for its pixels, since a file of a
// few hundred bytes may declare 65000 x 65000.
constexpr std::uint64_t max_photo_pixels = std::uint64_t(1) << 28;

inline bool within_pixel_limit(const jpeg_dimensions& size) {
    return std::uint64_t(size.first) * size.second <= max_photo_pixels;
}

class jpeg_reader {
public:
    // Decodes from an open stream, which the reader keeps open for its life.
    // Throws corvane::errors::invalid_pointer for an empty or null stream,
    // corvane::errors::error when libjpeg rejects the data (not a JPEG, an
    // empty source) or no header is found. The header's errors carry a
    // photo_refusal: not_jpeg for data that does not start as a JPEG or is
    // empty, damaged for the rest.
    explicit jpeg_reader(const boost::shared_ptr<std::FILE>& file);
    // Decodes from memory the caller keeps alive for the reader's life.
    // Failures as above.
    jpeg_reader(const unsigned char* data, unsigned long size);
    ~jpeg_reader();
    jpeg_reader(const jpeg_reader&) = delete;
    jpeg_reader& operator=(const jpeg_reader&) = delete;

    // Scale of the decode (1 and 1, 2, 4 or 8 in practice); the output size
    // follows at once.
    void set_scale(unsigned int numerator, unsigned int denominator);

    jpeg_dimensions header_dimensions() const;
    // The size a decode produces at the current scale.
    jpeg_dimensions output_dimensions() const;
    // The output size, width and height exchanged for orientations 5 to 8;
    // -1 stands for the stored orientation.
    jpeg_dimensions oriented_dimensions(int orientation = -1) const;
    // The EXIF orientation found in the file; 0 when there is none.
    int orientation() const;

    // Decode the whole image into a view of exactly the output size. A
    // reader decodes once. Throws corvane::errors::failure for a header
    // beyond max_photo_pixels, an image that is not 8-bit RGB (CMYK), a view
    // of another size or unreadable rows (a truncated file among them), and
    // corvane::errors::error for libjpeg's fatal errors (a second decode and
    // a file that needs more than libjpeg's working memory among them). They
    // carry a photo_refusal: unsupported for the pixel limit and precisions
    // other than 8 bits, colour_space for CMYK, damaged for the rest.
    void apply(const boost::gil::rgb8_view_t& view);
    void apply(const boost::gil::rgb8_step_view_t& view);
    // Resizes `image` to the oriented size and decodes into it upright
    // through the EXIF orientation (-1: the stored one; values outside 2..8
    // leave the picture as stored). Failures as above.
    void apply(boost::gil::rgb8_image_t& image, int orientation = -1);

private:
    struct impl;
    void postConstruct();
    void read_header();
    template <class View>
    void decode_into(const View& view);
    template <class View>
    void decode_rows(const View& view);

    std::unique_ptr<impl> impl_;
};
typedef boost::shared_ptr<jpeg_reader> jpeg_reader_ptr;

// Logs `message` at warning level and throws corvane::errors::failure with it,
// carrying `refusal` unless it is none.
[[noreturn]] void io_error(const std::string& message, photo_refusal refusal = photo_refusal::none);

}  // namespace gil

namespace image_exif {
// Stores the EXIF orientation tag of one APP marker payload into
// `orientation`, searching IFD 0, IFD 1, EXIF, GPS and Interoperability in
// that order; a payload without one leaves `orientation` alone.
void parse_image_properties(const std::vector<std::uint8_t>& payload, int& orientation);
}  // namespace image_exif

}  // namespace image
}  // namespace corvane
