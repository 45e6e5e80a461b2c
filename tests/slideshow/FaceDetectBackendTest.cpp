/*
 * Checks the C interface of the face detector: a context is created from cascade text, asked about
 * grey pictures, and destroyed through a pointer to it. Creation succeeds even for cascade text
 * that cannot be used, so the tests read the trouble from the detect call, whose codes separate a
 * missing context (-1), no face (-2), and unusable cascades or pictures (-3 or -4). Detect
 * equalises the caller's buffer in place and writes the position only when it finds a face, so the
 * tests preset x and y and watch both.
 */
#include "corvane/image/facedetect_backend.h"

#include "FaceDataTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A low-contrast picture (grey levels 100 to 139): equalisation spreads it
// to the full range.
std::vector<unsigned char> dull_picture(int width, int height) {
    std::vector<unsigned char> p(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[y * width + x] = static_cast<unsigned char>(100 + (x + y) % 40);
    return p;
}

// Owns one context for the length of a test and frees it even when an assertion returns early. The
// constructor uses EXPECT because gtest's ASSERT macros contain a return that does not compile in
// a constructor.
struct context_holder {
    corvane_facedetect_context* context = nullptr;
    explicit context_holder(const char* xml) {
        EXPECT_EQ(corvane_facedetect_create(&context, xml), 0);
    }
    ~context_holder() { corvane_facedetect_destroy(&context); }
};

}  // namespace

TEST(FaceDetectBackend, NullArguments) {
    EXPECT_EQ(corvane_facedetect_create(nullptr, "x"), -1);
    EXPECT_EQ(corvane_facedetect_destroy(nullptr), -1);

    std::vector<unsigned char> picture = dull_picture(64, 48);
    const std::vector<unsigned char> before = picture;
    double x = 7, y = 8;
    // The null context is refused before the picture is equalised, so the buffer must still equal
    // its copy.
    EXPECT_EQ(corvane_facedetect_detect(nullptr, picture.data(), 64, 48, &x, &y), -1);
    EXPECT_EQ(picture, before);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);

    corvane_facedetect_context* context = nullptr;
    // A pointer to a null context is accepted and gives 0, unlike the null pointer above.
    EXPECT_EQ(corvane_facedetect_destroy(&context), 0);
    ASSERT_EQ(corvane_facedetect_create(&context, nullptr), 0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(corvane_facedetect_destroy(&context), 0);
    EXPECT_EQ(context, nullptr);
}

TEST(FaceDetectBackend, CascadesThatCannotBeUsed) {
    const struct {
        const char* name;
        std::string xml;
        int code;
    } cases[] = {
        {"empty text", "", -3},
        {"not XML", "hello, cascade", -3},
        {"empty storage", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n", -4},
        {"a plain value", "<?xml version=\"1.0\"?>\n<opencv_storage><a>1</a></opencv_storage>\n",
         -3},
        {"a map that is no cascade",
         "<?xml version=\"1.0\"?>\n<opencv_storage><m><k>1</k></m></opencv_storage>\n", -3},
        {"text cut at a NUL", std::string("\0", 1) + face_test::stock_cascade(), -3},
    };
    for (const auto& c : cases) {
        // c_str() ends at the first NUL, so the last case hands over an empty string although a
        // good cascade follows it.
        context_holder holder(c.xml.c_str());
        std::vector<unsigned char> picture = dull_picture(64, 48);
        double x = 7, y = 8;
        // The second round shows that a context keeps giving the same code after a failure; it
        // works on the buffer the first round has already equalised.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(corvane_facedetect_detect(holder.context, picture.data(), 64, 48, &x, &y),
                      c.code)
                << c.name << " round " << round;
        }
        EXPECT_EQ(x, 7) << c.name;
        EXPECT_EQ(y, 8) << c.name;
        // Equalised before the cascade was looked at.
        EXPECT_EQ(*std::max_element(picture.begin(), picture.end()), 255) << c.name;
    }
}

TEST(FaceDetectBackend, StockCascadeSeesNoFaceInAGradient) {
    context_holder holder(face_test::stock_cascade().c_str());
    std::vector<unsigned char> picture = dull_picture(160, 120);
    double x = 7, y = 8;
    EXPECT_EQ(corvane_facedetect_detect(holder.context, picture.data(), 160, 120, &x, &y), -2);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(*std::max_element(picture.begin(), picture.end()), 255);
}

// The single stump yields -1 or 1, so a stage threshold of -100 is passed by either value and one
// of 100 by neither.
TEST(FaceDetectBackend, OldFormatCascadeIsAccepted) {
    // Every window passes: at least one detection, centre inside the picture.
    context_holder all(face_test::old_format_cascade(true).c_str());
    std::vector<unsigned char> picture = dull_picture(80, 60);
    double x = -1, y = -1;
    ASSERT_EQ(corvane_facedetect_detect(all.context, picture.data(), 80, 60, &x, &y), 0);
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 1);
    EXPECT_GT(y, 0);
    EXPECT_LT(y, 1);
    // Null outputs: found, nothing written.
    EXPECT_EQ(corvane_facedetect_detect(all.context, picture.data(), 80, 60, nullptr, nullptr), 0);

    // No window passes: loaded, and no face.
    context_holder none(face_test::old_format_cascade(false).c_str());
    EXPECT_EQ(corvane_facedetect_detect(none.context, picture.data(), 80, 60, &x, &y), -2);
}

TEST(FaceDetectBackend, UnusablePictures) {
    context_holder holder(face_test::stock_cascade().c_str());
    std::vector<unsigned char> picture = dull_picture(8, 8);
    EXPECT_EQ(corvane_facedetect_detect(holder.context, nullptr, 64, 48, nullptr, nullptr), -3);
    EXPECT_EQ(corvane_facedetect_detect(holder.context, picture.data(), 0, 8, nullptr, nullptr),
              -3);
    EXPECT_EQ(corvane_facedetect_detect(holder.context, picture.data(), 8, -1, nullptr, nullptr),
              -3);
    // Smaller than the cascade's window: nothing to find.
    EXPECT_EQ(corvane_facedetect_detect(holder.context, picture.data(), 8, 8, nullptr, nullptr),
              -2);
}
