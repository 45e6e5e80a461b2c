// The application started as a child process: its command line, its log
// files, the single-instance hand-over, the installer mode, the user
// agreement, the remembered main window and the end of a run whose main
// view cannot load.
#include "ProcessTestSupport.h"

#include "http/HttpTestServers.h"
#include "support/ThreadWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using shell_process::AppHome;
using shell_process::AppRun;
using shell_process::mainTitle;
using shell_process::Xdo;

const QString managerLine = QStringLiteral("[SoftwareUpdate] [Manager] appId=vellumo");

// Waits for the main window of `run`; its id.
QString mainWindowOf(AppRun& run) {
    const QString window = Xdo::findWindow(mainTitle);
    EXPECT_FALSE(window.isEmpty()) << "no main window; output:\n" << run.output().toStdString();
    return window;
}

// Closes the main window as a user would and expects a clean end.
void closeAndExpectCleanExit(AppRun& run, const QString& window) {
    ASSERT_TRUE(Xdo::close(window));
    EXPECT_EQ(run.waitForExit(), 0) << run.output().toStdString();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

// The last run's application log; the names hold the time of their start.
QString appLog(const AppHome& home) {
    QStringList logs = home.dataFiles(QStringLiteral("app_*.log"));
    logs.sort();
    return logs.isEmpty() ? QString() : shell_process::readText(logs.last());
}

// Moves and sizes the window as a user would; false when the X server does
// not show it there.
bool placeWindow(const QString& window, const QString& geometry) {
    const QStringList values = geometry.split(QLatin1Char(' '));
    return shell_process::runTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                                   values[2], values[3]}) == QString() &&
           shell_process::runTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                   values[0], values[1]}) == QString() &&
           shell_process::waitUntil([&] { return Xdo::geometry(window) == geometry; });
}

TEST(ShellMainViewFailure, EndsTheRunWithALoggedNonZeroExitCode) {
    AppHome home(CORVANE_SLIDESHOW_BROKEN_VIEW, false);
    AppRun run(home, {});
    ASSERT_TRUE(run.started());
    const int code = run.waitForExit();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "the process did not end by itself";
    EXPECT_TRUE(appLog(home).contains(QStringLiteral("cannot be shown")))
        << run.output().toStdString();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

TEST(ShellStart, OpensItsLogsQuitsCleanlyAndReopensWhereItWasLeft) {
    AppHome home(CORVANE_SLIDESHOW, false);
    home.checkLeaks = true;
    {
        AppRun first(home, {}, QStringLiteral("first"));
        const QString window = mainWindowOf(first);
        ASSERT_FALSE(window.isEmpty());
        for (const char* pattern : {"app_*.log", "corvane_*.log", "log_*.log"})
            EXPECT_EQ(home.dataFiles(QString::fromLatin1(pattern)).size(), 1) << pattern;
        ASSERT_TRUE(placeWindow(window, QStringLiteral("123 77 1010 707")))
            << Xdo::geometry(window).toStdString();
        closeAndExpectCleanExit(first, window);
    }

    AppRun second(home, {}, QStringLiteral("second"));
    const QString window = mainWindowOf(second);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(Xdo::geometry(window), QStringLiteral("123 77 1010 707"));
    closeAndExpectCleanExit(second, window);
}

// A start right after a quit reads what the quit saved last (the main
// window's place is saved only then). The test holds the settings file's
// lock while the first ends, so its last saves wait: the next start waits
// for the first to let go, opening no log of its own meanwhile, and once
// the saves are done it shows its window where the first left its own.
TEST(ShellStart, AStartRightAfterAQuitReadsWhatTheQuitSavedLast) {
    AppHome home(CORVANE_SLIDESHOW, false);
    const QString place = QStringLiteral("123 77 1010 707");
    AppRun first(home, {}, QStringLiteral("first"));
    const QString window = mainWindowOf(first);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(placeWindow(window, place)) << Xdo::geometry(window).toStdString();
    ASSERT_FALSE(home.settingsFile().isEmpty());

    const QString lockPath = home.settingsFile() + QStringLiteral(".lock");
    QLockFile settingsLock(lockPath);
    ASSERT_TRUE(settingsLock.tryLock(0));
    // Qt takes a settings lock older than 30 seconds for a stale one.
    const auto keepFresh = [&] { ::utime(QFile::encodeName(lockPath).constData(), nullptr); };
    const long firstPid = static_cast<long>(first.processId());
    // Quit from the menu: the loop ends, and the saves that follow wait for
    // the lock.
    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(shell_process::waitUntil([&] {
        keepFresh();
        return corvane_test::sleeping(firstPid, firstPid);
    })) << "the first never waited for the settings lock";

    AppRun second(home, {}, QStringLiteral("second"));
    EXPECT_TRUE(shell_process::waitUntil([&] {
        keepFresh();
        return second.output().contains(QStringLiteral("Another instance is ending"));
    })) << second.output().toStdString();
    EXPECT_EQ(home.dataFiles(QStringLiteral("app_*.log")).size(), 1)
        << "the second start went on while the first still had to save";
    EXPECT_TRUE(first.running());
    settingsLock.unlock();

    EXPECT_EQ(first.waitForExit(shell_process::quitMs), 0) << first.output().toStdString();
    EXPECT_EQ(shell_process::sanitizerReport(first.output()), QString());
    const QString secondWindow = mainWindowOf(second);
    ASSERT_FALSE(secondWindow.isEmpty());
    EXPECT_EQ(Xdo::geometry(secondWindow), place);
    closeAndExpectCleanExit(second, secondWindow);
}

// A value Qt cannot read (a list longer than it can hold) makes every read
// of its section throw; the start keeps the file aside and carries on.
TEST(ShellStart, ASettingsFileQtCannotReadIsKeptAsideAndTheStartGoesOn) {
    AppHome home(CORVANE_SLIDESHOW, false);
    // Qt throws only where a failed allocation comes back as null.
    home.asanOptions = QStringLiteral("allocator_may_return_null=1");
    const QString folder = home.path(QStringLiteral("config/tollwick.com"));
    const QByteArray damaged =
        "[Settings]\nslideshowName=Kept name\nbroken=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n";
    shell_process::writeText(folder + QStringLiteral("/Vellumo.conf"), damaged);

    AppRun run(home, {});
    const QString window = mainWindowOf(run);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(appLog(home).contains(
        QStringLiteral("Settings entry that cannot be read, skipped: broken=@Variant(")))
        << appLog(home).toStdString();
    const QStringList kept =
        QDir(folder).entryList({QStringLiteral("Vellumo.conf.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(shell_process::readText(folder + QLatin1Char('/') + kept.first()).toUtf8(), damaged);
    EXPECT_EQ(home.setting(QStringLiteral("Settings/slideshowName")).toString(),
              QStringLiteral("Kept name"));

    ASSERT_TRUE(Xdo::close(window));
    EXPECT_EQ(run.waitForExit(), 0) << run.output().toStdString();
    // The refused allocation is the one the damaged value asked for.
    QString output = run.output();
    output.remove(QRegularExpression(
        QStringLiteral("==\\d+==WARNING: AddressSanitizer failed to allocate 0x\\w+ bytes\\n")));
    EXPECT_EQ(shell_process::sanitizerReport(output), QString());
}

// A settings file that cannot be read whole: cut short, another user's
// (the run is root without the rights that let root read any file, so the
// file's owner and mode bind it as they bind a user), or a folder in its
// place. The start says so in its log and goes on; a file it could not
// read is left as it was, and the next start reads it.
TEST(ShellStart, ASettingsFileThatCannotBeReadWholeIsToldAndNotWrittenOver) {
    enum Damage { Cut, NotTheUsers, Folder, Pipe };
    const struct {
        const char* name;
        Damage damage;
        const char* logged;
    } cases[] = {
        {"cut in a group header", Cut, "Settings file ends cut short: "},
        {"another user's file", NotTheUsers,
         "Settings file cannot be read (Permission denied), left untouched: "},
        {"a folder in its place", Folder,
         "Settings file cannot be read (it is a folder, not a file), left untouched: "},
        // Opened, it would hold the start until something writes into it.
        {"a pipe in its place", Pipe,
         "Settings file cannot be read (it is not a regular file), left untouched: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home(CORVANE_SLIDESHOW, false);
        const QString folder = home.path(QStringLiteral("config/tollwick.com"));
        const QString file = folder + QStringLiteral("/Vellumo.conf");
        const QByteArray entries = "[Settings]\nslideshowName=Kept name\n";
        switch (c.damage) {
            case Cut:
                shell_process::writeText(file, entries + "[Mus");
                break;
            case NotTheUsers:
                shell_process::writeText(file, entries);
                ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
                ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
                home.launcher =
                    QStringList{QStringLiteral("setpriv"), QStringLiteral("--bounding-set"),
                                QStringLiteral("-dac_override,-dac_read_search")};
                break;
            case Folder:
                ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
                break;
            case Pipe:
                ASSERT_TRUE(QDir().mkpath(folder));
                ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
                break;
        }
        const QFileInfo before(file);
        {
            AppRun run(home, {});
            const QString window = mainWindowOf(run);
            ASSERT_FALSE(window.isEmpty());
            EXPECT_TRUE(appLog(home).contains(QString::fromLatin1(c.logged) + file))
                << appLog(home).toStdString();
            closeAndExpectCleanExit(run, window);
        }
        home.launcher.clear();
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        if (c.damage == Cut) {
            ASSERT_EQ(names.size(), 3) << names.join(' ').toStdString();
            const QStringList kept =
                QDir(folder).entryList({QStringLiteral("Vellumo.conf.damaged-*")}, QDir::Files);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(shell_process::readText(folder + QLatin1Char('/') + kept.first()).toUtf8(),
                      entries + "[Mus");
            EXPECT_EQ(home.setting(QStringLiteral("Settings/slideshowName")).toString(),
                      QStringLiteral("Kept name"));
            continue;
        }
        // Nothing was written over the file, nor beside it: the session's
        // settings were kept elsewhere.
        EXPECT_EQ(names, (QStringList{"Vellumo.conf"}));
        const QFileInfo after(file);
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.ownerId(), before.ownerId());
        EXPECT_EQ(after.permissions(), before.permissions());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        if (c.damage == Folder) {
            EXPECT_EQ(QDir(file).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{"inside"});
            ASSERT_TRUE(QDir(file).removeRecursively());
            shell_process::writeText(file, entries);
        } else if (c.damage == Pipe) {
            EXPECT_FALSE(after.isFile());
            ASSERT_TRUE(QFile::remove(file));
            shell_process::writeText(file, entries);
        } else {
            EXPECT_EQ(shell_process::readText(file).toUtf8(), entries);
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, 0), 0);
        }

        // The next start reads the file and keeps what it holds.
        AppRun next(home, {}, QStringLiteral("next"));
        const QString window = mainWindowOf(next);
        ASSERT_FALSE(window.isEmpty());
        closeAndExpectCleanExit(next, window);
        EXPECT_FALSE(appLog(home).contains(QStringLiteral("Settings file")))
            << appLog(home).toStdString();
        EXPECT_EQ(home.setting(QStringLiteral("Settings/slideshowName")).toString(),
                  QStringLiteral("Kept name"));
    }
}

// A settings file the application wrote itself, with the accepted
// agreement's key (Qt escapes its version character) and shown flags of
// messages whose ids are in other scripts or hold a line break, as Qt
// writes them: read whole, start after start. Cut inside the storyboard's
// path, it is told and set aside byte for byte, and the storyboard file in
// use stays the user's.
TEST(ShellStart, AFileItWroteReadsWholeAndOneCutInsideAValueIsSetAside) {
    AppHome home(CORVANE_SLIDESHOW);
    {
        AppRun first(home, {}, QStringLiteral("first"));
        const QString window = mainWindowOf(first);
        ASSERT_FALSE(window.isEmpty());
        const QString agreement = Xdo::findWindow(QStringLiteral("Agreement"));
        ASSERT_FALSE(agreement.isEmpty()) << first.output().toStdString();
        ASSERT_TRUE(Xdo::keys(agreement, {QStringLiteral("Return")}));
        ASSERT_TRUE(first.waitForOutput(QStringLiteral("Agreement accepted")));
        closeAndExpectCleanExit(first, window);
    }
    const QString file = home.settingsFile();
    ASSERT_FALSE(file.isEmpty());
    const QString folder = QFileInfo(file).absolutePath();
    const QString storyboard = home.setting(QStringLiteral("Storyboard/slides")).toString();
    ASSERT_TRUE(QFileInfo(storyboard).isFile());
    const QStringList flags{
        QStringLiteral("MessageCenter/caf\u00e9"),
        QStringLiteral("MessageCenter/\u043d\u043e\u0432\u043e\u0441\u0442\u044c-1"),
        QStringLiteral("MessageCenter/line\nbreak"), QStringLiteral("Agreement/eula_v\x01")};
    {
        QSettings settings(file, QSettings::IniFormat);
        for (const QString& key : flags) settings.setValue(key, true);
    }
    const auto expectFlagsKept = [&] {
        for (const QString& key : flags)
            EXPECT_TRUE(home.setting(key).toBool()) << key.toStdString();
    };
    const auto setAside = [&] {
        return QDir(folder).entryList({QStringLiteral("Vellumo.conf.damaged-*")}, QDir::Files);
    };

    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        AppRun run(home, {}, QStringLiteral("again%1").arg(again));
        const QString window = mainWindowOf(run);
        ASSERT_FALSE(window.isEmpty());
        closeAndExpectCleanExit(run, window);
        EXPECT_FALSE(appLog(home).contains(QStringLiteral("Settings ")))
            << appLog(home).toStdString();
        EXPECT_EQ(setAside(), QStringList());
        expectFlagsKept();
    }

    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray whole = settings.readAll();
    settings.close();
    EXPECT_TRUE(whole.endsWith('\n')) << "Qt ends the file it writes with a line break";
    const int at = whole.indexOf("slides=");
    ASSERT_GT(at, 0);
    const QByteArray cut = whole.left(at + 7 + 20);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(cut);
    settings.close();
    {
        AppRun run(home, {}, QStringLiteral("cut"));
        const QString window = mainWindowOf(run);
        ASSERT_FALSE(window.isEmpty());
        EXPECT_TRUE(appLog(home).contains(QStringLiteral("Settings file ends cut short: ") + file))
            << appLog(home).toStdString();
        closeAndExpectCleanExit(run, window);
    }
    const QStringList kept = setAside();
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(folder + QLatin1Char('/') + kept.first());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), cut);
    EXPECT_EQ(home.setting(QStringLiteral("Storyboard/slides")).toString(), storyboard);
    expectFlagsKept();
}

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    // The stored interface language after the run.
    QString locale;
    // Lines of the application log: present, and absent.
    QString logged;
    QString notLogged;

    // Names the row in test lists; a friend, so no overloads of batched files meet.
    friend void PrintTo(const CommandLineCase& test, std::ostream* os) { *os << test.name; }
};

class ShellCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ShellCommandLine, StartsNormallyWithTheOptionsInEffect) {
    const CommandLineCase& test = GetParam();
    AppHome home(CORVANE_SLIDESHOW, false);
    AppRun run(home, test.arguments);
    const QString window = mainWindowOf(run);
    ASSERT_FALSE(window.isEmpty());
    closeAndExpectCleanExit(run, window);

    EXPECT_EQ(home.setting(QStringLiteral("locale")).toString(), test.locale);
    const QString log = appLog(home);
    if (!test.logged.isEmpty()) {
        EXPECT_TRUE(log.contains(QRegularExpression(test.logged))) << log.toStdString();
    }
    if (!test.notLogged.isEmpty()) {
        EXPECT_FALSE(log.contains(QRegularExpression(test.notLogged))) << log.toStdString();
    }
}

// The translation folder beside the executable offers "en" and "de"; an
// unknown code turns into "en".
INSTANTIATE_TEST_SUITE_P(
    Options, ShellCommandLine,
    ::testing::Values(
        // Without options the update feed is the links' address.
        CommandLineCase{
            "none",
            {},
            QString(),
            QStringLiteral("appId=vellumo, .*appCast=https://[^\\n]*/app/appcast/vellumo\\.xml"),
            QString()},
        CommandLineCase{"locale", {"-l", "de"}, "de", QString(), QString()},
        // After one dash the first letter names the option: the locale "g".
        CommandLineCase{"compactLocale", {"-lg", "x"}, "en", QString(), QString()},
        CommandLineCase{"logLevels",
                        {"--log=SoftwareUpdate=warning;Feedback"},
                        QString(),
                        QStringLiteral("\\[Feedback\\]"),
                        QStringLiteral("\\[SoftwareUpdate\\] \\[Manager\\] appId=")},
        CommandLineCase{"logDebug",
                        {"--log=SoftwareUpdate=debug;Feedback"},
                        QString(),
                        QStringLiteral("\\[SoftwareUpdate\\] \\[Manager\\] appId="),
                        QString()},
        CommandLineCase{"emptyAppcast",
                        {"--appcast="},
                        QString(),
                        QStringLiteral("appId=vellumo, .*appCast=\\n"),
                        QString()},
        // Relaunched after an update: the start waits two seconds first.
        CommandLineCase{"updated", {"--suupdated"}, QString(), QString(), QString()},
        CommandLineCase{"help", {"--help"}, QString(), QString(), QString()},
        CommandLineCase{"version", {"--version"}, QString(), QString(), QString()},
        CommandLineCase{
            "unknown", {"--no-such-option", "-z", "photo.jpg"}, QString(), QString(), QString()}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(ShellFeeds, TheUpdateCheckAsksForTheAppcastGivenOnTheCommandLine) {
    corvane_test::Nginx nginx;
    corvane_test::writeFile(nginx.file("appcast.xml"),
                            "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                            "<title>updates</title></channel></rss>\n");
    AppHome home(CORVANE_SLIDESHOW, false);
    AppRun run(home,
               {QStringLiteral("--appcast=") + QString::fromStdString(nginx.url("/appcast.xml")),
                QStringLiteral("--news=") + QString::fromStdString(nginx.url("/news.json"))});
    const QString window = mainWindowOf(run);
    ASSERT_FALSE(window.isEmpty());
    // The first silent check comes ten seconds after the start.
    EXPECT_TRUE(corvane_test::waitFor(
        [&] { return nginx.accessLog().find("GET /appcast.xml") != std::string::npos; }, 40.0))
        << nginx.allLogs();
    EXPECT_TRUE(appLog(home).contains(QStringLiteral("appCast=") +
                                      QString::fromStdString(nginx.url("/appcast.xml"))));
    closeAndExpectCleanExit(run, window);
}

TEST(ShellAgreement, DecliningEndsTheRunWithExitCodeZero) {
    AppHome home(CORVANE_SLIDESHOW);
    home.checkLeaks = true;
    AppRun run(home, {});
    ASSERT_FALSE(mainWindowOf(run).isEmpty());
    const QString agreement = Xdo::findWindow(QStringLiteral("Agreement"));
    ASSERT_FALSE(agreement.isEmpty()) << run.output().toStdString();
    ASSERT_TRUE(Xdo::keys(agreement, {QStringLiteral("Escape")}));
    EXPECT_EQ(run.waitForExit(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("Agreement rejected")));
    EXPECT_FALSE(home.setting(QStringLiteral("Agreement/eula_v\x01")).toBool());
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

// A window of the test process over the application's.
class CoveringWindow {
public:
    CoveringWindow() {
        window_.setTitle(QStringLiteral("Covering window"));
        window_.setGeometry(0, 0, 1920, 1080);
        window_.show();
    }
    QString id() const { return QString::number(window_.winId()); }

private:
    QWindow window_;
};

TEST(ShellSecondStart, HandsItsArgumentsToTheRunningInstanceWhichRaisesItsWindow) {
    AppHome home(CORVANE_SLIDESHOW);
    AppRun first(home, {}, QStringLiteral("first"));
    const QString window = mainWindowOf(first);
    ASSERT_FALSE(window.isEmpty());

    // Accepting the agreement is stored.
    const QString agreement = Xdo::findWindow(QStringLiteral("Agreement"));
    ASSERT_FALSE(agreement.isEmpty()) << first.output().toStdString();
    ASSERT_TRUE(Xdo::keys(agreement, {QStringLiteral("Return")}));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("Agreement accepted")))
        << first.output().toStdString();
    EXPECT_TRUE(home.setting(QStringLiteral("Agreement/eula_v\x01")).toBool());
    // A first run thanks for installing once the agreement is accepted.
    EXPECT_TRUE(shell_process::waitUntil([&] {
        return home.browserLog().contains(QStringLiteral("/thanks-for-installing"));
    })) << home.browserLog().toStdString();

    CoveringWindow cover;
    ASSERT_TRUE(shell_process::waitUntil([&] { return Xdo::stackedAbove(cover.id(), window); }));

    QStringList logs = home.dataFiles(QStringLiteral("*.log"));
    logs.sort();
    EXPECT_EQ(home.dataFiles(QStringLiteral("app_*.log")).size(), 1)
        << logs.join(' ').toStdString();
    EXPECT_EQ(home.dataFiles(QStringLiteral("corvane_*.log")).size(), 1);
    EXPECT_EQ(home.dataFiles(QStringLiteral("log_*.log")).size(), 1);
    AppRun second(home, {QStringLiteral("--no-such-option"), QStringLiteral("photo.jpg")},
                  QStringLiteral("second"));
    EXPECT_EQ(second.waitForExit(), 0) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QStringLiteral("handing the arguments over")))
        << second.output().toStdString();
    EXPECT_FALSE(second.output().contains(managerLine)) << "the second start made services";
    QStringList logsAfter = home.dataFiles(QStringLiteral("*.log"));
    logsAfter.sort();
    EXPECT_EQ(logsAfter, logs) << "the second start left no log";

    EXPECT_TRUE(shell_process::waitUntil([&] { return Xdo::stackedAbove(window, cover.id()); }))
        << "the running instance stayed below";

    // The installer mode does not hand over. It replaces only a folder that
    // holds the program: an older one stands there.
    const QString target = home.path(QStringLiteral("installed"));
    shell_process::writeText(target + QStringLiteral("/slideshow"), "#!/bin/sh\n");
    QFile::setPermissions(target + QStringLiteral("/slideshow"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    AppRun installer(home,
                     {QStringLiteral("--suinstall=") + target, QStringLiteral("--sunolaunch")},
                     QStringLiteral("installer"));
    EXPECT_EQ(installer.waitForExit(), 0) << installer.output().toStdString();
    EXPECT_TRUE(installer.output().contains(QStringLiteral("install update requested")))
        << installer.output().toStdString();
    EXPECT_FALSE(installer.output().contains(QStringLiteral("handing the arguments over")));
    EXPECT_FALSE(installer.output().contains(managerLine));

    closeAndExpectCleanExit(first, window);
}

}  // namespace
