// Feeds arbitrary bytes to the JPEG section list: parse, swap in an EXIF
// block, serialize and parse the result again. Any read outside the input,
// leak or undefined behaviour stops the run.
#include "VQJpegData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace corvane::image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so a read one past the end is caught.
    auto* copy = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(copy, data, size);
    _JPEGData* list = jpeg_data_from_buffer(copy, static_cast<unsigned>(size));
    std::free(copy);
    if (list == nullptr) return 0;

    unsigned char* out = nullptr;
    std::uint32_t out_size = 0;
    jpeg_data_serialize(list, &out, &out_size);
    std::free(out);

    if (ExifData* exif = exif_data_new()) {
        jpeg_data_replace_exif(list, exif);
        exif_data_unref(exif);
    }
    out = nullptr;
    jpeg_data_serialize(list, &out, &out_size);
    jpeg_data_release(list);

    if (out != nullptr) {
        _JPEGData* again = jpeg_data_from_buffer(out, out_size);
        std::free(out);
        jpeg_data_release(again);
    }
    return 0;
}
