// Record texts of a photo description and of its transform.
//
// Both are Base64-encoded Boost.Serialization XML archives (root elements
// "PhotoDesc" and "ImageTransform"); the "PhotoDesc" record holds the path
// and the "ImageTransform" record text of the transform. In-memory photo
// bytes are never stored, and a loaded description keeps the bytes it had.
// Slides keep these texts inside their own records
// (corvane/slideshow2/slide_records.h).
//
// None of these functions throws: writing gives "" on any failure, reading
// gives false. A read fills the target field by field, so fields read before
// a failure keep their new values.
#pragma once

#include "corvane/image/photo_desc.h"

#include <string>

namespace corvane {
namespace image {

std::string image_transform_to_xml(const image_transform& transform);
bool image_transform_from_xml(const std::string& text, image_transform& transform);

std::string photo_desc_to_xml(const photo_desc& desc);
// A "transform" text that does not load leaves the transform as that inner
// read left it; the description still counts as read.
bool photo_desc_from_xml(const std::string& text, photo_desc& desc);

}  // namespace image
}  // namespace corvane
