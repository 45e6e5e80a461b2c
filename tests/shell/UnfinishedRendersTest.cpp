#include "app/viewmodels/UnfinishedRenders.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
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

QString readRecord() {
    QFile file(UnfinishedRenders::recordPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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

}  // namespace
