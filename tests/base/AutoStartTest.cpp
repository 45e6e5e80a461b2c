/*
 * Checks the autostart entry from its text to a real launch. The test process switches its own
 * entry on and off, while copies of the helper program, run from scratch folders, write entries
 * that must name the copy's own location. Such a helper prints the path of its entry, and the test
 * reads that file only after the helper has ended. The last test hands an entry to the desktop
 * tools and learns from a marker file how the program was started. Entries lie under the home
 * folder and outlive a process, so the tests remove them or clear the folder first.
 */
#include "base/AutoStart.h"

#include "support/ScratchFolder.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace {

// Gives an empty string both for a file that cannot be opened and for an empty one, which lets
// callers poll for a file that does not exist yet.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A copy of the helper program at `folder`/`name`.
QString copyHelper(const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // QFile::copy refuses to overwrite, so a copy already there has to go first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(QStringLiteral(BASE_HELPER_PATH), path));
    return path;
}

// Whole files are compared with this text, so an extra key or a newline after the last line fails
// the test. Both values go into one arg() call, which keeps a percent sign in a path from being
// taken for a place marker.
QString entryFor(const QString& exec, const QString& name) {
    return QStringLiteral(
               "[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
               "X-GNOME-Autostart-enabled=true")
        .arg(name, exec);
}

TEST(AutoStart, EntryWrittenAndRemovedWithOneSignalPerChange) {
    // An entry left from an earlier run would make enabled() true before the first change.
    QDir(QDir::homePath() + QStringLiteral("/.config/autostart")).removeRecursively();
    const QString executable = QCoreApplication::applicationFilePath();
    // The expected Exec line below is built without quotes, which holds only for a path without
    // blanks.
    if (executable.contains(QLatin1Char(' '))) GTEST_SKIP() << "build folder needs quoting";
    QSignalSpy changed(Base::AutoStart::instance(), &Base::AutoStart::autoStartEnabledChanged);
    EXPECT_TRUE(Base::AutoStart::available());
    EXPECT_FALSE(Base::AutoStart::enabled());
    EXPECT_EQ(Base::AutoStart::desktopFilePath(),
              QDir::homePath() + QStringLiteral("/.config/autostart/BaseTests.desktop"));

    Base::AutoStart::setEnabled(true);
    EXPECT_TRUE(Base::AutoStart::enabled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(readText(Base::AutoStart::desktopFilePath()),
              entryFor(executable + QStringLiteral(" --autostart"), QStringLiteral("BaseTests")));

    // Setting the state it already has must not signal, so the count stays at 1 here and at 2
    // after the repeated switch-off.
    Base::AutoStart::setEnabled(true);
    EXPECT_EQ(changed.count(), 1);
    Base::AutoStart::setEnabled(false);
    EXPECT_FALSE(Base::AutoStart::enabled());
    EXPECT_EQ(changed.count(), 2);
    Base::AutoStart::setEnabled(false);
    EXPECT_EQ(changed.count(), 2);
}

TEST(AutoStart, ExecNamesTheStartScriptQuotedWhereNeeded) {
    corvane_test::ScratchFolder scratch("autostart");
    const QString root = QString::fromStdString(scratch.folder().string());
    const struct {
        const char* folder;
        const char* file;
        // Each "-bin" in the file name turns into ".sh" and a final ".exe" is dropped:
        // "tool-bin-x-bin.exe" gives "tool.sh-x.sh", while "app" stays as it is.
        const char* execName;  // what follows the folder in the Exec line
        bool quoted;
    } rows[] = {
        {"plain", "slideshow-bin", "/slideshow.sh", false},
        {"plain", "tool-bin-x-bin.exe", "/tool.sh-x.sh", false},
        {"with blank", "app", "/app", true},
    };
    for (const auto& row : rows) {
        const QString folder = root + QLatin1Char('/') + QString::fromUtf8(row.folder);
        const QString program = copyHelper(folder, QString::fromUtf8(row.file));
        base_test::Helper helper(QStringLiteral("autostart-write"), {}, {}, program);
        const QString entry = helper.readLine();
        ASSERT_TRUE(helper.finish()) << row.file;
        QString exec = folder + QString::fromUtf8(row.execName);
        // The quotes enclose the path alone; the flag is appended after them.
        if (row.quoted) exec = QLatin1Char('"') + exec + QLatin1Char('"');
        EXPECT_EQ(readText(entry),
                  entryFor(exec + QStringLiteral(" --autostart"), QStringLiteral("BaseHelper")))
            << row.file;
        QFile::remove(entry);
    }
}

TEST(AutoStart, StartedWithTheFlag) {
    // The flag counts at any position and in any case, but only as a whole argument, so
    // "--autostart=1" does not match.
    const struct {
        QStringList arguments;
        const char* answer;
    } rows[] = {{{QStringLiteral("--autostart")}, "autoStarted true"},
                {{QStringLiteral("x"), QStringLiteral("--AUTOSTART")}, "autoStarted true"},
                {{QStringLiteral("--autostart=1")}, "autoStarted false"},
                {{}, "autoStarted false"}};
    for (const auto& row : rows) {
        base_test::Helper helper(QStringLiteral("autostart"), row.arguments);
        EXPECT_EQ(helper.readLine(), QString::fromUtf8(row.answer))
            << row.arguments.join(' ').toStdString();
        EXPECT_TRUE(helper.finish());
    }
}

// The entry as a desktop session runs it: valid, and its Exec line starts the
// program in a folder with a blank with the flag.
TEST(AutoStart, DesktopSessionStartsTheEntry) {
    corvane_test::ScratchFolder scratch("autostart");
    const QString program =
        copyHelper(QString::fromStdString(scratch.folder().string()) + QStringLiteral("/my apps"),
                   QStringLiteral("starter"));
    base_test::Helper writer(QStringLiteral("autostart-write"), {}, {}, program);
    const QString entry = writer.readLine();
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(QFileInfo::exists(entry));

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    ASSERT_TRUE(validate.waitForFinished(base_test::waitMs));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();

    const QString marker = QDir::homePath() + QStringLiteral("/autostarted.txt");
    // A marker from an earlier run would end the wait below at once.
    QFile::remove(marker);
    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The Exec line carries only the flag, so the helper's mode has to reach it through the
    // environment passed on by the launcher.
    environment.insert(QStringLiteral("BASE_HELPER_MODE"), QStringLiteral("autostart"));
    launch.setProcessEnvironment(environment);
    // As in a session: the started program does not write into our pipes.
    launch.setStandardOutputFile(QProcess::nullDevice());
    launch.setStandardErrorFile(QProcess::nullDevice());
    launch.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
    ASSERT_TRUE(launch.waitForFinished(base_test::waitMs));
    EXPECT_EQ(launch.exitCode(), 0);
    // The launcher's exit says nothing about how far the started program has come, so the marker
    // is polled for.
    EXPECT_TRUE(
        QTest::qWaitFor([&marker] { return !readText(marker).isEmpty(); }, base_test::waitMs));
    EXPECT_EQ(readText(marker), QStringLiteral("autoStarted true --autostart"));
    QFile::remove(entry);
}

}  // namespace
