// Raw FFmpeg options carried in media settings.
#include "VQFFOptions.h"

#include "corvane/log.h"
#include "corvane/regex.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <boost/lexical_cast.hpp>

#include <cstdint>

namespace corvane {
namespace media {

// Finds settings whose keys name a raw FFmpeg option and sets them on an FFmpeg object. The walk
// tests each key against the pattern for one kind, and the captured type word picks the setter.
// With kind "video", the key "ffmpeg/video/crf[int]" gives name "crf" and type "int"; empty
// brackets also match and give an empty type, but a key without brackets does not.
bool ffmpeg_option_regex(const std::string& kind, const std::string& key, std::string& name,
                         std::string& type) {
    const std::string pattern = "ffmpeg\\/" + kind + "\\/([a-zA-Z0-9_:-]+)\\[([_a-zA-Z0-9_:-]*)\\]";
    const boost::smatch match = regex_match_checked(key.begin(), key.end(), pattern);
    if (match.empty()) return false;
    name = match[1].str();
    type = match[2].str();
    return true;
}

void apply_ffmpeg_options(void* object, const std::string& kind,
                          const media_settings_ptr& settings) {
    if (!settings) return;
    for (const auto& entry : *settings) {
        std::string name;
        std::string type;
        if (!ffmpeg_option_regex(kind, entry.first, name, type)) continue;
        const std::string& value = entry.second;

        // The fixed text is the same for every kind, the muxer's included.
        log_info.line("[ffmpeg video encoder] : set param \"", name, "\" : \"", value, "\"");

        if (type == "string" || type == "str") {
            // The search flag also reaches options of child objects, such as an encoder's private
            // ones.
            av_opt_set(object, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
        } else if (type == "int" || type == "integer") {
            // lexical_cast wants a plain number, so "2M" throws here, whereas av_opt_set parses
            // such suffixes itself for a numeric option.
            av_opt_set_int(object, name.c_str(), boost::lexical_cast<std::int64_t>(value),
                           AV_OPT_SEARCH_CHILDREN);
        } else if (type == "float" || type == "double") {
            av_opt_set_double(object, name.c_str(), boost::lexical_cast<double>(value),
                              AV_OPT_SEARCH_CHILDREN);
        }
    }
}

}  // namespace media
}  // namespace corvane
