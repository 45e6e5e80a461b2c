// Slide records and the face record text from arbitrary input: the input is
// read as the XML inside a record text and as a record text itself. No
// reader may throw, end the process or read outside its memory.
#include "corvane/image/photo_records.h"
#include "corvane/slideshow2/face_record.h"
#include "corvane/slideshow2/slide_records.h"
#include "corvane/utils.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace corvane;
using namespace corvane::media::slideshow2;

namespace {

void read_all(const std::string& text) {
    image::image_transform transform;
    image::image_transform_from_xml(text, transform);
    image::photo_desc desc;
    image::photo_desc_from_xml(text, desc);
    ken_burns_desc motions;
    if (ken_burns_desc_from_xml(text, motions)) face_record_from_string(motions.facedetect);
    slide_properties_t properties;
    if (slide_properties_from_xml(text, properties)) {
        ken_burns_desc_from_xml(properties.ken_burns, motions);
        image::photo_desc_from_xml(properties.photo_properties, desc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    read_all(base64_encode(input));
    read_all(input);

    // The text of a face record reads back to a record with the same text.
    const std::string text = face_record_to_string(face_record_from_string(input));
    if (face_record_to_string(face_record_from_string(text)) != text) std::abort();
    return 0;
}
