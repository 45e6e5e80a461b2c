// Bounds on what one unpacking of an update package writes; a package that
// needs more is refused and what it made is removed.
#pragma once

#include <cstdint>

namespace corvane {
namespace package {

struct Limits {
    // File content of all entries together.
    std::uint64_t max_bytes = std::uint64_t(4) << 30;
    // Free space left on the destination's file system when it is done.
    std::uint64_t free_space_margin = std::uint64_t(64) << 20;
};

}  // namespace package
}  // namespace corvane
