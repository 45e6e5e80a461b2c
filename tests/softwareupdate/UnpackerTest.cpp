#include "softwareupdate/lzmacxx/lzmacxx.h"
#include "softwareupdate/minizipcxx/minizipcxx.h"

#include "TestArchives.h"
#include "support/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using softwareupdate_test::ArchiveEntry;
using softwareupdate_test::readFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Both delegate interfaces have the same operations, so one recorder serves
// both unpackers.
class Recorder : public corvane::lzmacxx::DecodeDelegate,
                 public corvane::minizipcxx::UnzipDelegate {
public:
    void progress(double percent) override {
        percents.push_back(percent);
        if (afterEntry) afterEntry(static_cast<int>(percents.size()));
    }
    bool isCancelled() override {
        return cancelAfter > 0 && static_cast<int>(percents.size()) >= cancelAfter;
    }
    void error(const std::string& message) override { errors.push_back(message); }

    std::vector<double> percents;
    std::vector<std::string> errors;
    // Answers "stop" once this many progress reports came; 0: never.
    int cancelAfter = 0;
    // Another writer's turn, given the number of entries done.
    std::function<void(int)> afterEntry;
};

struct Format {
    const char* name;
    bool isZip;
    void (*write)(const std::string&, const std::vector<ArchiveEntry>&, bool);
    int (*unpack)(Recorder&, const std::string&, const std::string&,
                  const corvane::package::Limits&);
    int cancelled;
    int archiveError;
    // Progress of four entries.
    std::vector<double> fourEntries;

    // Names the row in test lists; a friend, so no overloads of batched files meet.
    friend void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }
};

int extract7z(Recorder& r, const std::string& a, const std::string& d,
              const corvane::package::Limits& limits) {
    return corvane::lzmacxx::extract(r, a, d, limits);
}
int unzipZip(Recorder& r, const std::string& a, const std::string& d,
             const corvane::package::Limits& limits) {
    return corvane::minizipcxx::unzip(r, a, d, limits);
}

const Format sevenZip{
    "7z", false, softwareupdate_test::write7z, extract7z, 1, 2, {25, 50, 75, 100}};
const Format zip{"zip", true, softwareupdate_test::writeZip, unzipZip, 5, 2, {0, 25, 50, 75, 100}};

class Unpacker : public ::testing::TestWithParam<Format> {
protected:
    static constexpr const char* smallDiskVariable = "UNPACKER_TEST_SMALL_DISK";

    Unpacker() : scratch_("unpacker") {
        fs::create_directories(destination());
        fs::create_directories(sentinel());
    }

    std::string archive() const { return scratch_.file(std::string("package.") + GetParam().name); }
    std::string destination() const { return scratch_.file("out"); }
    // A folder beside the destination that no entry may reach.
    std::string sentinel() const { return scratch_.file("sentinel"); }
    std::string output(const std::string& name) const { return destination() + "/" + name; }

    void make(const std::vector<ArchiveEntry>& entries, bool stored = false) {
        GetParam().write(archive(), entries, stored);
    }
    int unpack(const corvane::package::Limits& limits = {}) {
        return GetParam().unpack(recorder, archive(), destination(), limits);
    }

    // The free space of a shared disk moves as other processes write and
    // remove files. A test that needs it runs itself again as a process of
    // its own, in a mount namespace of its own, with a tmpfs of `size` over
    // a scratch folder; there, smallDisk() names that folder.
    void runOnSmallDisk(const std::string& size) {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, or a user namespace, to mount a tmpfs";
        corvane_test::ScratchFolder scratch("small-disk");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        softwareupdate_test::runCommand(
            std::string(smallDiskVariable) + "=" +
            softwareupdate_test::quoted(scratch.folder().string()) +
            " unshare --mount -- /bin/sh -c 'mount -t tmpfs -o size=" + size +
            " tmpfs \"$0\" && exec \"$@\"' " +
            softwareupdate_test::quoted(scratch.folder().string()) + " " +
            softwareupdate_test::quoted(self) + " " +
            softwareupdate_test::quoted(std::string("--gtest_filter=") + test->test_suite_name() +
                                        "." + test->name()));
    }
    static const char* smallDisk() { return std::getenv(smallDiskVariable); }

    Recorder recorder;

private:
    corvane_test::ScratchFolder scratch_;
};

unsigned permissions(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

const std::vector<ArchiveEntry> fourFiles = {
    {"one.txt", "first"}, {"two.txt", "second"}, {"three.txt", "third"}, {"four.txt", "fourth"}};

TEST_P(Unpacker, ReportsTheShareOfEntriesDone) {
    make(fourFiles);
    ASSERT_EQ(unpack(), 0);
    EXPECT_THAT(recorder.percents, ElementsAreArray(GetParam().fourEntries));
    EXPECT_THAT(recorder.errors, IsEmpty());
    EXPECT_EQ(readFile(output("one.txt")), "first");
    EXPECT_EQ(readFile(output("four.txt")), "fourth");
}

TEST_P(Unpacker, AnEmptyArchiveUnpacksNothing) {
    make({});
    EXPECT_EQ(unpack(), 0);
    EXPECT_THAT(recorder.percents, IsEmpty());
    EXPECT_THAT(recorder.errors, IsEmpty());
    EXPECT_TRUE(fs::is_empty(destination()));
}

TEST_P(Unpacker, StopsAfterTheEntryDuringWhichItWasCancelled) {
    for (const int entries : {1, 4}) {
        SCOPED_TRACE(entries);
        fs::remove_all(destination());
        recorder = Recorder();
        recorder.cancelAfter = entries;
        make(fourFiles);
        EXPECT_EQ(unpack(), GetParam().cancelled);
        EXPECT_THAT(recorder.errors, IsEmpty());
        EXPECT_EQ(fs::exists(output("one.txt")), true);
        EXPECT_EQ(fs::exists(output("two.txt")), entries > 1);
        EXPECT_EQ(fs::exists(output("four.txt")), entries == 4);
    }
}

TEST_P(Unpacker, MakesFoldersAndParentsOverwritesAndSetsModes) {
    softwareupdate_test::writeFile(output("old.txt"), "older and longer content");
    make({{"docs/", "", ArchiveEntry::Folder, 0755},
          {"deep/er/file.txt", "deep"},
          {"old.txt", "new"},
          {"run.sh", "#!/bin/sh\n", ArchiveEntry::File, 0755},
          {"private", "secret", ArchiveEntry::File, 0600},
          {"plain.txt", "no mode", ArchiveEntry::File, -1},
          {"shared.txt", "rw for all", ArchiveEntry::File, 0666},
          {"setuid", "no set-id", ArchiveEntry::File, 04755},
          {u8"gr\u00fc\u00dfe.txt", "umlaut"}});
    ASSERT_EQ(unpack(), 0) << ::testing::PrintToString(recorder.errors);
    EXPECT_TRUE(fs::is_directory(output("docs")));
    EXPECT_EQ(readFile(output("deep/er/file.txt")), "deep");
    EXPECT_EQ(readFile(output("old.txt")), "new");
    EXPECT_EQ(permissions(output("run.sh")), 0755u);
    EXPECT_EQ(permissions(output("private")), 0600u);
    EXPECT_EQ(permissions(output("plain.txt")), 0664u);
    // 7z: what the reader reports for entries that store no mode.
    EXPECT_EQ(permissions(output("shared.txt")), GetParam().isZip ? 0666u : 0664u);
    EXPECT_EQ(permissions(output("setuid")), 0755u);
    EXPECT_EQ(readFile(output(u8"gr\u00fc\u00dfe.txt")), "umlaut");
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_P(Unpacker, AFileInThePlaceOfAFolderFails) {
    make({{"a", "a file"}, {"a/b.txt", "below"}});
    EXPECT_EQ(unpack(), 3);
    ASSERT_EQ(recorder.errors.size(), 1u);
    if (GetParam().isZip) {
        EXPECT_THAT(recorder.errors[0], ::testing::StartsWith("can't create directory '" +
                                                              output("a") + "', error: generic:"));
    }
    EXPECT_EQ(readFile(output("a")), "a file");
}

TEST_P(Unpacker, ABrokenChecksumFailsTheEntry) {
    make({{"good.txt", "intact"}, {"bad.txt", "CHECKSUMMED-PAYLOAD"}}, true);
    softwareupdate_test::flipBytes(archive(), "PAYLOAD");
    EXPECT_EQ(unpack(), GetParam().archiveError);
    EXPECT_THAT(recorder.errors,
                ElementsAre(GetParam().isZip ? "error -105 with zipfile in unzCloseCurrentFile"
                                             : "Error -1 while extracting in SzArEx_Extract"));
    EXPECT_EQ(readFile(output("good.txt")), "intact");
}

TEST_P(Unpacker, UnreadableArchivesFail) {
    const struct {
        const char* what;
        void (*spoil)(const std::string& path);
        // The 7z unpacker's text; the ZIP unpacker sends none.
        const char* sevenZipError;
    } rows[] = {
        {"missing", [](const std::string& p) { fs::remove(p); }, "InFile_Open"},
        {"not an archive",
         [](const std::string& p) { softwareupdate_test::writeFile(p, std::string(4096, 'x')); },
         "InFile_Open"},
        {"truncated",
         [](const std::string& p) {
             const std::string bytes = readFile(p);
             softwareupdate_test::writeFile(p, bytes.substr(0, bytes.size() / 2));
         },
         "SzArEx_Open"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        recorder = Recorder();
        make(fourFiles);
        row.spoil(archive());
        if (GetParam().isZip) {
            EXPECT_EQ(unpack(), 4);
            EXPECT_THAT(recorder.errors, IsEmpty());
        } else {
            EXPECT_EQ(unpack(), 2);
            EXPECT_THAT(recorder.errors, ElementsAre(::testing::HasSubstr(row.sevenZipError)));
        }
        EXPECT_TRUE(fs::is_empty(destination()));
    }
}

TEST_P(Unpacker, NoEntryLandsOutsideTheDestination) {
    const std::string outside = sentinel() + "/x";
    const struct {
        const char* name;
        int code;
    } rows[] = {
        {"../sentinel/escaped", 3},
        {"a/../../sentinel/escaped", 3},
        {"..", 3},
        // A leading separator is dropped: this lands below the destination.
        {"/abs.txt", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        recorder = Recorder();
        make({{"ok.txt", "fine"}, {row.name, "evil"}});
        EXPECT_EQ(unpack(), row.code);
        EXPECT_EQ(recorder.errors.size(), row.code == 0 ? 0u : 1u);
        EXPECT_TRUE(fs::is_empty(sentinel()));
        // A refused package leaves nothing of its own.
        EXPECT_EQ(fs::exists(output("ok.txt")), row.code == 0);
    }
    EXPECT_EQ(readFile(output("abs.txt")), "evil");
    // An absolute name that names the sentinel lands below the destination too.
    recorder = Recorder();
    make({{outside, "evil"}});
    EXPECT_EQ(unpack(), 0);
    EXPECT_TRUE(fs::is_empty(sentinel()));
    EXPECT_EQ(readFile(output(outside)), "evil");
}

// Packages that expand beyond the byte limit (lowered here) are refused as
// soon as they pass it, and leave nothing on disk: not the entries before,
// not the partial file.
TEST_P(Unpacker, RefusesPackagesThatExpandBeyondItsBoundsAndLeavesNothing) {
    using Limits = corvane::package::Limits;
    const std::string zeros(64 << 20, '\0');
    const std::string megabyte(1 << 20, '\0');
    const std::vector<ArchiveEntry> eightMegabytes = {
        {"a/1", megabyte}, {"a/2", megabyte}, {"a/3", megabyte}, {"a/4", megabyte},
        {"b/5", megabyte}, {"b/6", megabyte}, {"b/7", megabyte}, {"b/8", megabyte}};
    const std::string overLimit = "refused package: it unpacks to more than 4194304 bytes";
    const struct {
        const char* what;
        std::vector<ArchiveEntry> entries;
        Limits limits;
        std::string error;  // empty: unpacked
    } rows[] = {
        {"one large entry",
         {{"docs/", "", ArchiveEntry::Folder}, {"docs/readme.txt", "read me"}, {"big.bin", zeros}},
         {4 << 20, Limits().free_space_margin},
         overLimit},
        {"many entries", eightMegabytes, {4 << 20, Limits().free_space_margin}, overLimit},
        {"up to the limit",
         {eightMegabytes.begin(), eightMegabytes.begin() + 4},
         {4 << 20, Limits().free_space_margin},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(destination());
        fs::create_directories(destination());
        recorder = Recorder();
        make(row.entries);
        EXPECT_LT(fs::file_size(archive()), 1u << 20);
        const auto start = std::chrono::steady_clock::now();
        const int code = unpack(row.limits);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        if (row.error.empty()) {
            EXPECT_EQ(code, 0);
            EXPECT_THAT(recorder.errors, IsEmpty());
            EXPECT_EQ(fs::file_size(output("a/4")), megabyte.size());
            continue;
        }
        EXPECT_EQ(code, GetParam().isZip ? 6 : 3);
        EXPECT_THAT(recorder.errors, ElementsAre(::testing::StartsWith(row.error)));
        EXPECT_TRUE(fs::is_empty(destination()));
        EXPECT_TRUE(fs::is_empty(sentinel()));
    }
}

// A package that would leave less than the margin free is refused once it
// passes it, and leaves nothing.
TEST_P(Unpacker, RefusesPackagesBeyondTheFreeSpaceAndLeavesNothing) {
    const char* disk = smallDisk();
    if (!disk) return runOnSmallDisk("24m");
    const std::string out = std::string(disk) + "/out";
    make({{"docs/readme.txt", "read me"}, {"big.bin", std::string(64 << 20, '\0')}});
    corvane::package::Limits limits;
    // Leaves 8 MiB of the space free when it starts.
    limits.free_space_margin = fs::space(disk).available - (8 << 20);
    EXPECT_EQ(GetParam().unpack(recorder, archive(), out, limits), GetParam().isZip ? 6 : 3);
    EXPECT_THAT(recorder.errors, ElementsAre(::testing::StartsWith(
                                     "refused package: it unpacks to more than the free space")));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(sentinel()));
}

// A write the disk does not take (here: past a file-size limit of this
// process) stops the unpacking and leaves nothing, the partial file least
// of all.
TEST_P(Unpacker, AWriteTheDiskRefusesLeavesNothing) {
    make({{"docs/readme.txt", "read me"}, {"big.bin", std::string(4 << 20, '\0')}});
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = unpack();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(code, GetParam().isZip ? 6 : 3);
    EXPECT_THAT(recorder.errors, ElementsAre(GetParam().isZip ? "error in writing extracted file"
                                                              : "Write file error, line 195"));
    EXPECT_TRUE(fs::is_empty(destination()));
}

// Every entry below `folder` (links not followed), "kind:path" with the
// file's content or the link's target.
std::vector<std::string> tree(const std::string& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            entries.push_back("link:" + path + "->" + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory())
            entries.push_back("folder:" + path);
        else
            entries.push_back("file:" + path + "=" + readFile(entry.path().string()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Entries the folder held before the run, and entries another process puts
// into a folder the run made, are not the run's: a refused package removes
// only what its own creation calls made and puts back what it replaced. A
// package that unpacks replaces what stood in its way.
TEST_P(Unpacker, ARefusedPackageRemovesOnlyWhatThisRunMade) {
    const struct {
        const char* what;
        bool refused;
        std::vector<std::string> after;
    } rows[] = {
        {"refused",
         true,
         {"file:docs/old.txt=old", "file:keep.txt=mine", "file:later/theirs.txt=theirs",
          "folder:docs", "folder:later", "link:link.txt->keep.txt"}},
        {"unpacked",
         false,
         {"file:docs/old.txt=old", "file:docs/readme.txt=read me", "file:keep.txt=package's",
          "file:later/b.txt=b", "file:later/theirs.txt=theirs", "file:link.txt=not a link",
          "file:new/deep/file.txt=new", "folder:docs", "folder:later", "folder:new",
          "folder:new/deep"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(destination());
        fs::create_directories(output("docs"));
        softwareupdate_test::writeFile(output("docs/old.txt"), "old");
        softwareupdate_test::writeFile(output("keep.txt"), "mine");
        fs::create_symlink("keep.txt", output("link.txt"));
        std::vector<ArchiveEntry> entries = {{"docs/readme.txt", "read me"},
                                             {"keep.txt", "package's"},
                                             {"link.txt", "not a link"},
                                             {"new/deep/file.txt", "new"},
                                             {"later/b.txt", "b"}};
        // A name that cannot be placed: the package is refused at its last entry.
        if (row.refused) entries.push_back({"../outside", "x"});
        make(entries);
        recorder = Recorder();
        recorder.afterEntry = [&](int done) {
            if (done == 5) softwareupdate_test::writeFile(output("later/theirs.txt"), "theirs");
        };
        const int code = unpack();
        if (row.refused) {
            EXPECT_EQ(code, 3);
            EXPECT_THAT(recorder.errors, ElementsAre("refused entry name '../outside'"));
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_THAT(recorder.errors, IsEmpty());
        }
        EXPECT_EQ(tree(destination()), row.after);
    }
}

// Another writer fills the disk between two entries: the free space is read
// again as the unpacking goes, so the package is refused as one over the
// free space and leaves nothing. Runs again as a process of its own in a
// mount namespace of its own, on a small tmpfs.
TEST_P(Unpacker, ADiskFilledByAnotherWriterStopsTheUnpackAndLeavesNothing) {
    const char* disk = smallDisk();
    if (!disk) return runOnSmallDisk("16m");
    const std::string out = std::string(disk) + "/out";
    const std::string filler = std::string(disk) + "/other writer";
    const std::string megabyte(1 << 20, '\0');
    make({{"one", megabyte}, {"two/one", megabyte}, {"two/two", megabyte}, {"three", megabyte}});
    const struct {
        const char* what;
        // What the other writer leaves free.
        std::uint64_t leaves;
    } rows[] = {
        {"to the last byte", 0},
        {"to less than the margin", 512 << 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(out);
        fs::remove(filler);
        recorder = Recorder();
        recorder.afterEntry = [&](int done) {
            if (done != 2) return;
            FILE* file = std::fopen(filler.c_str(), "wb");
            ASSERT_TRUE(file);
            const std::string block(64 << 10, 'x');
            while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
            }
            std::fclose(file);
            fs::resize_file(filler, fs::file_size(filler) - row.leaves);
            ASSERT_EQ(fs::space(disk).available, row.leaves);
        };
        EXPECT_EQ(GetParam().unpack(recorder, archive(), out, {4 << 20, 1 << 20}),
                  GetParam().isZip ? 6 : 3);
        EXPECT_THAT(recorder.errors,
                    ElementsAre(::testing::StartsWith(
                        "refused package: it unpacks to more than the free space allows (")));
        EXPECT_EQ(recorder.percents.size(), 2u);
        EXPECT_FALSE(fs::exists(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Unpacker, ::testing::Values(sevenZip, zip), [](const auto& info) {
    return std::string(info.param.name) == "7z" ? "SevenZip" : "Zip";
});

TEST(SevenZipPackage, KeepsTheLinksOfThePackager) {
    corvane_test::ScratchFolder scratch("sevenzip-links");
    const std::string tree = scratch.file("tree");
    fs::create_directories(tree + "/bin");
    softwareupdate_test::writeFile(tree + "/bin/app-1.2", "binary");
    fs::create_symlink("app-1.2", tree + "/bin/app");
    softwareupdate_test::sevenZipFolder(tree, scratch.file("package.7z"));

    Recorder recorder;
    ASSERT_EQ(corvane::lzmacxx::extract(recorder, scratch.file("package.7z"), scratch.file("out")),
              0)
        << ::testing::PrintToString(recorder.errors);
    const std::string link = scratch.file("out/bin/app");
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "app-1.2");
    EXPECT_EQ(readFile(link), "binary");
    EXPECT_EQ(recorder.percents.back(), 100.0);
}

// A link may point anywhere, but nothing is written through one that leads
// out of the destination.
TEST(SevenZipPackage, WritesNothingThroughALinkLeadingOut) {
    corvane_test::ScratchFolder scratch("sevenzip-escape");
    const std::string sentinel = scratch.file("sentinel");
    fs::create_directories(sentinel);
    const struct {
        const char* what;
        std::vector<ArchiveEntry> entries;
        int code;
    } rows[] = {
        {"file below a link",
         {{"out", "../sentinel", ArchiveEntry::Link}, {"out/escaped", "evil"}},
         3},
        {"folder below a link",
         {{"out", sentinel, ArchiveEntry::Link}, {"out/made/", "", ArchiveEntry::Folder}},
         3},
        {"folder at a link",
         {{"out", sentinel, ArchiveEntry::Link}, {"out/", "", ArchiveEntry::Folder}},
         3},
        // The file replaces the link instead of writing to its target.
        {"file at a link",
         {{"victim", sentinel + "/victim", ArchiveEntry::Link}, {"victim", "evil"}},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string destination = scratch.file(std::string("out-") + row.what);
        softwareupdate_test::write7z(scratch.file("package.7z"), row.entries);
        Recorder recorder;
        EXPECT_EQ(corvane::lzmacxx::extract(recorder, scratch.file("package.7z"), destination),
                  row.code);
        EXPECT_EQ(recorder.errors.size(), row.code == 0 ? 0u : 1u);
        EXPECT_TRUE(fs::is_empty(sentinel));
    }
    EXPECT_EQ(readFile(scratch.file("out-file at a link/victim")), "evil");
}

// Names that cannot be placed as they are refuse the package, which leaves
// nothing: dropping the bad bytes of a name would land it on another name.
TEST(Package, RefusesNamesItCannotPlaceAndLeavesNothing) {
    corvane_test::ScratchFolder scratch("package-names");
    const unsigned utf8Flag = 0x800;
    const struct {
        const char* what;
        std::function<void(const std::string&)> write;
        const char* error;
    } rows[] = {
        {"ZIP: empty",
         [](const std::string& p) {
             softwareupdate_test::writeRawZip(p, {{"first.txt", "one"}, {"", "two"}});
         },
         "refused entry with an empty name"},
        {"ZIP: longer than the name buffer",
         [](const std::string& p) {
             softwareupdate_test::writeRawZip(
                 p, {{"first.txt", "one"}, {std::string(1100, 'n'), "two"}});
         },
         "refused entry name of 1100 bytes"},
        {"ZIP: marked as UTF-8 and not",
         [&](const std::string& p) {
             softwareupdate_test::writeRawZip(p,
                                              {{"dir/ab.sh", "one"},
                                               {"dir/a\xff\xfe"
                                                "b.sh",
                                                "two"}},
                                              utf8Flag);
         },
         "refused entry name 'dir/a\\xff\\xfeb.sh': it is marked as UTF-8 and is not"},
        {"7z: an unpaired surrogate",
         [](const std::string& p) {
             softwareupdate_test::writeRaw7z(
                 p, {{u"dir/ab.sh", "one"},
                     {std::u16string(u"dir/a") + char16_t(0xd800) + u"b.sh", "two"}});
         },
         "refused entry name: it is not valid UTF-16"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool zip = std::string(row.what).compare(0, 3, "ZIP") == 0;
        const std::string package = scratch.file(zip ? "package.zip" : "package.7z");
        const std::string out = scratch.file("out");
        fs::remove_all(out);
        fs::create_directories(out);
        row.write(package);
        Recorder recorder;
        EXPECT_EQ(zip ? corvane::minizipcxx::unzip(recorder, package, out)
                      : corvane::lzmacxx::extract(recorder, package, out),
                  3);
        EXPECT_THAT(recorder.errors, ElementsAre(row.error));
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// What 7z headers declare is read before libarchive decodes anything: a
// tiny package that declares more than the limit, or a link of more than a
// path's length, is refused at once (libarchive would size buffers from
// it, and reads a link's content whole with its header) and leaves nothing.
TEST(SevenZipPackage, RefusesHeadersThatDeclareMoreThanItsBounds) {
    corvane_test::ScratchFolder scratch("sevenzip-declared");
    const struct {
        const char* what;
        unsigned long long declared;
        bool links;
        int code;
        std::string error;
        unsigned long long packed = 0;
    } rows[] = {
        {"a file declaring a terabyte", 1ull << 40, false, 3,
         "refused package: it unpacks to more than 4294967296 bytes"},
        {"a link declaring a terabyte", 1ull << 40, true, 3,
         "refused package: it unpacks to more than 4294967296 bytes"},
        {"a link declaring a megabyte", 1 << 20, true, 3,
         "refused package: a link declares 1048576 bytes"},
        // libarchive sizes some buffers from the packed size.
        {"a packed stream of a terabyte", 0, false, 2,
         "Error 84 while openning archive and reading headers in SzArEx_Open", 1ull << 40},
        {"a file declaring just what it holds", 0, false, 0, ""},
        {"a link of a path's length", 0, true, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string package = scratch.file("package.7z");
        const std::string out = scratch.file("out");
        fs::remove_all(out);
        softwareupdate_test::writeRaw7z(package, {{u"entry", "target.txt"}}, row.declared,
                                        row.links, row.packed);
        EXPECT_LT(fs::file_size(package), 300u);
        Recorder recorder;
        EXPECT_EQ(corvane::lzmacxx::extract(recorder, package, out), row.code);
        if (row.code == 0) {
            EXPECT_THAT(recorder.errors, IsEmpty());
            if (row.links)
                EXPECT_EQ(fs::read_symlink(out + "/entry"), "target.txt");
            else
                EXPECT_EQ(readFile(out + "/entry"), "target.txt");
        } else {
            EXPECT_THAT(recorder.errors, ElementsAre(row.error));
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// The hand-made archives hold what they should: valid names unpack.
TEST(Package, HandMadeArchivesOfValidNamesUnpack) {
    corvane_test::ScratchFolder scratch("package-hand-made");
    softwareupdate_test::writeRaw7z(scratch.file("package.7z"),
                                    {{u"dir/one.txt", "one"}, {u"dir/gr\u00fc\u00df.txt", "two"}});
    softwareupdate_test::writeRawZip(scratch.file("package.zip"),
                                     {{"dir/one.txt", "one"}, {u8"dir/gr\u00fc\u00df.txt", "two"}},
                                     0x800);
    Recorder recorder;
    ASSERT_EQ(
        corvane::lzmacxx::extract(recorder, scratch.file("package.7z"), scratch.file("out7z")), 0)
        << ::testing::PrintToString(recorder.errors);
    ASSERT_EQ(
        corvane::minizipcxx::unzip(recorder, scratch.file("package.zip"), scratch.file("outzip")),
        0)
        << ::testing::PrintToString(recorder.errors);
    for (const char* out : {"out7z", "outzip"}) {
        EXPECT_EQ(readFile(scratch.file(std::string(out) + "/dir/one.txt")), "one");
        EXPECT_EQ(readFile(scratch.file(std::string(out) + u8"/dir/gr\u00fc\u00df.txt")), "two");
    }
}

TEST(ZipPackage, ReadsEntriesOfOtherSystems) {
    corvane_test::ScratchFolder scratch("zip-dos");
    softwareupdate_test::writeRawZip(scratch.file("package.zip"),
                                     {{"plain.txt", "no mode", ArchiveEntry::File, -1},
                                      {"win\\", "", ArchiveEntry::File, -1},
                                      {"caf\xe9.txt", "latin-1", ArchiveEntry::File, -1}});
    Recorder recorder;
    ASSERT_EQ(
        corvane::minizipcxx::unzip(recorder, scratch.file("package.zip"), scratch.file("out")), 0)
        << ::testing::PrintToString(recorder.errors);
    EXPECT_EQ(permissions(scratch.file("out/plain.txt")), 0664u);
    // A name ending with a backslash is a folder too.
    EXPECT_TRUE(fs::is_directory(scratch.file("out/win\\")));
    // A name without the UTF-8 flag that is not UTF-8 is read byte for byte.
    EXPECT_EQ(readFile(scratch.file(u8"out/caf\u00e9.txt")), "latin-1");
}

}  // namespace
