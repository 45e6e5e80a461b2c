// Muxers by name.
#include "corvane/media/media_muxer.h"

#include "VQRAWFile.h"
#include "ffmpeg/VQFFMediaMuxer.h"

#include <boost/algorithm/string/split.hpp>

namespace corvane {
namespace media {

media_muxer_ptr media_muxer_creator::create(const std::string& format_name, const std::string& path,
                                            std::vector<void*> codec_contexts) {
    std::vector<std::string> parts;
    // Adjacent slashes are not merged and an empty name still yields one empty part, so parts[0]
    // exists for every input; "ffmpeg/mp4" gives "ffmpeg" and "mp4".
    boost::algorithm::split(parts, format_name, [](char c) { return c == '/'; });
    if (parts[0] == "corvane") {
        if (parts.size() < 2) BOOST_THROW_EXCEPTION(error_invalid_format());
        // Any other second part falls out of this branch and reaches the throw at the end, as an
        // unknown first part does.
        if (parts[1] == "ppm") return media_muxer_ptr(new raw_file(path));
    } else if (parts[0] == "ffmpeg") {
        if (parts.size() < 2) BOOST_THROW_EXCEPTION(error_invalid_format());
        return media_muxer_ptr(
            new ff_simple_media_muxer(parts[1], path, std::move(codec_contexts)));
    }
    BOOST_THROW_EXCEPTION(error_invalid_format());
}

media_muxer_ptr media_muxer_creator::create(const std::string& format_name,
                                            const std::string& path) {
    // An empty list suffices for "corvane/ppm", whose muxer takes no codec contexts.
    return create(format_name, path, std::vector<void*>());
}

}  // namespace media
}  // namespace corvane
