/*
 * Tests how file names are cleaned, shortened, given extensions and made unique. The plain text
 * cases need no disk, while the fixture gives each of its tests a fresh temporary folder, where
 * creating a file is what makes a name taken. Several tests share one pattern for random names,
 * since a base that cleans to nothing is replaced by such a name instead of being left empty.
 */
#include "corvane/file_names.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace corvane;

// Four groups of four hex digits with three dashes make 19 characters, the length the substr calls
// below rely on.
const boost::regex random_name("[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}");

class FileNames : public testing::Test {
protected:
    void SetUp() override {
        // The random part keeps test runs apart, so files left or made by one run cannot change
        // the numbering seen by another.
        dir = fs::temp_directory_path() / fs::unique_path("corvane-names-%%%%-%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The error_code form reports a failed removal without throwing out of the teardown.
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The temporary stream is destroyed at the end of the statement, so the file exists and is
    // closed when this returns.
    void touch(const fs::path& p) const { std::ofstream(p.string()) << ""; }

    fs::path dir;
};

TEST(FileNamesText, Sanitize) {
    struct Case {
        std::wstring name;
        std::wstring expected;
    };
    // Runs of spaces inside a name are kept: the space and the opening quote in the last row
    // become two spaces, while the closing quote becomes a trailing space and is trimmed. A lone
    // star cleans to nothing, but two question marks come back unchanged.
    const std::vector<Case> cases = {
        {L"a:b?c", L"abc"},
        {L"a/b\\c", L"a b c"},
        {L"a<>|b", L"a b"},
        {L"  name  ", L"name"},
        {L"??", L"??"},
        {L"*", L""},
        {L"two\nwords", L"two words"},
        {L"tab\there\r", L"tab here"},
        {L"caf\u00e9 \"quoted\"", L"caf\u00e9  quoted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitize_file_name(c.name), c.expected) << fs::path(c.name);
    }
    EXPECT_EQ(sanitize_file_name(std::string("caf\xC3\xA9:x")), "caf\xC3\xA9x");
    EXPECT_EQ(sanitize_file_name(fs::path("a|b")), fs::path("a b"));
}

TEST(FileNamesText, ExtensionsAndShortening) {
    EXPECT_EQ(dotted_extension(L"mp4"), L".mp4");
    EXPECT_EQ(dotted_extension(L".mp4"), L".mp4");
    EXPECT_EQ(dotted_extension(L""), L"");

    // The tilde takes a place of its own: shortening six characters by 2 leaves four, three
    // letters and the tilde. A name too short for the cut, or a count of zero or less, leaves the
    // text as it was.
    EXPECT_EQ(shorten_file_name(L"abcdef", 2), L"abc~");
    EXPECT_EQ(shorten_file_name(L"abc", 1), L"a~");
    EXPECT_EQ(shorten_file_name(L"ab", 1), L"ab");
    EXPECT_EQ(shorten_file_name(L"abc", 0), L"abc");
    EXPECT_EQ(shorten_file_name(L"abc", -3), L"abc");
    EXPECT_EQ(shorten_file_name(L"", 2), L"");
    // The largest count checks that a huge cut is refused too, and that the length arithmetic
    // copes with it.
    EXPECT_EQ(shorten_file_name(L"abc", INT32_MAX), L"abc");

    EXPECT_EQ(max_path_length(), 2147483647);
    EXPECT_EQ(append_extension(fs::path("/d/clip"), fs::path("mp4")), fs::path("/d/clip.mp4"));
    EXPECT_EQ(append_extension(fs::path("/d/clip"), fs::path("")), fs::path("/d/clip"));
}

TEST(FileNamesText, RandomNames) {
    for (const fs::path& ext : {fs::path(".part"), fs::path("part")}) {
        const std::string name = corvane::unique_path(ext).string();
        // 19 random characters plus the five of .part make 24; the extension gives the same result
        // with or without its dot.
        EXPECT_EQ(name.size(), 24u) << name;
        EXPECT_TRUE(boost::regex_match(name.substr(0, 19), random_name)) << name;
        EXPECT_EQ(name.substr(19), ".part");
    }
    EXPECT_NE(corvane::unique_path(fs::path()), corvane::unique_path(fs::path()));
}

TEST_F(FileNames, UniquePathNumbersTakenNames) {
    const fs::path first = unique_file_path(dir, std::wstring(L"clip"), std::wstring(L"mp4"));
    EXPECT_EQ(first, dir / "clip.mp4");
    // Creating the file takes the name, so the next call has to move on. Numbering starts at 2,
    // because the plain name counts as the first.
    touch(first);
    const fs::path second = unique_file_path(dir, std::string("clip"), std::string(".mp4"));
    EXPECT_EQ(second, dir / "clip (2).mp4");
    touch(second);
    EXPECT_EQ(unique_file_path(dir, std::wstring(L"clip"), std::wstring(L"mp4")),
              dir / "clip (3).mp4");
}

TEST_F(FileNames, UniquePathCleansTheBase) {
    EXPECT_EQ(unique_file_path(dir, std::wstring(L"a:b"), std::wstring(L"mp4")), dir / "ab.mp4");
    touch(dir / "ab.mp4");
    EXPECT_EQ(unique_file_path(dir, std::wstring(L"a:b"), std::wstring(L"mp4")),
              dir / "ab (2).mp4");
}

TEST_F(FileNames, UniquePathGivesUpAfterTheLastNumber) {
    touch(dir / "c.mp4");
    // Together with the plain name this fills the numbers 2 to 9999, so no candidate is left and
    // the result is an empty path, which callers must check for.
    for (int i = 2; i <= 9999; ++i) touch(dir / ("c (" + std::to_string(i) + ").mp4"));
    EXPECT_EQ(unique_file_path(dir, std::wstring(L"c"), std::wstring(L"mp4")), fs::path());
}

TEST_F(FileNames, EmptyOrUncleanableBaseStaysInsideTheFolder) {
    // These bases are empty after cleaning; in the last one the slash turns into a space and
    // everything is trimmed. Joined as they are, they could name the folder itself or a hidden
    // .mp4 file.
    for (const std::wstring& base : {std::wstring(), std::wstring(L"*"), std::wstring(L" / ")}) {
        const fs::path p = unique_file_path(dir, base, std::wstring(L"mp4"));
        EXPECT_EQ(p.parent_path(), dir) << p;
        EXPECT_EQ(p.extension(), fs::path(".mp4"));
        EXPECT_TRUE(boost::regex_match(p.stem().string(), random_name)) << p;
    }
}

TEST_F(FileNames, RelativeDirectoryIsMadeAbsolute) {
    const fs::path p =
        unique_file_path(fs::path("some/where"), std::wstring(L"x"), std::wstring(L"mp4"));
    EXPECT_TRUE(p.is_absolute());
    EXPECT_EQ(p, fs::current_path() / "some/where/x.mp4");
}

TEST_F(FileNames, TempPartFileName) {
    const fs::path p = temp_part_file_name(dir / "movie.mp4");
    EXPECT_EQ(p.parent_path(), dir);
    const std::string name = p.filename().string();
    // The prefix movie.mp4. has 10 characters and the random name with .part has 24, so 34 in
    // total.
    ASSERT_EQ(name.size(), std::string("movie.mp4.").size() + 24) << name;
    EXPECT_EQ(name.substr(0, 10), "movie.mp4.");
    EXPECT_TRUE(boost::regex_match(name.substr(10, 19), random_name)) << name;
    EXPECT_EQ(p.extension(), fs::path(".part"));

    // A star cleans to nothing, yet the result must still be a file inside the same folder.
    const fs::path unclean = temp_part_file_name(dir / "*");
    EXPECT_EQ(unclean.parent_path(), dir) << unclean;
    EXPECT_EQ(unclean.extension(), fs::path(".part"));
}

}  // namespace
