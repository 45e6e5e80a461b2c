/*
 * Tests opening, reading and writing files through a shared handle that closes its stream when
 * released. An open can end in three ways that the tests keep apart: a handle with a stream, a
 * handle without one, and an empty handle when the parent folder could not be made. Buffers are
 * written and read back through the handle's raw stream, and failures are checked by return value
 * and by captured log records. Each test works in its own temporary folder.
 */
#include "corvane/file_utils.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace corvane;

class FileUtils : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / fs::unique_path("corvane-files-%%%%-%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override {
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string in_dir(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(FileUtils, OpenForWritingCreatesTheDirectoryChain) {
    const std::string path = in_dir("a/b/c/file.bin");
    FILEPtr file = vq_fopen(path, "wb");
    ASSERT_TRUE(file);
    ASSERT_NE(file.get(), nullptr);
    EXPECT_TRUE(write_file({1, 2, 3}, file.get()));
    // Releasing the handle closes the stream and flushes its buffer; measured earlier, the file
    // could still show fewer than three bytes.
    file.reset();
    EXPECT_EQ(fs::file_size(path), 3u);
}

// A program started later never holds the file: every mode opens it
// close-on-exec.
TEST_F(FileUtils, EveryModeOpensCloseOnExec) {
    // The order matters: wb comes first and creates the file that rb and r+b need. The last mode
    // already carries the e flag, so adding it must not break a mode that has it.
    for (const char* mode : {"wb", "rb", "ab", "r+b", "a", "wbe"}) {
        FILEPtr file = vq_fopen(in_dir("kept.bin"), mode);
        ASSERT_TRUE(file && file.get()) << mode;
        // fcntl gives -1 on failure, which has the close-on-exec bit set too, so the sign is
        // tested before the bit.
        const int flags = fcntl(fileno(file.get()), F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << mode;
    }
    const std::string created = in_dir("created.bin");
    FILEPtr exclusive = vq_fopen(created, "wx");
    ASSERT_TRUE(exclusive && exclusive.get());
    EXPECT_TRUE(fcntl(fileno(exclusive.get()), F_GETFD) & FD_CLOEXEC);
    // The first exclusive open created the file, so the second one fails and its handle holds no
    // stream.
    EXPECT_FALSE(vq_fopen(created, "wx").get()) << "exclusive creation still refuses";
}

TEST_F(FileUtils, WideFormsOpenTheSameFile) {
    const std::wstring path = (dir / "wide.txt").wstring();
    {
        // The inner scope closes the file before it is opened again for reading.
        FILEPtr file = vq_fopen(path, L"wb");
        ASSERT_TRUE(file && file.get());
        EXPECT_TRUE(write_file({'h', 'i'}, file.get()));
    }
    FILEPtr file = vq_fopen(path, std::string("rb"));
    ASSERT_TRUE(file && file.get());
    EXPECT_EQ(read_file(file.get()), (std::vector<unsigned char>{'h', 'i'}));
}

TEST_F(FileUtils, DirectoryThatCannotBeMadeGivesAnEmptyHandle) {
    // A regular file stands where a folder is needed, so the directory chain cannot be created.
    std::ofstream(in_dir("plain")) << "x";
    corvane_test::LogCapture capture;
    const FILEPtr file = vq_fopen(in_dir("plain/sub/file"), "wb");
    // A use count of 0 means no control block at all, which a null get() alone would not tell from
    // a failed fopen.
    EXPECT_EQ(file.use_count(), 0);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message.rfind("Cannot create directories: ", 0), 0u);
}

TEST_F(FileUtils, MissingFileForReadingGivesAHandleWithoutStream) {
    // The handle has a control block (unlike the empty handle above) but no
    // stream; releasing it must not call fclose.
    FILEPtr file = vq_fopen(in_dir("missing.bin"), "rb");
    EXPECT_GT(file.use_count(), 0);
    EXPECT_EQ(file.get(), nullptr);
    file.reset();
}

TEST_F(FileUtils, ReadsAWholeFileInChunks) {
    std::vector<unsigned char> bytes(40000);
    // The values run through a cycle of 256, for example index 37 gives 259, stored as 3. Lost or
    // misplaced data is therefore likely to show in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    {
        FILEPtr out = vq_fopen(in_dir("big.bin"), "wb");
        ASSERT_TRUE(write_file(bytes, out.get()));
    }
    FILEPtr in = vq_fopen(in_dir("big.bin"), "rb");
    EXPECT_EQ(read_file(in.get()), bytes);
    EXPECT_TRUE(read_file(nullptr).empty());
}

TEST_F(FileUtils, EmptyBufferWritesAnEmptyFile) {
    {
        FILEPtr out = vq_fopen(in_dir("empty.bin"), "wb");
        // Writing nothing counts as success, although the number of bytes written is zero, while a
        // null stream fails below.
        EXPECT_TRUE(write_file({}, out.get()));
    }
    EXPECT_TRUE(fs::exists(in_dir("empty.bin")));
    EXPECT_EQ(fs::file_size(in_dir("empty.bin")), 0u);
    EXPECT_FALSE(write_file({1, 2, 3}, nullptr));
}

TEST_F(FileUtils, WriteToAReadOnlyStreamFails) {
    std::ofstream(in_dir("ro.bin")) << "x";
    FILEPtr in = vq_fopen(in_dir("ro.bin"), "rb");
    EXPECT_FALSE(write_file({1}, in.get()));
}

TEST_F(FileUtils, ReadErrorStopsAndIsReported) {
    // fopen of a directory succeeds, but every read fails without ever
    // reaching the end of the stream.
    FILEPtr file = vq_fopen(dir.string(), "rb");
    ASSERT_TRUE(file && file.get());
    // Capturing starts after the open, so the single record expected comes from the read.
    corvane_test::LogCapture capture;
    EXPECT_TRUE(read_file(file.get()).empty());
    // The stream's error flag shows that reading ended on a failure and not at the end of the
    // file.
    EXPECT_NE(std::ferror(file.get()), 0);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
}

}  // namespace
