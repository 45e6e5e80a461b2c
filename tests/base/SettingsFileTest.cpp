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

// The helper's lines after the check of `content`, up to "end".
QStringList salvaged(const QString& path, const QByteArray& content) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // A failed allocation comes back as null, as outside the sanitizer, so
    // that Qt throws instead of the process being stopped.
    QByteArray asan = qgetenv("ASAN_OPTIONS");
    asan += asan.isEmpty() ? "" : ":";
    Helper helper(QStringLiteral("settings-salvage"), {},
                  {{QStringLiteral("BASE_HELPER_FILE"), path},
                   {QStringLiteral("ASAN_OPTIONS"),
                    QString::fromLatin1(asan + "allocator_may_return_null=1")}});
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

}  // namespace
