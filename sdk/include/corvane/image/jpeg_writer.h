// Encoding 8-bit RGB Boost.GIL views as JPEG files in memory, and the
// thumbnail writer of the photo import built on it.
//
// Nothing is written to disk here: the caller decides where the bytes go.
// libjpeg's messages go to the level log; its fatal errors leave through a
// jump back into our own frames and are thrown from there as
// corvane::errors::error. Every call runs on the caller's thread and shares
// nothing with other calls but the level log, so thumbnails may be made on
// several threads at once.
#pragma once

#include "corvane/image/photo_desc.h"
#include "corvane/image/read_photo.h"

#include <boost/gil/typedefs.hpp>

#include <map>
#include <string>
#include <vector>

namespace corvane {
namespace image {
namespace gil {

class jpeg_writer {
public:
    // Replaces `out` with one complete JPEG file (libjpeg's defaults: JFIF,
    // YCbCr with halved chroma, standard Huffman tables) at `quality` (1 to
    // 100, baseline tables), progressive when asked. Throws
    // corvane::errors::error for libjpeg's fatal errors (an empty view among
    // them) and corvane::errors::failure when a row is not taken; `out` is
    // unchanged then.
    static void write_image(const boost::gil::rgb8c_view_t& view, std::vector<unsigned char>& out,
                            int quality, bool progressive);
    // Logs `message` at warning level and throws corvane::errors::failure
    // with it.
    [[noreturn]] static void io_error(const std::string& message);
};

// Reads `source` with its fitted side `target` pixels long (see read_photo)
// and stores it, encoded at `quality`, as the bytes of `destination`; the
// destination's path and transform stay as they were. The only option read
// is "progressive": the value "1" makes a progressive JPEG, anything else a
// baseline one. Read and encode failures are thrown (the error family of
// read_photo and jpeg_writer::write_image) before `destination` is touched.
void save_scaled_jpeg(const photo_desc& source, photo_desc& destination, unsigned target,
                      int quality, fit_mode fit, const std::map<std::string, std::string>& options,
                      double blur);

}  // namespace gil
}  // namespace image
}  // namespace corvane
