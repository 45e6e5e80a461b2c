#include "app/viewmodels/UnfinishedRenders.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace app_test;
namespace UnfinishedRenders = ViewModel::UnfinishedRenders;

// What stands at a recorded path.
enum Kind { File, Folder, Link, Nothing };
// Which machine a line names: this one, another one sharing the home, or
// none (a line of an earlier build).
enum Machine { Here, Elsewhere, Unnamed };

// The id of a process that has ended.
qint64 endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray recordBytes() {
    QFile file(UnfinishedRenders::recordPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString readRecord() {
    return QString::fromUtf8(recordBytes());
}

// A render of a process that then ended without removing its partial file,
// as one that crashed.
void addedByEndedProcess(const QString& partial) {
    // Found before the fork: the child only writes.
    ASSERT_FALSE(UnfinishedRenders::recordPath().isEmpty());
    ASSERT_FALSE(UnfinishedRenders::machine().isEmpty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UnfinishedRenders::add(partial);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
}

// Every file under `folder`, by path.
QStringList filesUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    found.sort();
    return found;
}

// At a start, a recorded partial file of a run that ended on this machine
// goes; a file of the user's stays, whatever its name or however it got into
// the record, and so does the file of a render a running process still
// writes, and one of another machine, whose processes cannot be seen here.
// A line of an earlier build, which names no machine, goes with its file
// only once the file has been quiet for long.
TEST(UnfinishedRenders, OnlyPartialFilesOfEndedRunsAreRemoved) {
    corvane_test::GeneratedFolder folder("unfinished-renders");
    const QString videos = qt(folder.file("videos"));
    ASSERT_TRUE(QDir().mkpath(videos));
    const auto at = [&](const char* name) { return videos + QLatin1Char('/') + name; };
    const qint64 ended = endedProcess();
    const qint64 running = ::getppid();
    const qint64 self = ::getpid();
    const struct {
        const char* what;
        Machine machine;
        qint64 process;
        const char* name;
        Kind kind;
        bool removed;
        bool lineStays;
        // The file last changed this many hours ago.
        int quietHours = 0;
    } cases[] = {
        {"left by an ended run", Here, ended, ".My slideshow.mp4.0123456789abcdef.partial", File,
         true, false},
        {"left by a former run with this id", Here, self, ".clip.avi.00000000000000ff.partial",
         File, true, false},
        {"written by a running render", Here, running, ".Live.mp4.fedcba9876543210.partial", File,
         false, true},
        {"a user's file of a like name", Here, ended, ".My slideshow.mp4.partial", File, false,
         false},
        {"the video itself", Here, ended, "My slideshow.mp4", File, false, false},
        {"a folder of that form", Here, ended, ".Folder.mp4.1111111111111111.partial", Folder,
         false, false},
        {"a link of that form", Here, ended, ".Link.mp4.2222222222222222.partial", Link, false,
         false},
        {"gone already", Here, ended, ".Gone.mp4.3333333333333333.partial", Nothing, false, false},
        {"written on another machine by an id not running here", Elsewhere, ended,
         ".Other.mp4.5555555555555555.partial", File, false, true},
        {"left on another machine long ago", Elsewhere, ended,
         ".Older.mp4.6666666666666666.partial", File, false, true, 24 * 30},
        {"an earlier build's, quiet for two days", Unnamed, ended,
         ".Earlier.mp4.7777777777777777.partial", File, true, false, 48},
        {"an earlier build's, written to within the day", Unnamed, ended,
         ".Recent.mp4.8888888888888888.partial", File, false, true, 2},
        {"an earlier build's with this process's id, quiet for two days", Unnamed, self,
         ".Reused.mp4.9999999999999999.partial", File, true, false, 48},
        {"an earlier build's of a running process", Unnamed, running,
         ".Running.mp4.aaaaaaaaaaaaaaaa.partial", File, false, true, 48},
    };
    QByteArray record;
    for (const auto& c : cases) {
        const QString path = at(c.name);
        switch (c.kind) {
            case File:
                writeFile(path, "video bytes\n");
                if (c.quietHours > 0) {
                    const timespec changed{::time(nullptr) - c.quietHours * 3600, 0};
                    const timespec times[2] = {changed, changed};
                    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0),
                              0);
                }
                break;
            case Folder:
                ASSERT_TRUE(QDir().mkpath(path));
                break;
            case Link:
                writeFile(at("linked.mp4"), "the user's video\n");
                ASSERT_TRUE(QFile::link(at("linked.mp4"), path));
                break;
            case Nothing:
                break;
        }
        switch (c.machine) {
            case Here:
                record += UnfinishedRenders::machine().toUtf8() + '\t';
                break;
            case Elsewhere:
                record += "0123456789abcdef0123456789abcdef\t";
                break;
            case Unnamed:
                break;
        }
        record += QByteArray::number(c.process) + '\t' + QFile::encodeName(path) + '\n';
    }
    record += "damaged line\n";
    // The user's video beside them all.
    writeFile(at("My slideshow (2).mp4"), "the user's video\n");
    writeFile(UnfinishedRenders::recordPath(), record);

    const QStringList removed = UnfinishedRenders::removeLeftovers();
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = at(c.name);
        if (c.removed) expected << path;
        if (c.kind != Nothing) {
            EXPECT_NE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), c.removed);
        }
        EXPECT_EQ(readRecord().contains(path), c.lineStays);
    }
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(QFileInfo(at("linked.mp4")).isFile());
    EXPECT_TRUE(QFileInfo(at("My slideshow (2).mp4")).isFile());
    EXPECT_TRUE(QFileInfo(at(".My slideshow.mp4.partial")).isFile());

    // A render of this process: recorded while it runs, never removed by
    // a later look, and its line goes with it.
    const QString own = at(".Own.mp4.4444444444444444.partial");
    writeFile(own, "video bytes\n");
    UnfinishedRenders::add(own);
    EXPECT_TRUE(UnfinishedRenders::removeLeftovers().isEmpty());
    EXPECT_TRUE(QFileInfo(own).isFile());
    EXPECT_TRUE(readRecord().contains(UnfinishedRenders::machine() + '\t' +
                                      QString::number(::getpid()) + '\t' + own));
    UnfinishedRenders::remove(own);
    EXPECT_FALSE(readRecord().contains(own));
    EXPECT_TRUE(readRecord().endsWith(QLatin1Char('\n')));
}

// The partial file of a render that ended without removing it is removed
// at the next start whatever bytes its folder's name holds, and no other
// file goes: a line break in the path no longer splits its line, where the
// first half named another partial file, which went in its place.
TEST(UnfinishedRenders, APartialFileInAFolderOfAnyNameGoesAfterACrashAndNothingElse) {
    const struct {
        const char* what;
        QByteArray folder;
    } cases[] = {
        {"a line break", "two\nlines"},
        {"a line break after the name of another partial file",
         ".Other.mp4.1111111111111111.partial\n"},
        {"a carriage return and a percent sign", "100%\rdone %2F"},
        {"a line break, a carriage return and percent signs", "50%\r\nof %2F"},
        {"a backslash and an n", "back\\nslash"},
        {"a tab", "tab\tbed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        corvane_test::GeneratedFolder root("unfinished-names");
        const QString videos = qt(root.file("videos"));
        const QString folder = videos + QLatin1Char('/') + QFile::decodeName(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        // What a line split at the break would name, and a user's video.
        const QString other = videos + QStringLiteral("/.Other.mp4.1111111111111111.partial");
        writeFile(other, "another render's bytes\n");
        writeFile(folder + QStringLiteral("/clip.mp4"), "the user's video\n");
        const QString partial = folder + QStringLiteral("/.clip.mp4.2222222222222222.partial");
        writeFile(partial, "video bytes\n");
        QStringList kept = filesUnder(videos);
        kept.removeAll(partial);

        addedByEndedProcess(partial);
        ASSERT_TRUE(recordBytes().endsWith('\n'));
        EXPECT_EQ(UnfinishedRenders::removeLeftovers(), QStringList{partial});
        EXPECT_EQ(filesUnder(videos), kept);
        EXPECT_EQ(recordBytes(), QByteArray()) << "its line stays";
    }
}

// A record past its caps (4,096 lines, or 1 MiB) is read that far; each
// rewrite, by a start's clean-up or by a render's start and end, keeps the
// lines after them as they were, and drops only a last line that was cut.
TEST(UnfinishedRenders, ARewriteKeepsTheLinesPastTheCaps) {
    const struct {
        const char* what;
        int lines;
        int pathLength;
        bool cut;
    } cases[] = {
        {"more lines", 6000, 60, false},
        {"more bytes", 400, 4000, false},
        {"more lines, the last one cut", 6000, 60, true},
        {"few lines, the last one cut", 10, 60, true},
    };
    const qint64 ended = endedProcess();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        corvane_test::GeneratedFolder root("unfinished-caps");
        const QString videos = qt(root.file("videos"));
        ASSERT_TRUE(QDir().mkpath(videos));
        // First, a file this machine's clean-up removes, which makes it
        // write the record anew.
        const QString left = videos + QStringLiteral("/.Left.mp4.0123456789abcdef.partial");
        writeFile(left, "video bytes\n");
        const QByteArray leftLine = UnfinishedRenders::machine().toUtf8() + '\t' +
                                    QByteArray::number(ended) + '\t' + QFile::encodeName(left) +
                                    '\n';
        // Then lines of another machine, which no clean-up here removes,
        // and one this build cannot read.
        QByteArray others;
        for (int i = 0; i < c.lines; ++i) {
            const QByteArray name = QByteArray::number(i).rightJustified(c.pathLength, 'x');
            others += "0123456789abcdef0123456789abcdef\t" + QByteArray::number(ended) + "\t" +
                      QFile::encodeName(videos) + "/." + name + ".mp4.3333333333333333.partial\n";
            if (i == c.lines / 2) others += "a line of a later build\n";
        }
        const QByteArray cut = c.cut ? QByteArray("0123456789abcdef\t12\t/cut") : QByteArray();
        writeFile(UnfinishedRenders::recordPath(), leftLine + others + cut);

        EXPECT_EQ(UnfinishedRenders::removeLeftovers(), QStringList{left});
        EXPECT_TRUE(recordBytes() == others)
            << "the record holds " << recordBytes().size() << " bytes, not " << others.size();

        const QString own = videos + QStringLiteral("/.Own.mp4.4444444444444444.partial");
        UnfinishedRenders::add(own);
        const QByteArray withOwn = recordBytes();
        EXPECT_TRUE(withOwn.endsWith(others));
        EXPECT_EQ(withOwn.count('\n'), others.count('\n') + 1);
        UnfinishedRenders::remove(own);
        EXPECT_TRUE(recordBytes() == others)
            << "the record holds " << recordBytes().size() << " bytes, not " << others.size();
    }
}

}  // namespace
