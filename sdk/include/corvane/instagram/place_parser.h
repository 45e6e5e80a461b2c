// One place object of the photo service over the event walker.
#pragma once

#include "corvane/instagram/records.h"

#include <string>

namespace corvane {
namespace instagram {

// Replaces `place` with the fields read from the object's title, subtitle
// and location members (paths compared ignoring letter case; "pk", not
// "id", gives the location id, numbers kept as written). "lat" and "lng"
// are present only when their text reads wholly as a floating number. A
// text that does not parse leaves a fresh record. Returns the walker's
// result; throws nothing of its own. No state, no locks; any thread.
bool parsePlaceJson(const char* text, int length, PlaceDescription& place);
bool parsePlaceJson(const std::string& text, PlaceDescription& place);

}  // namespace instagram
}  // namespace corvane
