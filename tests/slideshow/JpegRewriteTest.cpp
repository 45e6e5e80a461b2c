/*
 * Checks a JPEG rewrite that strips metadata and writes a sequential file without changing a
 * pixel. Tests make photos with command-line tools, rewrite them onto themselves or to another
 * path, and decode both versions to compare them. When a rewrite fails, the destination must keep
 * its old bytes or stay absent. Counting the files in the folder shows whether a temporary file
 * was left behind.
 */
#include <corvane/image/jpeg_rewrite.h>

#include "JpegToolsTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

using corvane::image::JpegRewrite;
using namespace jpeg_tools_test;

namespace {

// gtest creates a new fixture for each test, so each one starts with its own folder and the file
// counts are not disturbed by other tests.
class JpegRewriteTest : public ::testing::Test {
protected:
    TempDir dir;
    JpegRewrite rewrite;

    // Counts the direct entries only, subfolders included as one each; a default-built iterator
    // marks the end.
    std::size_t files_in(const boost::filesystem::path& folder) const {
        return std::size_t(std::distance(boost::filesystem::directory_iterator(folder),
                                         boost::filesystem::directory_iterator()));
    }
};

}  // namespace

TEST_F(JpegRewriteTest, InPlaceRewriteDropsMetadataAndKeepsPixels) {
    struct Case {
        const char* name;
        std::string convert_args;
        bool tag_with_exiftool;
    };
    // Each photo gets a comment so that there is something to remove, even in the greyscale case
    // that has no EXIF.
    const Case cases[] = {
        {"baseline with EXIF and comment", "-quality 88 -set comment 'a comment'", true},
        {"progressive", "-quality 80 -interlace Plane -set comment 'progressive'", true},
        {"greyscale", "-colorspace Gray -set comment grey", false},
        {"4:4:4 sampling", "-sampling-factor 1x1 -quality 95 -set comment full", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_photo(dir, "photo.jpg", 200, 150, c.convert_args);
        if (c.tag_with_exiftool) {
            ASSERT_EQ(0,
                      run("exiftool -overwrite_original -Artist=Bob -XMP:Title=T -Make=M " + path));
        }
        const bytes_t before = read_bytes(path);
        // Confirms first that the comment (FE) and, where tagged, the APP1 segment (E1) are
        // present. Without this the later checks for their absence could pass on a photo that
        // never had them.
        ASSERT_TRUE(has_marker(before, 0xFE));
        ASSERT_EQ(c.tag_with_exiftool, has_marker(before, 0xE1));
        const decoded_image original = decode_jpeg(before);
        ASSERT_TRUE(original.ok);

        ASSERT_TRUE(rewrite.jpegRewrite(path, path));

        const bytes_t after = read_bytes(path);
        EXPECT_FALSE(has_marker(after, 0xE1));
        EXPECT_FALSE(has_marker(after, 0xFE));
        EXPECT_FALSE(has_marker(after, 0xC2)) << "written as a sequential JPEG";
        const decoded_image rewritten = decode_jpeg(after);
        ASSERT_TRUE(rewritten.ok);
        EXPECT_FALSE(rewritten.progressive);
        EXPECT_EQ(original.width, rewritten.width);
        EXPECT_EQ(original.height, rewritten.height);
        EXPECT_EQ(original.components, rewritten.components);
        // The pixels must match exactly, which decoding and compressing again would not ensure.
        // Going through EXPECT_TRUE keeps a mismatch from printing two whole pixel buffers.
        EXPECT_TRUE(original.pixels == rewritten.pixels) << "pixels changed";
        EXPECT_EQ(1u, files_in(dir.path())) << "no temporary file left behind";
        // Empties the folder so that the next case again expects exactly one file.
        boost::filesystem::remove(path);
    }
}

TEST_F(JpegRewriteTest, WritesIntoAFolderThatDoesNotExistYet) {
    const std::string source = make_photo(dir, "in.jpg", 64, 48);
    const std::string target = dir.file("new/folder/out.jpg");
    ASSERT_TRUE(rewrite.jpegRewrite(source, target));
    EXPECT_EQ(decode_jpeg(read_bytes(source)).pixels, decode_jpeg(read_bytes(target)).pixels);
}

TEST_F(JpegRewriteTest, DamagedButReadableSourceIsRewritten) {
    bytes_t jpeg = read_bytes(make_photo(dir, "cut.jpg", 128, 96));
    // Two thirds of the file keeps the headers and part of the pixel data, enough for a decoder to
    // produce a picture. Such a source is accepted, unlike the one cut inside its headers in the
    // next test.
    jpeg.resize(jpeg.size() * 2 / 3);
    const std::string path = dir.file("cut.jpg");
    write_bytes(path, jpeg);
    EXPECT_TRUE(rewrite.jpegRewrite(path, path));
    EXPECT_TRUE(decode_jpeg(read_bytes(path)).ok);
}

TEST_F(JpegRewriteTest, UnreadableSourcesFailWithoutTouchingTheDestination) {
    const std::string png = dir.file("picture.png");
    ASSERT_EQ(0, run("convert -size 32x32 xc:red " + png));
    const std::string text = dir.file("notes.txt");
    write_bytes(text, bytes_t{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    const std::string empty = dir.file("empty.jpg");
    write_bytes(empty, {});
    bytes_t cut_header = read_bytes(make_photo(dir, "header.jpg", 64, 48));
    // 20 bytes have room for the start marker and one short segment, but not for the frame header
    // that holds the picture size.
    cut_header.resize(20);
    const std::string header_only = dir.file("header.jpg");
    write_bytes(header_only, cut_header);

    const std::string sources[] = {dir.file("missing.jpg"), png, text, empty, header_only,
                                   dir.path().string()};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        // Two destinations are tried for each source. A rewriter that opened its output before
        // checking the source would leave an empty fresh.jpg or wipe the three bytes of
        // existing.jpg.
        const std::string fresh = dir.file("fresh.jpg");
        EXPECT_FALSE(rewrite.jpegRewrite(source, fresh));
        EXPECT_FALSE(boost::filesystem::exists(fresh));

        const std::string existing = dir.file("existing.jpg");
        write_bytes(existing, {1, 2, 3});
        EXPECT_FALSE(rewrite.jpegRewrite(source, existing));
        EXPECT_EQ((bytes_t{1, 2, 3}), read_bytes(existing));
    }
    // A source rewritten onto itself stays as it was too.
    EXPECT_FALSE(rewrite.jpegRewrite(text, text));
    EXPECT_EQ((bytes_t{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}), read_bytes(text));
}

TEST_F(JpegRewriteTest, FailedWriteLeavesThePhotoUnchanged) {
    const std::string path = make_photo(dir, "keep.jpg", 400, 300, "-quality 95");
    const bytes_t original = read_bytes(path);
    // The photo has to be larger than the limit set below, or the write could succeed and the test
    // would prove nothing.
    ASSERT_GT(original.size(), 8192u);

    // A file-size limit makes writes past 8 KiB fail, as a full disk would.
    rlimit old_limit{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
    // Only the soft limit is lowered. With the hard limit kept, the process may raise it again
    // afterwards without special rights.
    const rlimit small{8192, old_limit.rlim_max};
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write call returns an error instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const bool rewritten = rewrite.jpegRewrite(path, path);
    // Limit and handler are restored before the first expectation, so that neither test output nor
    // later tests run under the small limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(rewritten);
    EXPECT_EQ(original, read_bytes(path));
    EXPECT_EQ(1u, files_in(dir.path()));

    // A destination whose folder cannot be made (below a regular file).
    EXPECT_FALSE(rewrite.jpegRewrite(path, path + "/inside.jpg"));
    EXPECT_EQ(original, read_bytes(path));
}
