// The outcome of face detection for one slide's photo, and its text form.
//
// A slide fills a face_record when its detection reports, keeps its text in
// the "facedetect" field of its motion record (slide_records.h) and parses
// it back when the slide is opened again, so detection runs once per photo.
// The text is 2, 3 or 6 numbers separated by ';': "0;0" not yet detected,
// "0;1;0" detected without a face, "0;1;1;x;y;zoom_out" with a face.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {
namespace media {
namespace slideshow2 {

struct face_record {
    // Carried through the text, never interpreted; 0 in records made here.
    std::int32_t reserved = 0;
    // 1 once detection has run, whether or not it found a face.
    std::int32_t detected = 0;
    // 1 when a face was found.
    std::int32_t found = 0;
    // Face centre as fractions of the photo's width and height, the photo as
    // its EXIF orientation shows it, before the slide's rotation; -1 without
    // a face.
    double x = -1;
    double y = -1;
    // 1: the face motion starts close on the face and widens; 0: it closes in.
    std::int32_t zoom_out = 0;
};

// Doubles with at most 6 significant digits (as "%g" writes them).
std::string face_record_to_string(const face_record& record);

// Never throws. Too few fields give the default record (a face record
// without its position also clears detected and found, so detection runs
// again); a field that is not a number ends the reading there and the
// record is returned as read so far.
face_record face_record_from_string(const std::string& text);

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
