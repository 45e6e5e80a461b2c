// EXIF editor of the photo import.
//
// Writes descriptive tags into a JPEG photo: artist, image description, a
// Unicode user comment and the Windows-style comment, author and keywords
// tags. The photo is split into its marker segments, a new EXIF block holding
// only the tags set here takes the place of its first EXIF segment (or is
// added after the start-of-image marker), and the JPEG is written back. None
// of the photo's earlier EXIF content is kept. The pixels are never decoded.
//
// An editor belongs to one thread at a time. Errors are standard exceptions
// (std::runtime_error, std::range_error); after one the editor stays usable.
#pragma once

#include <corvane/types.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace image {

class ExifEdit : private corvane::interface_base {
public:
    // An empty EXIF block and no photo.
    ExifEdit();
    ~ExifEdit() override;
    ExifEdit(const ExifEdit&) = delete;
    ExifEdit& operator=(const ExifEdit&) = delete;

    // Reads the JPEG file at `path` (UTF-8). Throws std::runtime_error
    // "Invalid file" when it cannot be opened or read and "Can't load jpeg"
    // when its bytes hold no JPEG section. An empty file loads nothing and
    // keeps what was loaded before.
    void load(const std::string& path);
    // Loads a JPEG from memory; the bytes are copied. Throws
    // std::runtime_error "Can't load jpeg" when they hold no JPEG section (a
    // count of 0 or less included).
    void load(const unsigned char* bytes, int count);

    // Setters take UTF-8 text and work with or without a loaded photo. A
    // second call of the same setter replaces the value. The UTF-16 setters
    // (comment and the XP tags) throw std::range_error
    // "wstring_convert::from_bytes" for invalid UTF-8 and then change nothing.
    void setArtist(const std::string& text);
    void setDescription(const std::string& text);
    void setComment(const std::string& text);
    void setXPComment(const std::string& text);
    void setXPAuthor(const std::string& text);
    void setXPKeywords(const std::string& text);

    // The loaded JPEG with the new EXIF block; empty when no photo is loaded
    // or the result cannot be built (an EXIF block too large for its segment).
    std::vector<unsigned char> data();

    // Writes data() to `path`, creating missing folders. The bytes are built
    // first and written through a temporary file that replaces the target
    // only when complete, so a failed save leaves an existing file as it was.
    // False when there is nothing to write or the file cannot be written.
    bool save(const std::string& path);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace image
}  // namespace corvane
