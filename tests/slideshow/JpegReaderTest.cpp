/*
 * Checks a JPEG reader that takes a file handle or a memory buffer, reports sizes and EXIF
 * orientation, and decodes to upright RGB pixels at full or reduced scale. The suite builds its
 * photos once with command-line tools, and the tests open them by name through the fixture. A red
 * corner at the stored top left shows after decoding which way the picture was turned. A reader
 * decodes only once, so tests that need a second decode open a second reader. Refusals are checked
 * by exception type and, for decode failures, by the exact message text.
 */
#include "corvane/image/jpeg_reader.h"

#include "corvane/errors.h"

#include "../support/TestData.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bg = boost::gil;
using corvane::image::gil::jpeg_dimensions;
using corvane::image::gil::jpeg_reader;

namespace {

// Photos made once for the suite: a red 16 x 16 corner at the top left of a
// blue picture, so the decoded top-left pixel can be found after a turn.
class JpegReader : public ::testing::Test {
protected:
    // The order of the calls matters: a file derived through quoted_source needs its source to be
    // there already, so big.jpg, small.jpg and noise.jpg come before their variants.
    static void SetUpTestSuite() {
        folder_ = new corvane_test::GeneratedFolder("jpeg-reader");
        auto& f = *folder_;
        f.make("big.jpg",
               "convert -size 4000x3000 xc:blue -fill red -draw 'rectangle 0,0 15,15' "
               "-quality 90 {out}");
        // The # after the tag name makes exiftool take 6 as the raw EXIF number instead of as a
        // printed description.
        f.make("big6.jpg", "exiftool -q -Orientation#=6 -o {out} " + f.quoted_source("big.jpg"));
        f.make("big8.jpg", "exiftool -q -Orientation#=8 -o {out} " + f.quoted_source("big.jpg"));
        // Neither side divides evenly by 2 or 8, so a scaled decode of this file shows how sizes
        // are rounded.
        f.make("odd.jpg", "convert -size 4001x3001 xc:gray {out}");
        f.make("small.jpg", "convert -size 64x48 xc:blue -fill red -draw 'rectangle 0,0 7,7' {out}");
        // EXIF defines orientations 1 to 8; 9 is written as well to see how a value outside that
        // range is handled.
        for (int o = 1; o <= 9; ++o)
            f.make("o" + std::to_string(o) + ".jpg", "exiftool -q -Orientation#=" +
                                                         std::to_string(o) + " -o {out} " +
                                                         f.quoted_source("small.jpg"));
        // The tag goes into the thumbnail directory alone, so a reader that looks only at the main
        // directory would find none.
        f.make("ifd1.jpg", "exiftool -q -IFD1:Orientation#=6 -o {out} " + f.quoted_source("small.jpg"));
        f.make("gray.jpg", "convert -size 64x48 gradient:white-black -type Grayscale {out}");
        f.make("cmyk.jpg", "convert -size 64x48 xc:red -colorspace CMYK {out}");
        f.make("red.png", "convert -size 8x8 xc:red {out}");
        f.make("noise.jpg", "convert -size 640x480 plasma:fractal -seed 3 {out}");
        const std::string noise = f.quoted_source("noise.jpg");
        // Keeps the first half of the bytes. The noise compresses badly, so the cut falls in the
        // pixel data and the headers survive.
        f.make("cut.jpg", "head -c $(( $(stat -c %s " + noise + ") / 2 )) " + noise + " > {out}");
    }

    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    static std::string path(const std::string& name) { return folder_->file(name); }

    // A file that cannot be opened gives an empty vector, not an error.
    static std::vector<unsigned char> bytes(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The shared pointer closes the file when its last owner lets go. The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    static boost::shared_ptr<jpeg_reader> open(const std::string& name) {
        std::FILE* f = std::fopen(path(name).c_str(), "rb");
        EXPECT_NE(f, nullptr) << name;
        return boost::make_shared<jpeg_reader>(boost::shared_ptr<std::FILE>(f, std::fclose));
    }

    // The limits leave room for JPEG loss: pure red is (255, 0, 0) and blue (0, 0, 255), and
    // decoded values only come near these.
    static bool red(const bg::rgb8_pixel_t& p) { return p[0] > 200 && p[2] < 80; }

    // Static because gtest builds a new fixture object for each test, while the photos have to
    // outlive them all.
    static corvane_test::GeneratedFolder* folder_;
};

corvane_test::GeneratedFolder* JpegReader::folder_ = nullptr;

} // namespace

TEST_F(JpegReader, PhotoWithoutExifDecodesAsStored) {
    auto r = open("big.jpg");
    // 0 means the file carries no orientation, which is distinct from a stored 1.
    EXPECT_EQ(r->orientation(), 0);
    EXPECT_EQ(r->header_dimensions(), jpeg_dimensions(4000, 3000));
    EXPECT_EQ(r->oriented_dimensions(), r->output_dimensions());
    bg::rgb8_image_t img;
    r->apply(img);
    ASSERT_EQ(img.width(), 4000);
    EXPECT_TRUE(red(bg::const_view(img)(0, 0)));
    EXPECT_FALSE(red(bg::const_view(img)(3999, 2999)));
}

TEST_F(JpegReader, QuarterTurnedPhotoStandsUpright) {
    struct row {
        const char* file;
        int orientation;
        int x, y;
    };
    // Orientation 6 is shown after a clockwise quarter turn, so the corner goes to the top right,
    // x = 3000 - 1. Orientation 8 turns the other way and sends it to the bottom left, y = 4000 -
    // 1.
    for (const row& r : {row{"big6.jpg", 6, 2999, 0}, row{"big8.jpg", 8, 0, 3999}}) {
        SCOPED_TRACE(r.file);
        auto reader = open(r.file);
        EXPECT_EQ(reader->orientation(), r.orientation);
        EXPECT_EQ(reader->oriented_dimensions(), jpeg_dimensions(3000, 4000));
        // An explicit orientation takes the place of the one in the file, so 1 gives the stored
        // size.
        EXPECT_EQ(reader->oriented_dimensions(1), jpeg_dimensions(4000, 3000));
        bg::rgb8_image_t img;
        reader->apply(img);
        ASSERT_EQ(img.width(), 3000);
        ASSERT_EQ(img.height(), 4000);
        EXPECT_TRUE(red(bg::const_view(img)(r.x, r.y)));
        EXPECT_FALSE(red(bg::const_view(img)(0, 0)));  // the corner went to (x, y)
    }
}

TEST_F(JpegReader, EveryOrientationPutsTheTopLeftPixelInItsPlace) {
    // Where the decoded (0, 0) of a 64 x 48 photo lands, and the image size.
    struct row {
        int orientation;
        int w, h, x, y;
    };
    // Orientations 5 to 8 swap width and height. Number 5 mirrors along the diagonal, so the
    // corner stays at (0, 0) and only the size tells it from 1. The out-of-range 9 is reported as
    // stored but decoded without a turn.
    const row rows[] = {{1, 64, 48, 0, 0},  {2, 64, 48, 63, 0}, {3, 64, 48, 63, 47},
                        {4, 64, 48, 0, 47}, {5, 48, 64, 0, 0},  {6, 48, 64, 47, 0},
                        {7, 48, 64, 47, 63}, {8, 48, 64, 0, 63}, {9, 64, 48, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.orientation);
        const std::vector<unsigned char> data = bytes("o" + std::to_string(r.orientation) + ".jpg");
        jpeg_reader reader(data.data(), data.size());
        EXPECT_EQ(reader.orientation(), r.orientation);
        bg::rgb8_image_t img(5, 5); // resized by the decode
        reader.apply(img);
        ASSERT_EQ(img.width(), r.w);
        ASSERT_EQ(img.height(), r.h);
        auto v = bg::const_view(img);
        EXPECT_TRUE(red(v(r.x, r.y)));
        int reds = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                reds += red(v(x, y));
        // The drawn square covers 8 x 8 = 64 pixels. Compression blurs its edge, so anything from
        // 7 x 7 = 49 to 9 x 9 = 81 passes.
        EXPECT_GE(reds, 49);
        EXPECT_LE(reds, 81);
    }
    // An explicit 0 keeps the stored picture although the file says 6.
    const std::vector<unsigned char> data = bytes("o6.jpg");
    jpeg_reader reader(data.data(), data.size());
    bg::rgb8_image_t img;
    reader.apply(img, 0);
    EXPECT_EQ(img.width(), 64);
    EXPECT_TRUE(red(bg::const_view(img)(0, 0)));
}

TEST_F(JpegReader, OrientationOnlyInTheThumbnailDirectoryIsFound) {
    EXPECT_EQ(open("ifd1.jpg")->orientation(), 6);
}

TEST_F(JpegReader, ScaledDecodesRoundUp) {
    struct row {
        const char* file;
        unsigned denom, w, h;
    };
    // 4001 / 8 = 500.125 becomes 501 and 3001 / 8 = 375.125 becomes 376; plain integer division
    // would give 500 and 375.
    const row rows[] = {{"big.jpg", 2, 2000, 1500}, {"big.jpg", 4, 1000, 750},
                        {"big.jpg", 8, 500, 375},   {"odd.jpg", 8, 501, 376},
                        {"odd.jpg", 2, 2001, 1501}};
    for (const row& r : rows) {
        auto reader = open(r.file);
        reader->set_scale(1, r.denom);
        EXPECT_EQ(reader->output_dimensions(), jpeg_dimensions(r.w, r.h)) << r.file << " " << r.denom;
        // Scaling changes the output size only; the header size stays that of the file.
        EXPECT_EQ(reader->header_dimensions().first, std::string(r.file) == "big.jpg" ? 4000u : 4001u);
    }
    // Scale and turn combine: 4000 x 3000 becomes 500 x 375, then 375 x 500 upright, with the
    // corner at x = 374.
    auto reader = open("big6.jpg");
    reader->set_scale(1, 8);
    bg::rgb8_image_t img;
    reader->apply(img);
    EXPECT_EQ(img.dimensions(), bg::point_t(375, 500));
    EXPECT_TRUE(red(bg::const_view(img)(374, 0)));
}

TEST_F(JpegReader, GreyscaleDecodesToRgbAndCmykIsRefused) {
    auto grey = open("gray.jpg");
    bg::rgb8_image_t img;
    grey->apply(img);
    auto v = bg::const_view(img);
    // The gradient runs from white in the top row to black in row 47.
    EXPECT_GT(v(10, 0)[0], 200);
    EXPECT_LT(v(10, 47)[0], 60);
    for (auto p : {v(0, 0), v(30, 20), v(63, 47)}) {
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    // Opening a CMYK file succeeds; the refusal comes at the decode.
    auto cmyk = open("cmyk.jpg");
    try {
        cmyk->apply(img);
        FAIL();
    } catch (const corvane::errors::failure& e) {
        EXPECT_STREQ(e.what(), "[jpeg_reader::apply] : input view type does not match the image file");
    }
}

TEST_F(JpegReader, DecodeChecksTheViewAndDecodesOnlyOnce) {
    auto reader = open("small.jpg");
    // A view cannot be resized as an image can, so being one column short has to fail.
    bg::rgb8_image_t narrow(63, 48);
    try {
        reader->apply(bg::view(narrow));
        FAIL();
    } catch (const corvane::errors::failure& e) {
        EXPECT_STREQ(e.what(), "[jpeg_reader::apply] : input view dimensions do not match the image file");
    }
    auto again = open("small.jpg");
    bg::rgb8_image_t img(64, 48);
    again->apply(bg::view(img));
    EXPECT_THROW(again->apply(bg::view(img)), corvane::errors::error);
}

TEST_F(JpegReader, DataThatIsNotAJpegIsRefused) {
    // The constructor itself throws here, before any decode is asked for.
    EXPECT_THROW(open("red.png"), corvane::errors::error);
    const unsigned char none[1] = {0};
    EXPECT_THROW(jpeg_reader(none, 0), corvane::errors::error);
    // Starts with the start-of-image marker FF D8, so a check of the first two bytes alone would
    // accept it.
    const unsigned char junk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34};
    EXPECT_THROW(jpeg_reader(junk, sizeof junk), corvane::errors::error);
    // An empty pointer and one that owns a null handle must both be refused, so the test has to be
    // on the handle, not on ownership. The second gets a deleter that does nothing, since fclose
    // must not be given null.
    EXPECT_THROW(jpeg_reader(boost::shared_ptr<std::FILE>()), corvane::errors::invalid_pointer);
    EXPECT_THROW(jpeg_reader(boost::shared_ptr<std::FILE>(static_cast<std::FILE*>(nullptr), [](std::FILE*) {})),
                 corvane::errors::invalid_pointer);
}

TEST_F(JpegReader, TruncatedPhotoFailsInsteadOfPaddingTheRest) {
    auto reader = open("cut.jpg");
    // The size comes from the header, which the cut left whole; only the decode runs out of data.
    EXPECT_EQ(reader->output_dimensions(), jpeg_dimensions(640, 480));
    bg::rgb8_image_t img;
    try {
        reader->apply(img);
        FAIL();
    } catch (const corvane::errors::failure& e) {
        EXPECT_STREQ(e.what(), "[jpeg_reader::apply] : fail to read JPEG file");
    }
}
