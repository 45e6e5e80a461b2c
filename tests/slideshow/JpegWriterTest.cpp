/*
 * Encodes pictures to JPEG in memory and inspects the resulting bytes. The save_scaled_jpeg tests
 * feed it a description holding a two-coloured source made by ImageMagick; the write_image tests
 * pass a GIL view directly. Results are judged by the support header's marker walker and libjpeg
 * decoder, so the expected values do not come from the code under test. The fixture's scratch
 * folder holds the intermediate files, whose fixed names mean that a second use within one test
 * overwrites the first.
 */
#include <corvane/image/jpeg_writer.h>

#include "JpegToolsTestSupport.h"

#include <corvane/errors.h>

#include <boost/gil/image.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace corvane::image;
using namespace corvane::image::gil;
using namespace jpeg_tools_test;

namespace {

// Left half red, right half blue: a thumbnail that is scaled, not cropped or
// mirrored, keeps red on the left and blue on the right.
photo_bytes_ptr two_colour_photo(const TempDir& dir, int width, int height) {
    // Reusing the name is harmless because the photo is read into memory before returning; later
    // calls do not alter bytes already handed out.
    const std::string path = dir.file("source.jpg");
    // The second half takes the remainder, so the two parts add up to the requested width even
    // when it is odd: 201 would give 100 and 101.
    const std::string command = "convert -size " + std::to_string(width / 2) + "x" +
                                std::to_string(height) + " xc:red -size " +
                                std::to_string(width - width / 2) + "x" + std::to_string(height) +
                                " xc:blue +append -quality 90 " + path;
    // An EXPECT is used because ASSERT macros return void and cannot stand in a function with a
    // result. After a failed command the missing file reads as an empty vector.
    EXPECT_EQ(0, run(command));
    return boost::make_shared<photo_bytes>(read_bytes(path));
}

photo_desc description_of(const photo_bytes_ptr& bytes) {
    photo_desc desc;
    desc.set_data(bytes);
    return desc;
}

struct rgb {
    int r, g, b;
};

// Needs three components per pixel and a point inside the image; neither is checked. decode_jpeg
// packs rows without padding, so in a 300 pixel wide image (40, 112) starts at byte (112 * 300 +
// 40) * 3 = 100920.
rgb pixel_at(const decoded_image& image, unsigned x, unsigned y) {
    const unsigned char* p = &image.pixels[(std::size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// ImageMagick works %Q out from the quantization tables, so this shows the quality the encoder
// really applied.
std::string estimated_quality(const TempDir& dir, const bytes_t& jpeg) {
    const std::string path = dir.file("estimate.jpg");
    write_bytes(path, jpeg);
    return command_output("identify -format %Q " + path);
}

class JpegWriterTest : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace

TEST_F(JpegWriterTest, PhotoImportThumbnailOfALargePhoto) {
    const photo_desc source = description_of(two_colour_photo(dir, 4000, 3000));
    photo_desc thumbnail;
    // The longer side, 4000, becomes 300, a factor of 0.075, which takes the height from 3000 to
    // 225.
    save_scaled_jpeg(source, thumbnail, 300, 85, fit_longer_side, {}, 1);

    ASSERT_TRUE(thumbnail.data());
    const bytes_t jpeg = *thumbnail.data();
    // Stops here on a short result, since the iterator arithmetic below would otherwise leave the
    // buffer.
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ((bytes_t{0xFF, 0xD8}), bytes_t(jpeg.begin(), jpeg.begin() + 2));
    EXPECT_EQ((bytes_t{0xFF, 0xD9}), bytes_t(jpeg.end() - 2, jpeg.end()));
    // The walker stops at the first SOS, so byte pairs inside the compressed data cannot pass for
    // a marker.
    EXPECT_TRUE(has_marker(jpeg, 0xC0)) << "baseline frame header";
    EXPECT_TRUE(has_marker(jpeg, 0xE0)) << "JFIF header";
    EXPECT_EQ("85", estimated_quality(dir, jpeg));

    const decoded_image image = decode_jpeg(jpeg);
    ASSERT_TRUE(image.ok);
    EXPECT_FALSE(image.progressive);
    EXPECT_EQ(300u, image.width);
    EXPECT_EQ(225u, image.height);
    // This is the colour space stored in the file. The decoder converts to RGB by default, which
    // is what pixel_at reads.
    EXPECT_EQ(JCS_YCbCr, image.jpeg_color_space);
    // The colours meet at x = 150. Both samples lie 110 pixels from that seam on the middle row,
    // out of reach of scaling blur and JPEG ringing.
    const rgb left = pixel_at(image, 40, 112);
    const rgb right = pixel_at(image, 260, 112);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 60);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.r, 60);
}

TEST_F(JpegWriterTest, ProgressiveOnlyForTheValueOne) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> options;
        bool progressive;
    };
    // The near misses show that key and value must match exactly: no trimming, no other case and
    // no word for true.
    const Case cases[] = {
        {"no options", {}, false},
        {"progressive 1", {{"progressive", "1"}}, true},
        {"progressive true", {{"progressive", "true"}}, false},
        {"progressive 1 with a blank", {{"progressive", "1 "}}, false},
        {"other key", {{"Progressive", "1"}}, false},
    };
    const photo_desc source = description_of(two_colour_photo(dir, 800, 600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        photo_desc thumbnail;
        save_scaled_jpeg(source, thumbnail, 300, 85, fit_longer_side, c.options, 1);
        const decoded_image image = decode_jpeg(*thumbnail.data());
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(c.progressive, image.progressive);
        // The marker walk confirms libjpeg's flag independently: 0xC2 is the progressive frame
        // header.
        EXPECT_EQ(c.progressive, has_marker(*thumbnail.data(), 0xC2));
        EXPECT_EQ(300u, image.width);
        EXPECT_EQ(225u, image.height);
    }
}

TEST_F(JpegWriterTest, SmallSourceIsEnlargedAndDestinationKeepsPathAndTransform) {
    const photo_desc source = description_of(two_colour_photo(dir, 200, 150));
    photo_desc thumbnail;
    // The destination is filled beforehand so that a call which rebuilt the whole description
    // would be caught. The three old bytes are no JPEG, so the decode below also proves that the
    // data was replaced.
    thumbnail.set_url("/photos/kept.jpg");
    thumbnail.transform().rotate = 2;
    thumbnail.transform().correct_orientantion = true;
    thumbnail.set_data(boost::make_shared<photo_bytes>(photo_bytes{1, 2, 3}));

    save_scaled_jpeg(source, thumbnail, 300, 85, fit_longer_side, {}, 1);

    EXPECT_EQ("/photos/kept.jpg", thumbnail.url());
    EXPECT_EQ(2, thumbnail.transform().rotate);
    EXPECT_TRUE(thumbnail.transform().correct_orientantion);
    const decoded_image image = decode_jpeg(*thumbnail.data());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(300u, image.width);
    EXPECT_EQ(225u, image.height);
}

TEST_F(JpegWriterTest, UnreadableSourceLeavesTheDestinationAlone) {
    const photo_bytes_ptr kept = boost::make_shared<photo_bytes>(photo_bytes{1, 2, 3});
    // One source is plain text, the other a real picture in the wrong format. The comma expression
    // runs convert first and then yields the path, so the PNG exists before it is read.
    const photo_bytes_ptr sources[] = {
        boost::make_shared<photo_bytes>(photo_bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}),
        boost::make_shared<photo_bytes>(read_bytes(
            (run("convert -size 16x16 xc:red " + dir.file("p.png")), dir.file("p.png")))),
    };
    for (const photo_bytes_ptr& bytes : sources) {
        photo_desc thumbnail;
        thumbnail.set_data(kept);
        EXPECT_THROW(
            save_scaled_jpeg(description_of(bytes), thumbnail, 300, 85, fit_longer_side, {}, 1),
            corvane::errors::error);
        // Comparing the pointer and then the contents rules out both a swapped buffer and one
        // overwritten in place.
        EXPECT_EQ(kept, thumbnail.data());
        EXPECT_EQ((photo_bytes{1, 2, 3}), *thumbnail.data());
    }
}

TEST_F(JpegWriterTest, WriteImageEncodesAView) {
    // Neither side is a multiple of 8, so the last JPEG blocks are only partly covered by the
    // picture.
    boost::gil::rgb8_image_t image(33, 17);
    const auto view = boost::gil::view(image);
    for (std::ptrdiff_t y = 0; y < view.height(); ++y)
        for (std::ptrdiff_t x = 0; x < view.width(); ++x)
            view(x, y) = boost::gil::rgb8_pixel_t(x < 16 ? 250 : 10, 120, y < 8 ? 20 : 230);

    // The old contents must be replaced, not appended to: a stream starting with 9 would lack its
    // start marker and fail to decode.
    std::vector<unsigned char> out{9, 9, 9};
    jpeg_writer::write_image(boost::gil::const_view(image), out, 100, false);
    const decoded_image decoded = decode_jpeg(out);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(33u, decoded.width);
    EXPECT_EQ(17u, decoded.height);
    // The four points fall in the four colour areas, clear of the steps at x = 16 and y = 8. The
    // tolerance of 12 allows for colour conversion and chroma loss, which occur even at quality
    // 100.
    for (unsigned y : {2u, 14u}) {
        for (unsigned x : {3u, 29u}) {
            const rgb p = pixel_at(decoded, x, y);
            const boost::gil::rgb8_pixel_t want = view(x, y);
            EXPECT_NEAR(int(want[0]), p.r, 12) << x << "," << y;
            EXPECT_NEAR(int(want[1]), p.g, 12) << x << "," << y;
            EXPECT_NEAR(int(want[2]), p.b, 12) << x << "," << y;
        }
    }

    // Lower quality gives a smaller file of the same picture.
    std::vector<unsigned char> rough;
    jpeg_writer::write_image(boost::gil::const_view(image), rough, 10, false);
    EXPECT_LT(rough.size(), out.size());
}

TEST_F(JpegWriterTest, EmptyViewIsLibjpegsFatalError) {
    // Views over a borrowed pixel: an empty GIL image would allocate for nothing.
    boost::gil::rgb8_pixel_t pixel(1, 2, 3);
    const auto empty = boost::gil::interleaved_view(0, 0, &pixel, 3);
    std::vector<unsigned char> out{7};
    EXPECT_THROW(jpeg_writer::write_image(empty, out, 85, false), corvane::errors::error);
    // The output keeps its old byte when encoding fails.
    EXPECT_EQ((std::vector<unsigned char>{7}), out);

    // One zero dimension is enough for the error, here with the progressive switch on.
    const auto flat = boost::gil::interleaved_view(1, 0, &pixel, 3);
    EXPECT_THROW(jpeg_writer::write_image(flat, out, 85, true), corvane::errors::error);
}

TEST_F(JpegWriterTest, IoErrorThrowsFailureWithItsText) {
    // Caught by hand because the message is compared too; an exception of another type escapes and
    // fails the test.
    try {
        jpeg_writer::io_error("write_image: fail to write file");
        FAIL() << "no throw";
    } catch (const corvane::errors::failure& e) {
        EXPECT_STREQ("write_image: fail to write file", e.what());
    }
}
