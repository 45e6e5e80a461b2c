#include "base/SettingsFile.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using base_test::Helper;

// A "@Variant" list whose count is beyond what Qt can hold: reading it
// throws std::bad_alloc, and so does every read of its section.
const QByteArray hugeList = "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)";

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The helper's lines after the check of `content`, up to "end"; with
// `noWrites` the helper can write no byte to any file.
QStringList salvaged(const QString& path, const QByteArray& content, bool noWrites = false) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // A failed allocation comes back as null, as outside the sanitizer, so
    // that Qt throws instead of the process being stopped.
    QByteArray asan = qgetenv("ASAN_OPTIONS");
    asan += asan.isEmpty() ? "" : ":";
    std::map<QString, QString> environment{
        {QStringLiteral("BASE_HELPER_FILE"), path},
        {QStringLiteral("ASAN_OPTIONS"),
         QString::fromLatin1(asan + "allocator_may_return_null=1")}};
    // A size limit of 0 fails every write (the signal it would raise is
    // ignored); nothing else of the helper changes.
    Helper helper(QStringLiteral("settings-salvage"),
                  noWrites ? QStringList{QStringLiteral("-c"),
                                         QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\""),
                                         QStringLiteral(BASE_HELPER_PATH)}
                           : QStringList(),
                  environment,
                  noWrites ? QStringLiteral("/bin/sh") : QStringLiteral(BASE_HELPER_PATH));
    QStringList lines;
    for (QString line = helper.readLine(); !line.isNull() && line != QLatin1String("end");
         line = helper.readLine())
        lines << line;
    EXPECT_TRUE(helper.finish());
    EXPECT_EQ(helper.process().exitCode(), 0);
    return lines;
}

TEST(SettingsFile, AnUnreadableEntryIsSkippedAndTheFileKeptAside) {
    const struct {
        const char* name;
        QByteArray content;
        QStringList lines;  // what the helper prints
    } cases[] = {
        {"whole",
         "[Settings]\nslideDuration=4.5\n",
         {"kept false", "Settings/slideDuration=4.5"}},
        {"one entry",
         "locale=de\n[Settings]\nslideDuration=4.5\nbroken=" + hugeList +
             "\nsoundEnabled=true\n[Music]\nfilePath=/m/a.mp3\n",
         {"kept true", "dropped broken=" + QString::fromLatin1(hugeList),
          "Music/filePath=/m/a.mp3", "Settings/slideDuration=4.5", "Settings/soundEnabled=true",
          "locale=de"}},
        {"a line carried on",
         "[Settings]\nname=a\\\nb\nbroken=" + hugeList + "\n",
         {"kept true", "dropped broken=" + QString::fromLatin1(hugeList), "Settings/name=ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        QStringList lines = salvaged(path, c.content);
        EXPECT_EQ(lines, c.lines);
        const QStringList kept =
            QDir(folder.path()).entryList({QStringLiteral("App.conf.damaged-*")}, QDir::Files);
        if (c.lines.first() == QLatin1String("kept true")) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(contentOf(folder.filePath(kept.first())), c.content);
        } else {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(contentOf(path), c.content) << "a file that reads is left alone";
        }
    }
}

QStringList keptFiles(const QTemporaryDir& folder) {
    return QDir(folder.path()).entryList({QStringLiteral("App.conf.damaged-*")}, QDir::Files);
}

// Random bytes: a file that is not empty with no entry is set aside, a
// file of comments and blank lines and one that reads are not.
TEST(SettingsFile, AFileWithoutEntriesIsKeptAside) {
    QByteArray garbage;
    quint32 seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += char(seed >> 24);
    }
    const struct {
        const char* name;
        QByteArray content;
        bool kept;
    } cases[] = {
        {"random bytes", garbage, true},
        {"no entry, words only", "this is not a settings file\nnor is this\n", true},
        {"empty lines", "\n\n  \n", false},
        {"entries", "[Storyboard]\nslides=/d/a.xml\n", false},
        {"entries and comments", "# note\n; note\n[Storyboard]\nslides=/d/a.xml\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        const QStringList lines = salvaged(path, c.content);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), c.kept ? "kept true" : "kept false");
        const QStringList kept = keptFiles(folder);
        if (c.kept) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(contentOf(folder.filePath(kept.first())), c.content);
        } else {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(contentOf(path), c.content);
        }
    }
}

// When the check's own temporary file cannot be written, the user's file
// stays where it is, whatever it holds.
TEST(SettingsFile, AFailedCheckLeavesTheFileAlone) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("App.conf"));
    const QByteArray content = "[Settings]\nslideDuration=4.5\nbroken=" + hugeList + "\n";
    EXPECT_EQ(salvaged(path, content, true), (QStringList{"kept false", "check failed"}));
    EXPECT_TRUE(keptFiles(folder).isEmpty());
    EXPECT_EQ(contentOf(path), content);
}

}  // namespace
