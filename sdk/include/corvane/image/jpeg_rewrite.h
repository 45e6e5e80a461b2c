// Lossless JPEG rewrite of the photo import.
//
// Writes a JPEG file anew from its DCT coefficients, without decoding its
// pixels: the image and its quality stay exactly as they were, while none of
// the source's application and comment segments (EXIF, XMP, ICC profile,
// comments) is carried over. A progressive source comes out sequential.
//
// Calls keep no state between them and may run on separate threads as long as
// they do not work on the same files.
#pragma once

#include <corvane/types.h>

#include <memory>
#include <string>

namespace corvane {
namespace image {

class JpegRewrite : private corvane::interface_base {
public:
    JpegRewrite();
    ~JpegRewrite() override;
    JpegRewrite(const JpegRewrite&) = delete;
    JpegRewrite& operator=(const JpegRewrite&) = delete;

    // Rewrites `source` into `destination` (UTF-8 paths; they may be the
    // same). The new file is built in memory and put in place through a
    // temporary file in the destination's folder (made when missing), so on
    // any failure an existing destination is left as it was. True when the
    // destination now holds the rewritten image. Never throws.
    bool jpegRewrite(const std::string& source, const std::string& destination);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace image
}  // namespace corvane
