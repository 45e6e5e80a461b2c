// Numbers written into media settings by the slideshow's units.
#pragma once

#include <cstdio>
#include <string>

namespace corvane {
namespace media {
namespace slideshow2 {

// "%.*g" at precision 17: 18 -> "18", 25 -> "25"; a double read back from it
// is the same double.
inline std::string double_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
