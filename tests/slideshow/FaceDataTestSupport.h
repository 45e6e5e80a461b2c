// Test data of the face-detection tests: the stock frontal-face cascade of
// Debian's opencv-data, a photo with one frontal face (messi5.jpg from
// Debian's opencv-doc, fetched with apt-get once and cached in the build
// tree), a tiny old-format cascade, and a scratch folder.
#pragma once

#include "SlideshowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace face_test {

inline const char* stock_cascade_path() {
    return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::string& stock_cascade() {
    static const std::string text = read_text(stock_cascade_path());
    return text;
}

// The path of messi5.jpg, or "" when it cannot be had (no package archive
// reachable). Several test processes may fetch at once: each works in its
// own folder and the last step is a rename.
inline std::string face_photo() {
    namespace fs = boost::filesystem;
    static std::once_flag once;
    static std::string result;
    std::call_once(once, [] {
        const fs::path cache = fs::path(CORVANE_TEST_BINARY_DIR) / "face-data";
        const fs::path photo = cache / "messi5.jpg";
        boost::system::error_code ec;
        if (fs::file_size(photo, ec) > 0 && !ec) {
            result = photo.string();
            return;
        }
        fs::create_directories(cache, ec);
        const fs::path work = cache / fs::unique_path("fetch-%%%%-%%%%");
        fs::create_directories(work, ec);
        const std::string part = (work / "messi5.jpg").string();
        const std::string command =
            "cd '" + work.string() + "' && apt-get download opencv-doc >/dev/null 2>&1 && " +
            "dpkg-deb --fsys-tarfile opencv-doc_*.deb | tar -x -O " +
            "./usr/share/doc/opencv-doc/examples/data/messi5.jpg > '" + part + "' 2>/dev/null";
        if (std::system(command.c_str()) == 0 && fs::file_size(part, ec) > 0 && !ec)
            fs::rename(part, photo, ec);
        fs::remove_all(work, ec);
        if (fs::file_size(photo, ec) > 0 && !ec) result = photo.string();
    });
    return result;
}

#define FACE_PHOTO_OR_SKIP(var)                                                              \
    const std::string var = face_test::face_photo();                                         \
    if (var.empty())                                                                         \
    GTEST_SKIP() << "messi5.jpg is not available: 'apt-get download opencv-doc' failed, so " \
                    "the detections of a real face cannot be checked here"

// Where the face of messi5.jpg is, as fractions of its width and height
// (its head, hair included, as seen in the photo).
struct face_box {
    double left = 205.0 / 548, right = 268.0 / 548;
    double top = 62.0 / 342, bottom = 132.0 / 342;
    bool contains(double x, double y) const {
        return x >= left && x <= right && y >= top && y <= bottom;
    }
};

// An old-format cascade of one stump over a 20 x 20 window whose stage
// threshold lets every window pass (`all`) or none.
inline std::string old_format_cascade(bool all) {
    return std::string(
               "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
               "<tiny type_id=\"opencv-haar-classifier\">\n  <size>20 20</size>\n  <stages>\n"
               "    <_>\n      <trees>\n        <_>\n          <_>\n            <feature>\n"
               "              <rects>\n                <_>0 0 20 20 -1.</_>\n"
               "                <_>0 0 10 20 2.</_></rects>\n"
               "              <tilted>0</tilted></feature>\n"
               "            <threshold>0.</threshold>\n            <left_val>-1.</left_val>\n"
               "            <right_val>1.</right_val></_></_></trees>\n"
               "      <stage_threshold>") +
           (all ? "-100." : "100.") +
           "</stage_threshold>\n      <parent>-1</parent>\n      <next>-1</next></_></stages>"
           "</tiny>\n</opencv_storage>\n";
}

using slideshow_test::run;
using slideshow_test::TempDir;

}  // namespace face_test
