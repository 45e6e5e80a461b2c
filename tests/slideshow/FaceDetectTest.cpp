/*
 * Runs the detector class over real image files: each detector is built from cascade text or a
 * cascade file, given a photo description, and answers with a bool and two fractions of the
 * photo's size. Three outcomes are kept apart: a face gives true and a position, no face gives
 * false and -1 for both, and an unreadable photo throws and leaves both untouched. The outputs are
 * preset to values outside these answers, so a write, or its absence, shows.
 */
#include "corvane/image/face_detect.h"

#include "FaceDataTestSupport.h"
#include "corvane/errors.h"

#include <gtest/gtest.h>

#include <string>

using corvane::image::face_detect;

namespace {

using slideshow_test::desc_of;

class FaceDetect : public ::testing::Test {
protected:
    // dir_ must be set first, since gradient() and small() build their paths from it. The folder
    // and its two pictures are shared by the tests of the suite.
    static void SetUpTestSuite() {
        dir_ = new face_test::TempDir;
        ASSERT_EQ(face_test::run("convert -size 640x480 gradient:white-black " + gradient()), 0);
        ASSERT_EQ(face_test::run("convert -size 64x48 gradient:white-black " + small()), 0);
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string gradient() { return dir_->file("gradient.jpg"); }
    static std::string small() { return dir_->file("small.jpg"); }
    static face_test::TempDir* dir_;
};

face_test::TempDir* FaceDetect::dir_ = nullptr;

}  // namespace

// Pure red, green and blue give 76, 150 and 28, which add up to 254, yet white must give 255:
// rounding has to happen once on the weighted sum, not per channel.
TEST(FaceDetectGrey, FixedPointWeights) {
    const struct {
        unsigned char r, g, b, grey;
    } cases[] = {
        {255, 0, 0, 76},      {0, 255, 0, 150}, {0, 0, 255, 28},
        {255, 255, 255, 255}, {0, 0, 0, 0},     {128, 128, 128, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corvane::image::grey_from_rgb(c.r, c.g, c.b), c.grey)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST_F(FaceDetect, FindsTheFaceFromTextAndFromFile) {
    FACE_PHOTO(photo);
    face_detect from_text(face_test::stock_cascade(), face_detect::text);
    double x = -5, y = -5;
    ASSERT_TRUE(from_text.detect(desc_of(photo), &x, &y));
    EXPECT_TRUE(face_test::face_box().contains(x, y)) << x << ", " << y;

    face_detect from_file(face_test::stock_cascade_path(), face_detect::file);
    double fx = -5, fy = -5;
    ASSERT_TRUE(from_file.detect(desc_of(photo), &fx, &fy));
    EXPECT_DOUBLE_EQ(fx, x);
    EXPECT_DOUBLE_EQ(fy, y);

    // The slide's rotation is not applied: same answer.
    double rx = -5, ry = -5;
    ASSERT_TRUE(from_text.detect(desc_of(photo, 1), &rx, &ry));
    EXPECT_DOUBLE_EQ(rx, x);
    EXPECT_DOUBLE_EQ(ry, y);

    // A smaller picture in between uses the front of the grown buffer.
    double gx = 3, gy = 3;
    EXPECT_FALSE(from_text.detect(desc_of(small()), &gx, &gy));
    EXPECT_EQ(gx, -1);
    EXPECT_EQ(gy, -1);
    ASSERT_TRUE(from_text.detect(desc_of(photo), &rx, &ry));
    EXPECT_DOUBLE_EQ(rx, x);
}

// The centre of the face box is about (0.43, 0.28) in the upright photo. In the stored, turned
// pixels it lies near (0.28, 0.57), outside the box, so the check fails if the turn is not undone.
TEST_F(FaceDetect, FractionsReferToTheUprightPhoto) {
    FACE_PHOTO(photo);
    // Stored turned a quarter anticlockwise, with EXIF orientation 6 to turn
    // it back for display.
    const std::string turned = dir_->file("turned.jpg");
    ASSERT_EQ(face_test::run("convert " + photo + " -rotate -90 -quality 95 " + turned), 0);
    // The # makes exiftool take 6 as the raw tag value rather than as a description.
    ASSERT_EQ(face_test::run("exiftool -q -overwrite_original -Orientation#=6 " + turned), 0);

    face_detect detector(face_test::stock_cascade(), face_detect::text);
    double x = -5, y = -5;
    ASSERT_TRUE(detector.detect(desc_of(turned, 0, true), &x, &y));
    EXPECT_TRUE(face_test::face_box().contains(x, y)) << x << ", " << y;
}

TEST_F(FaceDetect, NoFaceInAGradient) {
    face_detect detector(face_test::stock_cascade(), face_detect::text);
    double x = 5, y = 5;
    EXPECT_FALSE(detector.detect(desc_of(gradient()), &x, &y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

TEST_F(FaceDetect, CascadeFailures) {
    try {
        // A cascade file that cannot be opened fails in the constructor, unlike bad cascade
        // content, which shows only as false from detect.
        face_detect missing(dir_->file("missing/cascade.xml"), face_detect::file);
        FAIL() << "a missing cascade file made a detector";
    } catch (const corvane::errors::failure& e) {
        EXPECT_STREQ(e.what(), "can't open file");
    }

    // Cascades the back end cannot use still make a detector that never
    // finds anything: no cascade at all (an unknown mode), an empty text, a
    // text that is no cascade.
    const struct {
        const char* name;
        std::string source;
        int mode;
    } cases[] = {
        {"unknown mode", face_test::stock_cascade(), 2},
        {"empty text", "", face_detect::text},
        {"not a cascade", "<?xml version=\"1.0\"?>\n<opencv_storage/>\n", face_detect::text},
    };
    for (const auto& c : cases) {
        // Mode 2 comes with a good cascade, so only the mode can cause that case's failure.
        face_detect detector(c.source, static_cast<face_detect::OpenMode>(c.mode));
        double x = 5, y = 5;
        EXPECT_FALSE(detector.detect(desc_of(gradient()), &x, &y)) << c.name;
        EXPECT_EQ(x, -1) << c.name;
        EXPECT_EQ(y, -1) << c.name;
    }
}

TEST_F(FaceDetect, UnreadablePhotoPassesItsError) {
    face_detect detector(face_test::stock_cascade(), face_detect::text);
    double x = 5, y = 5;
    EXPECT_THROW(detector.detect(desc_of(dir_->file("missing.jpg")), &x, &y),
                 corvane::errors::failure);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
}
