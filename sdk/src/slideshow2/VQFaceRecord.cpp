// Face record text: ';'-separated fields converted with boost::lexical_cast.
#include "corvane/slideshow2/face_record.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <locale>
#include <sstream>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

std::string face_record_to_string(const face_record& record) {
    std::ostringstream out;
    // The text is stored in user files: never let a global locale add
    // grouping or another decimal point.
    out.imbue(std::locale::classic());
    out << record.reserved << ';' << record.detected;
    if (record.detected != 0) {
        out << ';' << record.found;
        if (record.found != 0) out << ';' << record.x << ';' << record.y << ';' << record.zoom_out;
    }
    return out.str();
}

face_record face_record_from_string(const std::string& text) {
    face_record record;
    std::vector<std::string> parts;
    boost::algorithm::split(parts, text, boost::algorithm::is_any_of(";"));
    if (parts.size() < 2) return record;
    try {
        record.reserved = boost::lexical_cast<std::int32_t>(parts[0]);
        record.detected = boost::lexical_cast<std::int32_t>(parts[1]);
        if (parts.size() < 3) {
            // Two fields never count as a finished detection.
            record.detected = 0;
            return record;
        }
        record.found = boost::lexical_cast<std::int32_t>(parts[2]);
        if (record.found == 0) return record;
        if (parts.size() < 5) {
            // A face without its position is useless: detect again.
            record.detected = 0;
            record.found = 0;
            return record;
        }
        record.x = boost::lexical_cast<double>(parts[3]);
        record.y = boost::lexical_cast<double>(parts[4]);
        if (parts.size() >= 6)
            record.zoom_out = boost::lexical_cast<std::int32_t>(parts[5]) != 0 ? 1 : 0;
    } catch (const boost::bad_lexical_cast&) {
        // The record as it stood before the failing field.
    }
    return record;
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
