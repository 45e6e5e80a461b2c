// What a file holds, told from its first bytes, and whether a JPEG decodes
// to its last row. The import checks every downloaded photo through here
// before it keeps it.
#pragma once

#include "corvane/image/photo_refusal.h"

#include <cstddef>
#include <string>

namespace corvane {
namespace image {

enum class file_kind {
    // No bytes at all (or no file).
    empty,
    jpeg,
    png,
    gif,
    webp,
    // An ISO media file ("ftyp" box): MP4, MOV, HEIF and the like.
    iso_media,
    // Text that opens with '<' after blanks: an HTML or XML page.
    markup,
    other,
};

// The kind of `size` first bytes of a file (16 are enough).
file_kind kind_of_bytes(const unsigned char* bytes, std::size_t size);
// The kind of the file at `path` (UTF-8); a file that cannot be read is
// empty.
file_kind kind_of_file(const std::string& path);
// "a JPEG picture", "a PNG picture", ..., "an empty answer" for messages.
const char* describe(file_kind kind);

// Decodes the JPEG file at `path` at an eighth of its size, which reads every
// scan to its end cheaply. none when the picture decodes whole (libjpeg's
// warnings about stray bytes between segments are tolerated); otherwise
// the reason: cannot_open, not_jpeg, colour_space and unsupported for
// pictures the slideshow cannot read, damaged for data that breaks off or is
// corrupt (no picture in it, a missing end, a short scan).
photo_refusal check_jpeg_file(const std::string& path);

}  // namespace image
}  // namespace corvane
