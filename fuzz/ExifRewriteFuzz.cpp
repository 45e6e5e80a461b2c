// Photo files from arbitrary bytes through the EXIF editor (load, every
// setter, the bytes and a save) and the lossless JPEG rewrite. Failures must
// be the editor's standard errors or a false result.
#include "corvane/image/exif_edit.h"
#include "corvane/image/jpeg_rewrite.h"

#include "FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string scratch_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane_fuzz::quiet_logs();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/exif-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) std::abort();
    scratch_folder = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    const std::vector<unsigned char> bytes(data + 1, data + size);
    // Tag texts from the input's last bytes: empty, ASCII, or anything.
    const std::string text(
        reinterpret_cast<const char*>(data) + size - std::min<std::size_t>(size, 24),
        std::min<std::size_t>(size, 24));
    try {
        corvane::image::ExifEdit edit;
        edit.load(bytes.data(), static_cast<int>(bytes.size()));
        if (choice & 1) edit.setArtist(text);
        if (choice & 2) edit.setDescription(text);
        if (choice & 4) edit.setComment(text);
        if (choice & 8) edit.setXPComment(text);
        if (choice & 16) edit.setXPAuthor(text);
        if (choice & 32) edit.setXPKeywords(text);
        edit.data();
        if (choice & 64) edit.save(scratch_folder + "/saved.jpg");
    } catch (const std::runtime_error&) {
    }

    corvane_fuzz::memory_file source(data + 1, size - 1);
    if (source.ok()) {
        corvane::image::JpegRewrite rewrite;
        rewrite.jpegRewrite(source.path(), scratch_folder + "/rewritten.jpg");
    }
    return 0;
}
