// What the headers of a 7z archive declare, read before libarchive decodes
// anything. libarchive sizes some of its buffers from the declared sizes
// (and reads a link's whole content while it reads the link's header), so
// a small archive that declares terabytes would make it ask for them; such
// an archive is refused here instead.
//
// Reads the archive's start header and its header, plain or packed with
// LZMA or LZMA2 (or stored), as 7-Zip writes them; the header's own size is
// bounded too. Stateless; any thread.
#pragma once

#include "softwareupdate/package/UnpackLimits.h"

#include <cstdint>
#include <string>

namespace corvane {
namespace lzmacxx {

// The most a link's content (its target) may declare.
constexpr std::uint64_t max_link_bytes = 64 * 1024;
// The most a header, packed or not, may take.
constexpr std::uint64_t max_header_bytes = std::uint64_t(64) << 20;

struct HeaderCheck {
    enum Verdict {
        Fits,        // the declared sizes keep within the limits
        OverLimits,  // `text` says which declaration is over them
        Unreadable   // the headers cannot be read (or use a coder not read here)
    };
    Verdict verdict = Fits;
    std::string text;
};

// Checks the archive at `path` (UTF-8) against `limits`: the content of all
// entries together, each block's output and each link's content.
HeaderCheck check_headers(const std::string& path, const package::Limits& limits);

}  // namespace lzmacxx
}  // namespace corvane
