// Test data of the face-detection tests: the stock frontal-face cascade of
// Debian's opencv-data, a photo with one frontal face (messi5.jpg from
// Debian's opencv-doc, fetched by the build), a tiny old-format cascade, and a
// scratch folder.
#pragma once

#include "SlideshowTestSupport.h"

#include "../support/TestData.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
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

// Declares `var` as the path of a photo with one frontal face, which the
// build fetches into the test data cache (missing: a skip, or a failure under
// CI=true).
#define FACE_PHOTO(var) CORVANE_FETCHED_FILE(var, "messi5.jpg")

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
