/*
 * Runs the path helpers against real files and directories, and the lexical ones on path text
 * alone. The fixture gives each of its tests a fresh temporary directory and deletes it
 * afterwards, so tests can create, move and block paths freely. The helpers that touch the disk
 * mostly answer failure with false; fs_is_inside throws when a path is missing. Several are called
 * with both wide strings and boost paths.
 */
#include "corvane/path_utils.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

namespace fs = boost::filesystem;
using namespace corvane;

// unique_path replaces each percent sign with a random hex digit, so runs at the same time get
// separate directories. The parent is a parameter because the cross-file-system test needs a
// directory outside the usual temporary location.
fs::path make_temp_dir(const fs::path& parent) {
    const fs::path dir = parent / fs::unique_path("corvane-paths-%%%%-%%%%");
    fs::create_directories(dir);
    return dir;
}

class PathUtils : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(fs::temp_directory_path()); }
    void TearDown() override {
        // With an error_code, remove_all reports a failed cleanup there and does not throw out of
        // TearDown.
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::wstring w(const std::string& name) const { return (dir / name).wstring(); }
    void touch(const std::string& name, const std::string& content = "x") const {
        // An output stream does not create missing directories, so the parents must come first.
        // The temporary stream closes at the end of its statement, so the content is written
        // before the test continues.
        fs::create_directories((dir / name).parent_path());
        std::ofstream((dir / name).string()) << content;
    }
    // A file that cannot be opened reads as "", so comparing the result with non-empty text also
    // proves that the file exists.
    static std::string read(const fs::path& p) {
        std::ifstream in(p.string());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
};

TEST_F(PathUtils, ExistenceAndTypeNeverThrow) {
    touch("file");
    EXPECT_TRUE(fs_exists(w("file")));
    EXPECT_TRUE(fs_exists(dir / "file"));
    EXPECT_FALSE(fs_exists(w("missing")));
    EXPECT_FALSE(fs_exists(dir / "file" / "below"));  // a file is no directory
    // A status that cannot be read at all (name too long) is false, too.
    EXPECT_FALSE(fs_exists(dir / std::string(5000, 'n')));
    EXPECT_TRUE(fs_is_directory(dir));
    EXPECT_FALSE(fs_is_directory(dir / "file"));
    EXPECT_FALSE(fs_is_directory(dir / std::string(5000, 'n')));
}

TEST_F(PathUtils, CreateAndRemove) {
    EXPECT_TRUE(fs_create_directories(w("a/b/c")));
    // Repeating the call succeeds because the directory is already there. A plain file at the
    // path, or in place of a parent, gives false.
    EXPECT_TRUE(fs_create_directories(w("a/b/c")));
    touch("f");
    EXPECT_FALSE(fs_create_directories(w("f")));
    EXPECT_FALSE(fs_create_directories(w("f/sub")));

    // A missing path counts as success, since nothing is left to remove. Removal is not recursive:
    // "a" still holds "b" and is refused, while the empty leaf "a/b/c" goes.
    EXPECT_TRUE(fs_remove(w("missing")));
    EXPECT_FALSE(fs_remove(w("a")));  // not empty
    EXPECT_TRUE(fs_remove(w("a/b/c")));
    EXPECT_FALSE(fs::exists(dir / "a/b/c"));
}

TEST_F(PathUtils, CreateParentDirectories) {
    touch("plain");
    corvane_test::LogCapture capture;
    EXPECT_TRUE(create_parent_directories(dir / "x/y"));
    EXPECT_TRUE(create_parent_directories(dir / "x/y"));
    // Finding a file where the directory should be returns false without logging. A log record
    // appears when creation itself fails, as it does below for a path under a plain file.
    EXPECT_FALSE(create_parent_directories(dir / "plain"));  // exists, not a directory
    EXPECT_TRUE(capture.records().empty());
    EXPECT_FALSE(create_parent_directories(dir / "plain/sub"));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The system's own error text follows the prefix and differs between platforms.
    EXPECT_EQ(records[0].message.rfind(
                  "Cannot create directories: " + (dir / "plain/sub").string() + ". Error: ", 0),
              0u)
        << records[0].message;
}

TEST_F(PathUtils, CopyTree) {
    touch("src/a.txt", "A");
    touch("src/sub/b.txt", "B");
    fs::create_directories(dir / "src/empty");
    // A link back up the tree is copied as a link, not followed.
    fs::create_directory_symlink("..", dir / "src/sub/up");

    EXPECT_TRUE(fs_copy_tree(w("src"), w("dst")));
    EXPECT_EQ(read(dir / "dst/a.txt"), "A");
    EXPECT_EQ(read(dir / "dst/sub/b.txt"), "B");
    EXPECT_TRUE(fs::is_directory(dir / "dst/empty"));
    EXPECT_TRUE(fs::is_symlink(dir / "dst/sub/up"));
    // The link text stays the relative "..", so the copied link leads to "dst" and not back to
    // "src".
    EXPECT_EQ(fs::read_symlink(dir / "dst/sub/up"), fs::path(".."));

    EXPECT_FALSE(fs_copy_tree(w("missing"), w("dst2")));
    EXPECT_FALSE(fs_copy_tree(w("src/a.txt"), w("dst3")));  // not a directory
}

// A file already present in the target makes the copy fail and is not overwritten. Nothing is
// asserted about a.txt and c.txt, because directory iteration has no fixed order and either may
// come before or after the clash.
TEST_F(PathUtils, CopyTreeOntoAnExistingFileFailsAndKeepsWhatWasCopied) {
    touch("src/a.txt", "new");
    touch("src/b.txt", "new");
    touch("src/c.txt", "new");
    touch("dst/b.txt", "old");
    EXPECT_FALSE(fs_copy_tree(dir / "src", dir / "dst"));
    EXPECT_EQ(read(dir / "dst/b.txt"), "old");
}

TEST_F(PathUtils, MoveRenamesWithinOneFileSystem) {
    touch("from/inner/f.txt", "F");
    EXPECT_TRUE(fs_move(w("from"), w("to")));
    EXPECT_FALSE(fs::exists(dir / "from"));
    EXPECT_EQ(read(dir / "to/inner/f.txt"), "F");
    EXPECT_FALSE(fs_move(w("missing"), w("elsewhere")));
}

// A rename cannot cross file systems, so the move has to copy the tree and then delete the source.
// Both a top-level file and a nested one are checked afterwards.
TEST_F(PathUtils, MoveAcrossFileSystemsCopiesThenRemoves) {
    const fs::path shm("/dev/shm");
    struct stat a {
    }, b{};
    // Equal device numbers mean both directories lie on one file system, where this case cannot be
    // produced. The test is then skipped, as it is when either path cannot be examined.
    if (::stat(shm.c_str(), &a) != 0 || ::stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const fs::path source = make_temp_dir(shm);
    std::ofstream((source / "clip.txt").string()) << "payload";
    fs::create_directories(source / "deeper");
    std::ofstream((source / "deeper/more.txt").string()) << "more";

    const fs::path target = dir / "moved";
    const bool moved = fs_move(source.wstring(), target.wstring());
    boost::system::error_code ec;
    // Must be recorded before the cleanup on the next line, which deletes the source whatever the
    // move did. The source lies outside the fixture's directory, so TearDown would not remove it.
    const bool source_left = fs::exists(source);
    fs::remove_all(source, ec);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(source_left);
    EXPECT_EQ(read(target / "clip.txt"), "payload");
    EXPECT_EQ(read(target / "deeper/more.txt"), "more");
}

TEST_F(PathUtils, IsInside) {
    fs::create_directories(dir / "a/b");
    // "ab" shares its first letters with "a" but is a sibling, which catches a plain string-prefix
    // comparison. "x..y" contains two dots without being a step to the parent.
    fs::create_directories(dir / "ab");
    fs::create_directories(dir / "a/x..y");
    fs::create_directory_symlink(dir / "a/b", dir / "link");
    // A directory counts as inside itself here, unlike with fs_is_below.
    EXPECT_TRUE(fs_is_inside(w("a"), w("a")));
    EXPECT_TRUE(fs_is_inside(w("a"), w("a/b")));
    EXPECT_FALSE(fs_is_inside(w("a"), w("ab")));
    EXPECT_TRUE(fs_is_inside(w("a"), w("a/x..y")));
    EXPECT_FALSE(fs_is_inside(w("a/b"), w("a")));
    EXPECT_TRUE(fs_is_inside(w("a"), w("link")));  // resolved
    EXPECT_THROW(fs_is_inside(w("a"), w("missing")), fs::filesystem_error);
}

// Compares path text, so none of these paths need to exist. The directory itself is not below
// itself, even when written as "/a/.", and dot-dot steps are worked out first: "/a/b/../../c"
// means "/c", which is outside "/a".
TEST(PathUtilsLexical, IsBelow) {
    struct Case {
        const wchar_t* directory;
        const wchar_t* path;
        bool expected;
    };
    const Case cases[] = {
        {L"/a", L"/a", false},     {L"/a/", L"/a", false},          {L"/a", L"/a/.", false},
        {L"/a/", L"/a/b", true},   {L"/a", L"/a/b/c", true},        {L"/a", L"/ab", false},
        {L"/a", L"/a/x..y", true}, {L"/a", L"/a/b/../../c", false}, {L"/a/b", L"/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs_is_below(c.directory, c.path), c.expected)
            << fs::path(c.directory) << " " << fs::path(c.path);
    }
}

TEST(PathUtilsLexical, RelativePaths) {
    // The first argument is the base: from "/a/b" one step up reaches "/a", then "c/d" follows. A
    // trailing slash on the base makes no difference, and equal paths give an empty path, not ".".
    EXPECT_EQ(make_relative("/a/b", "/a/c/d"), fs::path("../c/d"));
    EXPECT_EQ(make_relative("/a/b/", "/a/b/c"), fs::path("c"));
    EXPECT_EQ(make_relative("/a", "/a"), fs::path());
    EXPECT_EQ(fs_relative_path(std::wstring(L"/store"), std::wstring(L"/store/p/1.jpg")),
              L"p/1.jpg");
    EXPECT_EQ(fs_relative_path(fs::path("/store/x"), fs::path("/store/p")), fs::path("../p"));
    // The first argument names a file, and the result is relative to the directory holding it,
    // here "/store".
    EXPECT_EQ(fs_relative_to_parent(L"/store/db.sqlite", L"/store/p/1.jpg"), L"p/1.jpg");

    // Extends the path in place, one element per iterator step.
    fs::path p("/base");
    const fs::path tail("x/y/z");
    append_path_elements(p, tail.begin(), tail.end());
    EXPECT_EQ(p, fs::path("/base/x/y/z"));
}

TEST_F(PathUtils, CanCreateFileLeavesExistingFilesAlone) {
    touch("existing.txt", "keep me");
    // Asking about an existing file must not truncate it, so the content is read back afterwards.
    EXPECT_TRUE(can_create_file(dir / "existing.txt"));
    EXPECT_EQ(read(dir / "existing.txt"), "keep me");

    // Missing parent directories do not prevent a yes, and no file remains at the probed path.
    EXPECT_TRUE(can_create_file(dir / "new/dir/probe.txt"));
    EXPECT_FALSE(fs::exists(dir / "new/dir/probe.txt"));

    EXPECT_FALSE(can_create_file(dir));  // a directory
    touch("plain");
    EXPECT_FALSE(can_create_file(dir / "plain/below.txt"));
}

}  // namespace
