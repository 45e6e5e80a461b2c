// What a slide keeps between two runs of the application.
//
// A slide saves its motions, its face record and its photo's description as
// one text: a Base64-encoded Boost.Serialization XML archive of a
// "slide-properties" record whose two fields are themselves such texts (a
// "ken-burns" record and a "PhotoDesc" record, see
// corvane/image/photo_records.h). The application stores the text with the
// slide and hands it back when the slide is made again.
//
// None of these functions throws: writing gives "" on any failure, reading
// gives false. A read fills the record field by field, so fields read before
// a failure keep their new values.
#pragma once

#include <string>

namespace corvane {
namespace media {
namespace slideshow2 {

struct slide_properties_t {
    // Record text of the slide's ken_burns_desc.
    std::string ken_burns;
    // Record text of the photo's corvane::image::photo_desc.
    std::string photo_properties;
};

struct ken_burns_desc {
    // Motion names played for a landscape and a portrait photo.
    std::string landscape;
    std::string portrait;
    // Face record text (face_record.h); empty until a detection completed.
    std::string facedetect;
};

std::string slide_properties_to_xml(const slide_properties_t& properties);
bool slide_properties_from_xml(const std::string& text, slide_properties_t& properties);

std::string ken_burns_desc_to_xml(const ken_burns_desc& desc);
// Records written before the face record existed load too: a missing or
// unreadable "facedetect" leaves `desc.facedetect` as it was and still
// counts as read.
bool ken_burns_desc_from_xml(const std::string& text, ken_burns_desc& desc);

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
