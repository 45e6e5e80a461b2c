// Shared helpers of the JPEG tool tests: a scratch folder, photos made with
// ImageMagick, an independent marker walker and a libjpeg decoder used to
// compare pixels.
#pragma once

#include "SlideshowTestSupport.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libexif/exif-data.h>

namespace jpeg_tools_test {

using bytes_t = std::vector<unsigned char>;

using slideshow_test::command_output;
using slideshow_test::run;
using slideshow_test::TempDir;

// Owns an ExifData of libexif.
struct exif_release {
    void operator()(ExifData* exif) const { exif_data_unref(exif); }
};
using exif_ptr = std::unique_ptr<ExifData, exif_release>;

inline bytes_t read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const bytes_t& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A photo of the given size with structure in it (a gradient and a few shapes),
// written by ImageMagick; `extra` goes before the output name (e.g. quality,
// "-interlace Plane", "-set comment text").
inline std::string make_photo(const TempDir& dir, const std::string& name, int width, int height,
                              const std::string& extra = "") {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return slideshow_test::convert_photo(
        dir, name,
        "-size " + size + " gradient:orange-navy -fill white -draw 'circle " +
            std::to_string(width / 3) + "," + std::to_string(height / 2) + " " +
            std::to_string(width / 3) + "," + std::to_string(height / 5) + "' " + extra);
}

// The marker codes of a JPEG stream up to and including the first SOS, walked
// independently of the code under test.
inline std::vector<int> header_markers(const bytes_t& jpeg) {
    std::vector<int> markers;
    std::size_t p = 0;
    while (p + 1 < jpeg.size() && jpeg[p] == 0xFF) {
        const int code = jpeg[p + 1];
        markers.push_back(code);
        p += 2;
        if (code == 0xD8 || code == 0xD9) continue;
        if (code == 0xDA || p + 1 >= jpeg.size()) break;
        p += (std::size_t(jpeg[p]) << 8) | jpeg[p + 1];
    }
    return markers;
}

inline bool has_marker(const bytes_t& jpeg, int code) {
    for (int m : header_markers(jpeg))
        if (m == code) return true;
    return false;
}

struct decoded_image {
    bool ok = false;
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
    bool progressive = false;
    J_COLOR_SPACE jpeg_color_space = JCS_UNKNOWN;
    bytes_t pixels;
};

namespace detail {
struct error_mgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
inline void error_exit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<error_mgr*>(cinfo->err)->jump, 1);
}
inline void quiet(j_common_ptr) {}

// Only trivially destructible locals live here: libjpeg may longjmp out.
inline bool decode_into(const bytes_t& jpeg, decoded_image& out, jpeg_decompress_struct& cinfo,
                        error_mgr& err) {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = error_exit;
    err.pub.output_message = quiet;
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    out.progressive = cinfo.progressive_mode != 0;
    out.jpeg_color_space = cinfo.jpeg_color_space;
    jpeg_start_decompress(&cinfo);
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    out.components = cinfo.output_components;
    out.pixels.resize(std::size_t(out.width) * out.height * out.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            out.pixels.data() + std::size_t(cinfo.output_scanline) * out.width * out.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}
}  // namespace detail

inline decoded_image decode_jpeg(const bytes_t& jpeg) {
    decoded_image out;
    jpeg_decompress_struct cinfo{};
    detail::error_mgr err{};
    if (!jpeg.empty()) out.ok = detail::decode_into(jpeg, out, cinfo, err);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

}  // namespace jpeg_tools_test
