// Photos whose header declares far more pixels than the file could hold are
// refused before anything is allocated for them; large real photos still
// open.
#include "corvane/image/read_photo.h"

#include "../support/BoundedRun.h"
#include "../support/ScratchFolder.h"
#include "JpegToolsTestSupport.h"

#include "corvane/errors.h"
#include "corvane/image/jpeg_reader.h"
#include "corvane/image/photo_desc.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/common_slide.h"
#include "corvane/slideshow2/photo_manager.h"
#include "corvane/slideshow2/slideshow_context.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace bg = boost::gil;
using corvane::image::photo_desc;
using corvane::image::gil::jpeg_reader;
using corvane::image::gil::read_photo;
using corvane_test::address_space_cap;
using jpeg_tools_test::read_bytes;
using jpeg_tools_test::write_bytes;
using slideshow_test::desc_of;

namespace {

// Room the refused reads may take; the unchecked reads ask for gigabytes.
constexpr unsigned long long kMemoryRoom = 100ull << 20;

// Sets the frame header's height and width (the first SOF marker) in place.
bool declare_size(std::vector<unsigned char>& jpeg, unsigned width, unsigned height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF) continue;
        const unsigned char m = jpeg[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return true;
        }
    }
    return false;
}

class HostilePhoto : public ::testing::Test {
protected:
    // A tiny photo in the two JPEG forms, each made to declare 65000 x 65000.
    static void SetUpTestSuite() {
        dir_ = new corvane_test::ScratchFolder("corvane-hostile-photo");
        for (const char* form : {"baseline", "progressive"}) {
            const std::string small = dir_->file(std::string(form) + "-small.jpg");
            const std::string command =
                std::string("convert -size 64x48 gradient:red-blue ") +
                (form == std::string("progressive") ? "-interlace JPEG " : "") + "'" + small +
                "' >/dev/null 2>&1";
            ASSERT_EQ(0, std::system(command.c_str())) << command;
            std::vector<unsigned char> bytes = read_bytes(small);
            ASSERT_TRUE(declare_size(bytes, 65000, 65000));
            write_bytes(dir_->file(std::string(form) + ".jpg"), bytes);
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static std::vector<std::string> hostile_files() {
        return {dir_->file("baseline.jpg"), dir_->file("progressive.jpg")};
    }

    static corvane_test::ScratchFolder* dir_;
};

corvane_test::ScratchFolder* HostilePhoto::dir_ = nullptr;

// What a read throws; "" when it throws nothing or something outside the
// library's error family.
std::string failure_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const corvane::errors::vq_error& e) {
        return e.what();
    }
    return "";
}

TEST_F(HostilePhoto, DeclaredSizeIsReportedButNotDecoded) {
    for (const std::string& path : hostile_files()) {
        SCOPED_TRACE(path);
        read_photo reader;
        reader.open(desc_of(path));
        EXPECT_EQ(65000u, reader.photo_width());
        EXPECT_EQ(65000u, reader.photo_height());
    }
}

// Full and scaled reads, from the file and from memory, and the reader
// itself: each fails at once with an error, within the memory room.
TEST_F(HostilePhoto, OversizedPhotoFailsWithinMemoryRoom) {
    for (const std::string& path : hostile_files()) {
        SCOPED_TRACE(path);
        const std::vector<unsigned char> bytes = read_bytes(path);
        photo_desc in_memory;
        in_memory.set_data(
            boost::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));

        const struct {
            const char* name;
            std::function<void()> read;
            const char* names;
        } reads[] = {
            {"full read",
             [&] {
                 read_photo r;
                 r.open(desc_of(path));
                 bg::rgb8_image_t out;
                 r.read(out);
             },
             path.c_str()},
            {"thumbnail read",
             [&] {
                 read_photo r;
                 r.open(desc_of(path));
                 bg::rgb8_image_t out;
                 r.read_scaled(out, 180, corvane::image::gil::fit_longer_side, 1.0);
             },
             path.c_str()},
            {"frame-height read from memory",
             [&] {
                 read_photo r;
                 r.open(in_memory);
                 bg::rgb8_image_t out;
                 r.read_scaled(out, 1080, corvane::image::gil::fit_height, 0);
             },
             "in memory"},
            {"reader at 1/8",
             [&] {
                 jpeg_reader r(bytes.data(), bytes.size());
                 r.set_scale(1, 8);
                 bg::rgb8_image_t out;
                 r.apply(out, -1);
             },
             "too large"},
        };
        for (const auto& c : reads) {
            SCOPED_TRACE(c.name);
            std::string error;
            {
                address_space_cap cap(kMemoryRoom);
                error = failure_of(c.read);
            }
            EXPECT_NE(std::string::npos, error.find(c.names)) << error;
        }
    }
}

TEST_F(HostilePhoto, SlideReportsFailedOpen) {
    namespace ss = corvane::media::slideshow2;
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("hardware-concurrency", "1");
    auto context = boost::make_shared<ss::slideshow_context>();
    context->photo_loader = ss::photo_manager::create(settings);
    ss::common_slide slide(context);

    for (const std::string& path : hostile_files()) {
        SCOPED_TRACE(path);
        std::promise<ss::slide::OpenResult> result;
        std::future<ss::slide::OpenResult> reported = result.get_future();
        {
            address_space_cap cap(kMemoryRoom);
            slide.open_photo(
                path, corvane::media_settings_ptr(),
                [&result](ss::slide::OpenResult r) { result.set_value(r); }, "");
            ASSERT_EQ(std::future_status::ready,
                      reported.wait_for(corvane_test::kRequestWaitBound));
        }
        EXPECT_EQ(ss::slide::failed, reported.get());
    }
}

// Writes a plain-coloured `width` x `height` JPEG (4:2:0) with libjpeg.
void write_plain_jpeg(const std::string& path, unsigned width, unsigned height, bool progressive) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    // Progressive in the fewest scans: the DC of all three components, then
    // the AC of each.
    jpeg_scan_info scans[4] = {};
    if (progressive) {
        scans[0].comps_in_scan = 3;
        for (int i = 0; i < 3; ++i) {
            scans[0].component_index[i] = i;
            scans[i + 1].comps_in_scan = 1;
            scans[i + 1].component_index[0] = i;
            scans[i + 1].Ss = 1;
            scans[i + 1].Se = 63;
        }
        c.scan_info = scans;
        c.num_scans = 4;
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    for (std::size_t x = 0; x < width; ++x) {
        row[3 * x] = 0x33;
        row[3 * x + 1] = 0x66;
        row[3 * x + 2] = 0x99;
    }
    JSAMPROW rows[1] = {row.data()};
    while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
}

// Real photos still read: a 200-megapixel panorama, and a progressive
// photo whose coefficients (which libjpeg holds while it decodes) take more
// than the room the refused photos were given.
TEST_F(HostilePhoto, LargePhotosStillRead) {
    const struct {
        unsigned width, height;
        bool progressive;
    } photos[] = {{40000, 5000, false}, {10000, 5000, true}};
    for (const auto& p : photos) {
        SCOPED_TRACE(p.width);
        const std::string path = dir_->file("large.jpg");
        write_plain_jpeg(path, p.width, p.height, p.progressive);
        read_photo reader;
        reader.open(desc_of(path));
        bg::rgb8_image_t out;
        reader.read_scaled(out, 400, corvane::image::gil::fit_longer_side, 0);
        EXPECT_EQ(400, out.width());
        EXPECT_EQ(static_cast<std::ptrdiff_t>(400 * p.height / p.width), out.height());
        EXPECT_NEAR(0x66, bg::const_view(out)(200, 25)[1], 3);
    }
}

}  // namespace
