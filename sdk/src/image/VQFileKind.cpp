// File kinds by signature and the whole-decode check of JPEG files.
#include "corvane/image/file_kind.h"

#include "corvane/image/jpeg_reader.h"

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdio>
#include <cstring>
#include <exception>

namespace corvane {
namespace image {

file_kind kind_of_bytes(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return file_kind::empty;
    // Checks the size first, so short input never reads past its end. The length comes from
    // strlen, so a signature can't contain a zero byte.
    const auto starts = [bytes, size](std::size_t at, const char* sign) {
        const std::size_t length = std::strlen(sign);
        return size >= at + length && std::memcmp(bytes + at, sign, length) == 0;
    };
    if (starts(0, "\xFF\xD8\xFF")) return file_kind::jpeg;
    if (starts(0, "\x89PNG\r\n\x1A\n")) return file_kind::png;
    if (starts(0, "GIF87a") || starts(0, "GIF89a")) return file_kind::gif;
    // RIFF is a container shared with other formats such as WAV; the form type after the four size
    // bytes tells them apart.
    if (starts(0, "RIFF") && starts(8, "WEBP")) return file_kind::webp;
    // The first four bytes hold the box size, which varies, so they are skipped.
    if (starts(4, "ftyp")) return file_kind::iso_media;
    std::size_t at = 0;
    while (at < size &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    if (at < size && bytes[at] == '<') return file_kind::markup;
    return file_kind::other;
}

file_kind kind_of_file(const std::string& path) {
    // Sixteen bytes cover the longest test, WebP's twelve. Markup behind sixteen or more blanks
    // comes out as other.
    unsigned char head[16] = {};
    std::size_t read = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rbe")) {
        read = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    // A file that can't be opened leaves read at 0 and so counts as empty.
    return kind_of_bytes(head, read);
}

const char* describe(file_kind kind) {
    switch (kind) {
        case file_kind::empty:
            return "an empty answer";
        case file_kind::jpeg:
            return "a JPEG picture";
        case file_kind::png:
            return "a PNG picture";
        case file_kind::gif:
            return "a GIF picture";
        case file_kind::webp:
            return "a WebP picture";
        case file_kind::iso_media:
            return "an MP4 (ISO media) file";
        case file_kind::markup:
            return "an HTML page";
        case file_kind::other:
            break;
    }
    return "data of an unknown kind";
}

photo_refusal check_jpeg_file(const std::string& path) {
    std::FILE* opened = std::fopen(path.c_str(), "rbe");
    if (!opened) return photo_refusal::cannot_open;
    // Closes the file on every way out, exceptions included.
    const boost::shared_ptr<std::FILE> file(opened, std::fclose);
    try {
        gil::jpeg_reader reader(file);
        // Decoding still goes through the whole picture, but 4000x3000 needs only 500x375 pixels
        // of memory. The scale must be set before the output dimensions are asked for.
        reader.set_scale(1, 8);
        const gil::jpeg_dimensions size = reader.output_dimensions();
        // Tests the full size from the header, not the reduced one, and does so before any pixels
        // are allocated.
        if (!gil::within_pixel_limit(reader.header_dimensions())) return photo_refusal::unsupported;
        boost::gil::rgb8_image_t pixels(static_cast<std::ptrdiff_t>(size.first),
                                        static_cast<std::ptrdiff_t>(size.second));
        reader.apply(boost::gil::view(pixels));
        return photo_refusal::none;
    } catch (...) {
        const photo_refusal refusal = refusal_of(std::current_exception());
        // An exception never counts as success: one that maps to no refusal is reported as damage.
        return refusal == photo_refusal::none ? photo_refusal::damaged : refusal;
    }
}

}  // namespace image
}  // namespace corvane
