/*
 * Tests opening, loading and turning a photo held as an RGB24 picture. Constructing gil_photo
 * reads the dimensions only; impl()->load then produces a scaled picture, which video_data exposes
 * as a view, and rotate changes description, sizes and any loaded picture together. The source
 * files are generated once and shared by the tests of the suite, so a test that needs to damage or
 * remove a file makes its own under another name. Pixel checks rely on a red corner square or on a
 * comparison with a direct read.
 */
#include "corvane/slideshow2/photo.h"

#include "corvane/errors.h"
#include "corvane/image/read_photo.h"

#include "../support/TestData.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace corvane::media::slideshow2;

namespace {

class PhotoImage : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The order inside matters, since small6.jpg is
    // derived from small.jpg.
    static void SetUpTestSuite() {
        folder_ = new corvane_test::GeneratedFolder("photo-image");
        auto& f = *folder_;
        // Blue with a red square in the top left corner.
        f.make("big.jpg",
               "convert -size 4000x3000 xc:blue -fill red -draw 'rectangle 0,0 399,399' {out}");
        f.make("small.jpg",
               "convert -size 400x300 xc:blue -fill red -draw 'rectangle 0,0 39,39' {out}");
        // The # makes exiftool take 6 as the raw Exif value, which asks viewers for a quarter turn
        // clockwise. Only the tag changes: the stored pixels stay 400 x 300, and -o leaves
        // small.jpg itself untouched.
        f.make("small6.jpg",
               "exiftool -q -Orientation#=6 -o {out} " + f.quoted_source("small.jpg"));
        // Odd sizes and a picture that tells every turn and mirror apart.
        f.make("odd-landscape.jpg",
               "convert -size 403x297 gradient:orange-navy -fill lime -draw 'rectangle 0,0 "
               "79,29' -fill white -draw 'rectangle 390,280 402,296' {out}");
        f.make("odd-portrait.jpg",
               "convert -size 297x403 gradient:yellow-purple -fill lime -draw 'rectangle 0,0 "
               "29,79' -fill white -draw 'rectangle 280,390 296,402' {out}");
    }
    // The suite owns the folder through a raw static pointer, so it has to be deleted here; path()
    // is usable only between set-up and this point.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string path(const std::string& name) { return folder_->file(name); }

    // Pixel (x, y) of an RGB24 picture is mostly red.
    static bool red_at(const corvane::media::video_data& v, int x, int y) {
        // Rows are found through line_size, not the width, so the helper also holds for padded
        // rows. The thresholds leave room for JPEG loss and blur.
        const uint8_t* p = v.plane(0) + y * v.line_size(0) + x * 3;
        return p[0] > 200 && p[1] < 80 && p[2] < 80;
    }

    // Whether the RGB24 picture holds exactly the pixels of `image`.
    static bool same_picture(const corvane::media::video_data& v,
                             const boost::gil::rgb8_image_t& image) {
        // Sizes are compared first, which keeps the row comparison below within both buffers.
        if (v.width() != static_cast<int>(image.width()) ||
            v.height() != static_cast<int>(image.height()))
            return false;
        const boost::gil::rgb8c_view_t pixels = boost::gil::const_view(image);
        // Goes row by row because the two pictures may pad their rows differently; only the 3 *
        // width bytes of real pixels count.
        for (int y = 0; y < v.height(); ++y)
            if (std::memcmp(v.plane(0) + y * v.line_size(0), &pixels(0, y), 3 * v.width()) != 0)
                return false;
        return true;
    }

    static corvane_test::GeneratedFolder* folder_;
};

corvane_test::GeneratedFolder* PhotoImage::folder_ = nullptr;

}  // namespace

TEST_F(PhotoImage, ThumbnailOfALargePhotoAndItsView) {
    gil_photo photo(path("big.jpg"), false);
    EXPECT_EQ(photo.width(), 4000u);
    EXPECT_EQ(photo.height(), 3000u);
    // Opening yields the dimensions, but there is no picture until the first load.
    EXPECT_FALSE(photo.video_data());
    EXPECT_EQ(photo.description().url(), path("big.jpg"));
    EXPECT_EQ(photo.description().transform().rotate, 0);

    // The longer side becomes 180, a factor of 0.045, so 3000 rows shrink to 135.
    photo.impl()->load(180, 1.0);
    const corvane::media::video_data_ptr view = photo.video_data();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 180);
    EXPECT_EQ(view->height(), 135);
    EXPECT_EQ(view->pixel_format(), 2);
    // 540 * 135 = 72900 with 540 = 3 * 180: the rows carry no padding.
    EXPECT_EQ(view->size(), 72900);
    EXPECT_EQ(view->planes(), 1);
    EXPECT_EQ(view->line_size(0), 540);
    EXPECT_EQ(view->plane(0), view->data());
    // Asking for a plane beyond the single one gives a null pointer and a zero line size, not an
    // error.
    EXPECT_EQ(view->plane(1), nullptr);
    EXPECT_EQ(view->line_size(1), 0);
    // The 400 pixel square shrinks to 18 pixels, so (2, 2) lies well inside it and (177, 2) in the
    // blue corner opposite.
    EXPECT_TRUE(red_at(*view, 2, 2));
    EXPECT_FALSE(red_at(*view, 177, 2));

    // The request records the last load, which is what a reload needs to repeat it. The
    // two-argument load leaves fit at 0, the longer side.
    const auto& request = photo.impl()->request();
    EXPECT_TRUE(request.loaded);
    EXPECT_EQ(request.max_side, 180u);
    EXPECT_EQ(request.fit, 0);
    EXPECT_EQ(request.blur, 1.0);

    // A clone owns its pixels.
    const corvane::media::video_data_ptr copy = view->clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width(), 180);
    EXPECT_NE(copy->plane(0), view->plane(0));
    EXPECT_TRUE(red_at(*copy, 2, 2));
}

TEST_F(PhotoImage, RotateReloadsAndKeptViewsFollow) {
    gil_photo photo(path("big.jpg"), false);
    photo.impl()->load(180, 1.0);
    // Taken before the turn on purpose, to show below that a view follows the photo and is not a
    // snapshot; clone is the way to get independent pixels.
    const corvane::media::video_data_ptr kept = photo.video_data();

    photo.rotate(1);
    EXPECT_EQ(photo.description().transform().rotate, 1);
    EXPECT_LT(photo.width(), photo.height());
    const corvane::media::video_data_ptr view = photo.video_data();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 135);
    EXPECT_EQ(view->height(), 180);
    // A clockwise turn moves the top left corner to the top right.
    EXPECT_TRUE(red_at(*view, 132, 2));
    EXPECT_FALSE(red_at(*view, 2, 2));
    // The view handed out before the turn reads the same image.
    EXPECT_EQ(kept->width(), 135);
    EXPECT_EQ(kept->height(), 180);

    // Fit by height: the height of the photo before its turn.
    photo.impl()->load(300, 1, 0.0);
    // Scaled to height 300 the unturned photo is 400 x 300; the quarter turn then makes it 300 x
    // 400. The old view follows a new load as well.
    EXPECT_EQ(kept->width(), 300);
    EXPECT_EQ(kept->height(), 400);
    EXPECT_EQ(photo.impl()->request().fit, 1);
}

TEST_F(PhotoImage, RotationCodesAccumulate) {
    // Code 1 adds a quarter turn clockwise, 2 a half, and both 3 and 4 three quarters; other codes
    // change nothing. The sum wraps at a full turn and three quarters is stored as 4, so {4, 4} is
    // six quarters, which leaves a half turn, 2.
    const struct {
        const char* name;
        std::vector<int> turns;
        // The code expected after each turn, so this list must be as long as turns.
        std::vector<int> stored;
    } cases[] = {
        {"clockwise four times", {1, 1, 1, 1}, {1, 2, 4, 0}},
        {"anticlockwise", {3}, {4}},
        {"there and back", {3, 1}, {4, 0}},
        {"half turns", {2, 2}, {2, 0}},
        {"no turn and unknown codes", {1, 0, 7, -1}, {1, 1, 1, 1}},
        {"code 4 is three quarters", {4, 4}, {4, 2}},
    };
    for (const auto& c : cases) {
        gil_photo photo(path("small.jpg"), false);
        for (std::size_t i = 0; i < c.turns.size(); ++i) {
            photo.rotate(c.turns[i]);
            EXPECT_EQ(photo.description().transform().rotate, c.stored[i]) << c.name << " #" << i;
        }
        // Never loaded: the turns change only the description and sizes.
        EXPECT_FALSE(photo.video_data()) << c.name;
    }
}

TEST_F(PhotoImage, ReloadBeforeLoadDoesNothing) {
    gil_photo photo(path("small.jpg"), false);
    // No load has recorded a size yet, so there is nothing to repeat, and the call must neither
    // throw nor produce a picture.
    photo.impl()->reload();
    EXPECT_FALSE(photo.video_data());
    EXPECT_FALSE(photo.impl()->request().loaded);
}

TEST_F(PhotoImage, OrientationSwitch) {
    gil_photo as_stored(path("small6.jpg"), false);
    EXPECT_EQ(as_stored.width(), 400u);
    EXPECT_EQ(as_stored.height(), 300u);
    gil_photo upright(path("small6.jpg"), true);
    EXPECT_TRUE(upright.description().transform().correct_orientantion);
    // With the switch on, the Exif turn is already part of the reported size, before any load.
    EXPECT_EQ(upright.width(), 300u);
    EXPECT_EQ(upright.height(), 400u);
    // The limit applies to the upright 300 x 400 shape: 400 becomes 100 and 300 becomes 75.
    upright.impl()->load(100, 0.0);
    EXPECT_EQ(upright.video_data()->width(), 75);
    EXPECT_EQ(upright.video_data()->height(), 100);
}

TEST_F(PhotoImage, ReadFailures) {
    EXPECT_THROW(gil_photo(path("missing.jpg"), false), corvane::errors::failure);

    const std::string text = path("not-a-photo.jpg");
    {
        FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("plain text, not a JPEG", f);
        // The file must be closed first, so that the buffered text is on disk when the constructor
        // reads it.
        std::fclose(f);
    }
    EXPECT_ANY_THROW(gil_photo(text, false));

    // A photo that disappears after opening: the load fails and the recorded
    // request stays as it was, and so does the earlier image.
    boost::filesystem::copy_file(path("small.jpg"), path("gone.jpg"));
    gil_photo photo(path("gone.jpg"), false);
    // Sets up a good state of 40 x 30 to compare with after the failure.
    photo.impl()->load(40, 0.0);
    boost::filesystem::remove(path("gone.jpg"));
    // A load reads the file again, so it fails once the path is gone. Request and picture must
    // still match each other afterwards, both at 40.
    EXPECT_ANY_THROW(photo.impl()->load(80, 0.0));
    EXPECT_EQ(photo.impl()->request().max_side, 40u);
    EXPECT_EQ(photo.video_data()->width(), 40);
    // A turn reads nothing: the picture of a file that is gone turns too.
    EXPECT_NO_THROW(photo.rotate(1));
    EXPECT_EQ(photo.description().transform().rotate, 1);
    // The 40 x 30 picture in memory becomes 30 x 40, although no file is left to read.
    EXPECT_EQ(photo.video_data()->width(), 30);
    EXPECT_EQ(photo.video_data()->height(), 40);
}

// A photo turned after its load is the photo read with that turn: the same
// picture, size and description, and later loads read with the turn too.
TEST_F(PhotoImage, ATurnInMemoryGivesWhatAReadWithTheTurnGives) {
    const struct {
        const char* name;
        std::vector<int> turns;
        // The net number of clockwise quarter turns, reduced by full turns: {3, 3} is six quarters
        // and leaves 2.
        int quarters;
    } cases[] = {
        {"clockwise", {1}, 1},
        {"half", {2}, 2},
        {"anticlockwise", {3}, 3},
        {"clockwise then half", {1, 2}, 3},
        {"anticlockwise twice", {3, 3}, 2},
    };
    // With odd sizes the shorter side does not scale to a whole number, 297 * 180 / 403 being
    // about 132.7, so rounding that differs between turning and reading would show.
    for (const char* file : {"odd-landscape.jpg", "odd-portrait.jpg"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            gil_photo photo(path(file), true);
            photo.impl()->load(180, 1.0);
            for (int code : c.turns) photo.rotate(code);

            corvane::image::photo_desc wanted;
            wanted.set_url(path(file));
            corvane::image::image_transform turn;
            // Converts the count into the stored code, which differs from it at three quarters: 3
            // becomes 4.
            turn.rotate = corvane::image::rotation_from_quarter_turns(c.quarters);
            turn.correct_orientantion = true;
            wanted.set_transform(turn);
            corvane::image::gil::read_photo reader;
            boost::gil::rgb8_image_t read;
            // The reference: the file read directly with the turn in its description, using the
            // same limit and blur as the load above.
            reader.read_fitted(wanted, read, 180, corvane::image::gil::fit_longer_side,
                               corvane::image::gil::fit_longer_side, 1.0);

            EXPECT_EQ(photo.description().url(), wanted.url());
            EXPECT_EQ(photo.description().transform().rotate, turn.rotate);
            EXPECT_TRUE(photo.description().transform().correct_orientantion);
            EXPECT_EQ(photo.width(), reader.photo_width());
            EXPECT_EQ(photo.height(), reader.photo_height());
            ASSERT_TRUE(photo.video_data());
            // The bytes must be identical, not merely close, so turning the scaled picture has to
            // give exactly what scaling with the turn gives.
            EXPECT_TRUE(same_picture(*photo.video_data(), read));

            // A load after the turn, fitted by height this time.
            photo.impl()->load(120, 1, 0.0);
            reader.read_fitted(wanted, read, 120, corvane::image::gil::fit_height,
                               corvane::image::gil::fit_height, 0.0);
            EXPECT_EQ(photo.width(), reader.photo_width());
            EXPECT_EQ(photo.height(), reader.photo_height());
            EXPECT_TRUE(same_picture(*photo.video_data(), read));
        }
    }
}
