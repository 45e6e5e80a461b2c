// Replacing a file's contents whole or not at all.
//
// The photo tools rewrite downloaded photos in place. The new bytes go to a
// temporary file next to the target, are flushed to disk, and the temporary
// file is then renamed over the target; on any failure the temporary file is
// removed and the target keeps its old contents.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {
namespace image {

// Puts `size` bytes at `path`, creating missing parent directories. An
// existing target keeps its permission bits; a symbolic link is followed and
// its target replaced. Returns false (and leaves an existing file as it was)
// when the directories, the temporary file, a write, the flush or the rename
// fail, or when there are no bytes to write. Never throws.
bool replace_file_contents(const std::string& path, const unsigned char* bytes, std::size_t size);

}  // namespace image
}  // namespace corvane
