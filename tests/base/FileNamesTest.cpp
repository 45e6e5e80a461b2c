/*
 * Pins down how file names are cleaned, cropped, given new extensions, generated and numbered. The
 * plain tests work on strings alone, with paths such as /out that need not exist. The
 * UniqueFilePath tests create real files in a scratch folder, because the chosen name depends on
 * what is already there. Generated names are recognized by one shared UUID pattern.
 */
#include "base/FileSystem.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <limits>

namespace {

using Base::FileSystem;

// There is no end anchor, so a UUID followed by an extension matches as well. Size checks beside
// it pin the exact length: 32 hex digits and 4 hyphens make 36.
const QRegularExpression uuidName(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));

// Creates an empty file, emptying one that exists. A failed ASSERT here leaves only this helper,
// and the calling test goes on.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(FileNames, RefusedCharactersAreCleaned) {
    // Colons and question marks vanish, while the other refused characters and line breaks become
    // spaces. Runs of spaces shrink to one and the ends are trimmed: " a:b?c*d//e " gives "abc d
    // e". A name of refused characters alone ends up empty.
    const struct {
        const char* name;
        const char* expected;
    } rows[] = {
        {" a:b?c*d//e ", "abc d e"},
        {"a\\b|c\"d<e>f", "a b c d e f"},
        {"line\nfeed\ttab\r\n", "line feed tab"},
        {"What? Me: worried", "What Me worried"},
        {":? */ |", ""},
        {"", ""},
        {"ünïcode name.mp4", "ünïcode name.mp4"},
    };
    for (const auto& row : rows) {
        const QString name = QString::fromUtf8(row.name);
        EXPECT_EQ(FileSystem::filterInvalidSymbols(name), QString::fromUtf8(row.expected))
            << row.name;
        EXPECT_EQ(FileSystem::validateDirBaseName(name), QString::fromUtf8(row.expected))
            << row.name;
    }
}

TEST(FileNames, CropKeepsTheStartAndMarksTheCut) {
    const struct {
        const char* baseName;
        int extra;
        // The "~" takes one place itself, so "abcdefgh" with 3 extra keeps 8 - 3 - 1 = 4 letters
        // and becomes "abcd~". When no letter would be left, as for "abc" with 2, the name stays
        // whole. Zero or negative extra changes nothing.
        const char* expected;
    } rows[] = {
        {"abcdefgh", 3, "abcd~"}, {"abc", 2, "abc"},    {"abcd", 2, "a~"},
        {"abcd", 0, "abcd"},      {"abcd", -3, "abcd"}, {"", 1, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FileSystem::cropBaseName(QString::fromUtf8(row.baseName), row.extra),
                  row.expected)
            << row.baseName << " " << row.extra;
}

TEST(FileNames, NoLengthLimitOnThisPlatform) {
    EXPECT_FALSE(FileSystem::isLengthLimitExists());
    EXPECT_EQ(FileSystem::maxPathLength(), std::numeric_limits<int>::max());
    EXPECT_EQ(FileSystem::maxSelectablePathLength(), std::numeric_limits<int>::max());
    EXPECT_EQ(FileSystem::recommendedMaxPathLength(), std::numeric_limits<int>::max());
    // At 3 + 5000 + 4 = 5007 characters this is far longer than usual path limits, yet it must
    // come back unchanged.
    const QString longPath = QStringLiteral("/x/") + QString(5000, QLatin1Char('n')) + ".mp4";
    EXPECT_EQ(FileSystem::validatePath(longPath), longPath);
    EXPECT_EQ(FileSystem::validatePath(longPath, false), longPath);
    EXPECT_EQ(FileSystem::countExtraSymbols(QStringLiteral("/x"), {longPath}), 0);
}

TEST(FileNames, ExtensionsAndGeneratedNames) {
    // Only the last suffix is replaced, or dropped when no new one is given. A relative path comes
    // back absolute, based on the current folder.
    EXPECT_EQ(
        FileSystem::changeFilePathExt(QStringLiteral("/a/b/clip.tar.gz"), QStringLiteral(".mp4")),
        QStringLiteral("/a/b/clip.tar.mp4"));
    EXPECT_EQ(FileSystem::changeFilePathExt(QStringLiteral("/a/b/clip.tar.gz")),
              QStringLiteral("/a/b/clip.tar"));
    EXPECT_EQ(FileSystem::changeFilePathExt(QStringLiteral("clip.mov"), QStringLiteral(".mp4")),
              QDir::current().absoluteFilePath(QStringLiteral("clip.mp4")));

    const QString name = FileSystem::generateFileName(QStringLiteral(".xml"));
    EXPECT_EQ(name.size(), 36 + 4);
    EXPECT_TRUE(uuidName.match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".xml")));
    EXPECT_NE(FileSystem::generateFileName(), FileSystem::generateFileName());
    EXPECT_EQ(FileSystem::generateFileName().size(), 36);

    EXPECT_EQ(FileSystem::generateFilePath(QStringLiteral("/out"), QStringLiteral("My:Show"),
                                           QStringLiteral(".mp4")),
              QStringLiteral("/out/MyShow.mp4"));

    // The original extension is dropped and a UUID is put between the cleaned name and ".part".
    const QString part = FileSystem::generatePartFilePath(QStringLiteral("/out/My:Show.mp4"));
    ASSERT_TRUE(part.startsWith(QStringLiteral("/out/MyShow."))) << part.toStdString();
    EXPECT_TRUE(part.endsWith(QStringLiteral(".part")));
    // The prefix "/out/MyShow." has 12 characters and ".part" has 5, so what lies between them
    // must be the bare UUID.
    const QString uuid = part.mid(12, part.size() - 12 - 5);
    EXPECT_TRUE(uuidName.match(uuid).hasMatch()) << uuid.toStdString();
    EXPECT_EQ(uuid.size(), 36);
}

class UniqueFilePath : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"clip.mp4", "clip (2).mp4", "Other.mp4"})
            touch(dir.absoluteFilePath(QString::fromUtf8(name)));
    }
    // Builds the absolute path without asking whether the file exists, so it also serves for
    // expected and excluded names.
    QString in(const char* name) const { return dir.absoluteFilePath(QString::fromUtf8(name)); }

    // Must stay above dir: members are initialized in declaration order, and dir takes its path
    // from the scratch folder.
    corvane_test::ScratchFolder scratch{"unique-path"};
    QDir dir{QString::fromStdString(scratch.folder().string())};
};

TEST_F(UniqueFilePath, FirstFreeNumberedName) {
    // Numbering starts at 2, so with "clip.mp4" and "clip (2).mp4" present the answer is "clip
    // (3).mp4", or 4 when 3 is excluded. Case counts for both excluded and existing names, which
    // needs a case-sensitive file system. A name whose characters are all refused gives just
    // ".mp4".
    const struct {
        const char* name;
        const char* filename;
        QStringList excluded;
        QString expected;
    } rows[] = {
        {"free", "new", {}, in("new.mp4")},
        {"taken twice", "clip", {}, in("clip (3).mp4")},
        {"excluded", "new", {in("new.mp4")}, in("new (2).mp4")},
        {"taken and excluded", "clip", {in("clip (3).mp4")}, in("clip (4).mp4")},
        {"other case excluded", "new", {in("New.mp4")}, in("new.mp4")},
        {"other case exists", "other", {}, in("other.mp4")},
        {"cleaned", "cl:ip?", {}, in("clip (3).mp4")},
        {"refused only", ":?*", {}, in(".mp4")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FileSystem::generateUniqueFilePath(dir.path(), QString::fromUtf8(row.filename),
                                                     QStringLiteral(".mp4"), row.excluded),
                  row.expected)
            << row.name;
    }
}

TEST_F(UniqueFilePath, EmptyNameAndFolder) {
    // An empty name gets a UUID, unlike a name that only becomes empty through cleaning.
    const QString named = FileSystem::generateUniqueFilePath(dir.path(), QString(), ".mp4");
    EXPECT_EQ(QFileInfo(named).absolutePath(), dir.absolutePath());
    EXPECT_TRUE(uuidName.match(QFileInfo(named).fileName()).hasMatch());
    EXPECT_TRUE(named.endsWith(QStringLiteral(".mp4")));

    const QString folder = FileSystem::generateUniqueFilePath(dir.path());
    EXPECT_EQ(QFileInfo(folder).fileName().size(), 36);

    // The current folder belongs to the whole process, so it is saved here and put back below. The
    // check in between is an EXPECT, so a mismatch does not skip the restore.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(FileSystem::generateUniqueFilePath(QString(), QStringLiteral("clip"), ".mp4"),
              in("clip (3).mp4"));
    QDir::setCurrent(current);
}

TEST_F(UniqueFilePath, EmptyWhenEveryNumberIsTaken) {
    touch(in("x.mp4"));
    // Takes the numbers 2 to 9998, leaving 9999 as the only free one. It is also the last one
    // tried: once it is excluded, the result is a null string.
    for (int n = 2; n < 9999; ++n) touch(dir.absoluteFilePath(QStringLiteral("x (%1).mp4").arg(n)));
    EXPECT_EQ(FileSystem::generateUniqueFilePath(dir.path(), "x", ".mp4"), in("x (9999).mp4"));
    EXPECT_TRUE(
        FileSystem::generateUniqueFilePath(dir.path(), "x", ".mp4", {in("x (9999).mp4")}).isNull());
}

}  // namespace
