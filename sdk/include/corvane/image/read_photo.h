// The one way the slideshow engine reads a photo.
//
// read_photo opens what a photo description names (a file or bytes in
// memory), reports the photo's size as it will be shown, and reads it into an
// 8-bit RGB image of a requested size: libjpeg decodes at a reduced scale,
// the EXIF orientation is applied during the decode when the description asks
// for it, a Gaussian blur guards a reduction against aliasing, and one cubic
// resampling pass scales and turns the photo by its rotation code.
//
// A read_photo is used by one thread at a time; every reader of photos makes
// its own.
#pragma once

#include "corvane/image/file_watch.h"
#include "corvane/image/jpeg_reader.h"
#include "corvane/image/photo_desc.h"

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>

#include <cstdint>
#include <memory>

namespace corvane {
namespace image {
namespace gil {

// The most bytes a read takes from a photo's file whose size is not known
// (a pipe, a device): far above what such a source would bring for a photo
// within the pixel limit, and a bound on one that never ends. A regular
// file is read no further than its size at the open.
constexpr std::uint64_t max_unsized_photo_bytes = std::uint64_t(64) << 20;

enum fit_mode {
    // The target is the longer side of the upright photo before its turn
    // (the height when both are equal).
    fit_longer_side = 0,
    // The target is the height of the upright photo before its turn.
    fit_height = 1,
};

class read_photo {
public:
    read_photo();
    ~read_photo();
    read_photo(read_photo&&) noexcept;
    read_photo& operator=(read_photo&&) noexcept;

    // Keeps a copy of the description (sharing its bytes) and opens a
    // decoder on it: the path when it is not empty, else the bytes. Throws
    // corvane::errors::failure naming the path when the file cannot be
    // opened, and the decoder's errors for data that is not a JPEG. A
    // description with neither path nor bytes opens nothing.
    void open(const photo_desc& description);

    // Opens and reads the file of later opens and reads through `watch`:
    // each look at the path's names (its links resolved one at a time),
    // its open and each read is a call the watch sees, naming its share.
    // Once the watch is stopped they fail as a file that cannot be opened
    // or ends early does; a call on a share that does not answer is not
    // made, and the open or read fails with the refusal not_answering. Null
    // reads the file directly.
    void watch(const std::shared_ptr<file_watch>& watch);

    // The size a full-size read would produce: upright when the description
    // corrects the orientation, exchanged for rotations by a quarter turn.
    // After a read they describe that read's reduced decode, until the next
    // open. Throw corvane::errors::failure when nothing is open.
    unsigned photo_width() const;
    unsigned photo_height() const;

    // Reads the photo into `out`, its fitted side `target` pixels long,
    // turned by the rotation code. Blurs first when `blur` is above 0 and
    // the photo is made smaller. `out` is touched only after the decode
    // succeeded. Errors as for open, plus the decoder's decode failures.
    void read_scaled(boost::gil::rgb8_image_t& out, unsigned target, fit_mode fit, double blur = 0);
    // As open(description) followed by read_scaled, from the one decoder:
    // the file is opened and its header read once. The fit is `portrait`
    // for a photo narrower than high (as photo_width and photo_height tell),
    // else `landscape`.
    void read_fitted(const photo_desc& description, boost::gil::rgb8_image_t& out, unsigned target,
                     fit_mode landscape, fit_mode portrait, double blur = 0);
    // The full-size read.
    void read(boost::gil::rgb8_image_t& out);

private:
    struct impl;
    // Reads what the current decoder holds, which must not have decoded yet.
    void decode(boost::gil::rgb8_image_t& out, unsigned target, fit_mode fit, double blur);
    void decode_current(boost::gil::rgb8_image_t& out, unsigned target, fit_mode fit, double blur);
    impl& checked() const;
    std::unique_ptr<impl> impl_;
};

}  // namespace gil
}  // namespace image
}  // namespace corvane
