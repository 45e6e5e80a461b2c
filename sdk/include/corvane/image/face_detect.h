// Finds where a face is in one photo.
//
// A face_detect is built from a Haar cascade (XML text, or the path of an
// XML file); detect reads the photo at 800 pixels on its longer side, turns
// it grey and hands it to the OpenCV back end (facedetect_backend.h). The
// face-detection pool (face_detect_processor.h) makes one per job.
//
// A detector is used by one thread at a time. Its photo can be read before
// it is made (read_grey), so that a read held by a silent share holds no
// detector.
#pragma once

#include "corvane/image/file_watch.h"
#include "corvane/image/photo_desc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace image {

// A photo read small and grey, as a detector looks at it: one byte a pixel,
// rows one after the other.
struct grey_picture {
    std::vector<unsigned char> pixels;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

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
    // The two halves of that: the photo read as detect reads it (errors of
    // the read pass out), and the detection in it, which equalises the
    // picture in place.
    static grey_picture read_grey(const photo_desc& photo,
                                  const std::shared_ptr<file_watch>& watch = nullptr);
    bool detect(grey_picture& picture, double* x, double* y);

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
