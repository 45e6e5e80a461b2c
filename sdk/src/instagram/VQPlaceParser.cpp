/*
 * Turns the JSON text of one place into a PlaceDescription by walking it and storing the values
 * whose paths are known. The walker calls back with a path and a value text, and store_place_value
 * picks the field.
 */
#include "corvane/instagram/place_parser.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/jsmn_parser.h"

#include <boost/lexical_cast.hpp>

#include <utility>

namespace corvane {
namespace instagram {

namespace {

using detail::iequals;

// The whole text must be a number: "12.5" gives 12.5, while "12.5x" and an empty text give none,
// so an unreadable coordinate stays distinct from 0.
boost::optional<double> to_double(const std::string& text) {
    double value = 0;
    if (!boost::conversion::try_lexical_convert(text, value)) return boost::none;
    return value;
}

// Paths are compared without regard to case, and values at other paths are dropped.
void store_place_value(const std::string& path, const std::string& text, PlaceDescription& place) {
    if (iequals(path, "root.title")) {
        place.title = text;
    } else if (iequals(path, "root.subtitle")) {
        place.subtitle = text;
    } else if (iequals(path, "root.location.pk")) {
        place.id = text;
    } else if (iequals(path, "root.location.city")) {
        place.city = text;
    } else if (iequals(path, "root.location.name")) {
        place.name = text;
    } else if (iequals(path, "root.location.address")) {
        place.address = text;
    } else if (iequals(path, "root.location.facebook_places_id")) {
        place.facebook_places_id = text;
    } else if (iequals(path, "root.location.lat")) {
        place.lat = to_double(text);
    } else if (iequals(path, "root.location.lng")) {
        place.lng = to_double(text);
    }
}

}  // namespace

bool parsePlaceJson(const char* text, int length, PlaceDescription& place) {
    PlaceDescription read;
    jsmn::ParseJsonResponse walker(
        [&read](const std::string& path, const std::string& value) {
            store_place_value(path, value, read);
        },
        jsmn::ObjectCallback());
    const bool parsed = walker.parse(text, length);
    // The caller's place is replaced even when parsing fails, so it holds what was read up to then
    // and no fields from an earlier place.
    place = std::move(read);
    return parsed;
}

bool parsePlaceJson(const std::string& text, PlaceDescription& place) {
    return parsePlaceJson(text.data(), detail::textLength(text), place);
}

}  // namespace instagram
}  // namespace corvane
