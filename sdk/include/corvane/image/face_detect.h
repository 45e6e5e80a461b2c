// Finds where a face is in one photo.
//
// A face_detect is built from a Haar cascade (XML text, or the path of an
// XML file); detect reads the photo at 800 pixels on its longer side, turns
// it grey and hands it to the OpenCV back end (facedetect_backend.h). The
// face-detection pool (face_detect_processor.h) makes one per job.
//
// A detector is used by one thread at a time: detect reuses its grey buffer.
#pragma once

#include "corvane/image/file_watch.h"
#include "corvane/image/photo_desc.h"

#include <memory>
#include <string>

namespace corvane {
namespace image {

class face_detect {
public:
    enum OpenMode {
        // `source` is the path of a cascade XML file.
        file = 0,
        // `source` is the cascade XML text itself.
        text = 1,
    };

    // Any other mode value gives an empty cascade: every detect then
    // returns false. Throws corvane::errors::failure "can't open file" when
    // the cascade file cannot be opened, "can't read file" when reading it
    // fails before its end, and "can't create facedetect context". A cascade
    // that OpenCV cannot use does not fail here.
    face_detect(const std::string& source, OpenMode mode);
    ~face_detect();
    face_detect(const face_detect&) = delete;
    face_detect& operator=(const face_detect&) = delete;

    // True when a face was found: `*x` and `*y` then hold its centre as
    // fractions of the photo's width and height, the photo as its EXIF
    // orientation shows it when `correct_orientantion` is set and never
    // turned by its rotation code. Otherwise false with -1 and -1. Errors of
    // reading the photo pass out, and `*x`, `*y` are then not written. Only
    // the photo's path is read; in-memory bytes are ignored. The file is
    // opened and read through `watch` when one is given (see
    // read_photo::watch).
    bool detect(const photo_desc& photo, double* x, double* y,
                const std::shared_ptr<file_watch>& watch = nullptr);

    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

// Boost.Gil's 8-bit RGB to grey: the weights 0.30, 0.59 and 0.11 in 14-bit
// fixed point, rounded.
inline unsigned char grey_from_rgb(unsigned char r, unsigned char g, unsigned char b) {
    return static_cast<unsigned char>((r * 4915u + g * 9667u + b * 1802u + 8192u) >> 14);
}

}  // namespace image
}  // namespace corvane
