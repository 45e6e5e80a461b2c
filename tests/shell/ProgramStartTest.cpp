// Programs the application starts (the desktop's opener for the help
// pages, a link and the output folder) while it holds a photo and the music
// open on a share whose closes stopped answering, as a desktop share's do:
// each starts at once, holds no file of the share, and the window answers
// throughout. The share (data/stalling-fs.py) is mounted in a private mount
// namespace of a child process that runs the test again.
#include "app/viewmodels/Music.h"
#include "base/FileSystem.h"
#include "base/Launcher.h"

#include "PreviewTestSupport.h"
#include "ProcessTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using app_test::qt;
using shell_process::AppHome;
using shell_process::AppRun;
using shell_process::Xdo;

const char* const kShareVariable = "CORVANE_TEST_PROGRAM_START_SHARE";

class ProgramStart : public ::testing::Test {
protected:
    // In the parent: runs this test again in a child with the share mounted
    // and returns false (the test is skipped where no such mount can be
    // made). In the child: true.
    // `onlyCloses`: only closes stop answering, every other request is
    // answered; else every request stops while the share is stalled.
    bool inChild(bool onlyCloses = true) {
        const QString root = QString::fromLocal8Bit(qgetenv(kShareVariable));
        if (!root.isEmpty()) {
            root_ = root;
            return true;
        }
        root_ = qt(folder_.folder().string());
        QProcessEnvironment modes;
        if (onlyCloses) modes.insert(QStringLiteral("STALLING_FS_CLOSES"), QStringLiteral("1"));
        skip_ = shell_process::runAgainOnStallingShare(kShareVariable, root_, {}, modes);
        return false;
    }

    QString source() const { return root_ + QStringLiteral("/source"); }
    QString share() const { return root_ + QStringLiteral("/share"); }
    QString control() const { return root_ + QStringLiteral("/control"); }

    // Closes of files of the share wait until release().
    void stallCloses() { shell_process::writeText(control() + QStringLiteral("/stall-close"), ""); }
    // Every request to the share waits until release().
    void stallAll() { shell_process::writeText(control() + QStringLiteral("/stall"), ""); }
    void release() {
        QFile::remove(control() + QStringLiteral("/stall-close"));
        QFile::remove(control() + QStringLiteral("/stall"));
    }

    // The files of the share process `pid` holds open.
    QStringList heldOnShare(qint64 pid) const {
        QStringList held;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd :
             fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget().startsWith(share() + QLatin1Char('/')))
                held << fd.symLinkTarget();
        return held;
    }

    corvane_test::ScratchFolder folder_{"program-start"};
    QString root_;
    // Why the test could not run here; empty when it ran.
    std::string skip_;
};

TEST_F(ProgramStart, OpenersStartAtOnceWhileAShareHoldsItsClosesAndTheWindowAnswers) {
    if (!inChild()) {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        return;
    }
    corvane_test::GeneratedFolder files("program-start-files");
    const std::pair<QString, QString> shared =
        shell_process::sharePhotoAndSong(files, source(), share());
    ASSERT_FALSE(HasFailure()) << "the photo and the music are on the share";
    const QString photo = shared.first;
    const QString song = shared.second;

    AppHome home(CORVANE_SLIDESHOW, false);
    // The desktop's opener (the system's xdg-open) hands everything to the
    // browser: this one records what it is asked, and the descriptors it
    // holds, which it has from whoever started it.
    shell_process::writeText(home.browser(),
                             "#!/bin/sh\n"
                             "ls -l /proc/$$/fd > '" +
                                 home.path(QStringLiteral("held.part")).toUtf8() +
                                 "' 2>&1\n"
                                 "cat '" +
                                 home.path(QStringLiteral("held.part")).toUtf8() + "' >> '" +
                                 home.path(QStringLiteral("held.log")).toUtf8() +
                                 "'\n"
                                 "printf '%s\\n' \"$*\" >> '" +
                                 home.path(QStringLiteral("browser.log")).toUtf8() + "'\n");
    const QString videos = home.path(QStringLiteral("videos"));
    QDir().mkpath(videos);
    const QString storyboard = home.path(QStringLiteral("storyboard.xml"));
    shell_process::writeText(
        storyboard,
        QStringLiteral("<Slides><Slide filePath=\"%1\"/></Slides>\n").arg(photo).toUtf8());
    home.presetSettings(QStringLiteral("tollwick.com"),
                        {{QStringLiteral("Settings/needClarify"), false},
                         {QStringLiteral("Storyboard/slides"), storyboard},
                         {QStringLiteral("Music/filePath"), song},
                         {QStringLiteral("Settings/outputFolder"), videos}});

    AppRun run(home, {});
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
    const qint64 pid = run.processId();
    // The application holds the photo and the music open, as it does while
    // they are on its storyboard.
    ASSERT_TRUE(app_test::waitFor([&] {
        const QStringList held = heldOnShare(pid);
        return held.contains(photo) || held.contains(song);
    })) << run.output().toStdString();

    stallCloses();
    const auto browserLines = [&] {
        return home.browserLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // Each start reaches the browser: the wait ends on that, and a start
    // that waited on the share would only end when the test releases it.
    struct Row {
        const char* name;
        QStringList keys;
        QString expected;
    };
    const Row rows[] = {
        {"Help Center (F1)", {QStringLiteral("F1")}, QStringLiteral("/howto/howto-make-slideshow")},
        {"a link of the Help menu",
         {QStringLiteral("alt+h"), QStringLiteral("Down"), QStringLiteral("Down"),
          QStringLiteral("Return")},
         QStringLiteral("/video/how-to-use-vellumo")},
    };
    for (const Row& row : rows) {
        const int before = browserLines().size();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(Xdo::keys(window, row.keys)) << row.name;
        EXPECT_TRUE(app_test::waitFor([&] { return browserLines().size() > before; }))
            << row.name << "\n"
            << run.output().toStdString();
        std::cout << "[          ] " << row.name << ": the browser ran " << clock.elapsed()
                  << " ms after the keys were sent" << std::endl;
        EXPECT_TRUE(browserLines().value(before).contains(row.expected))
            << row.name << ": " << browserLines().join('|').toStdString();
    }

    // Whatever was started held no file of the share.
    const QString held = shell_process::readText(home.path(QStringLiteral("held.log")));
    EXPECT_FALSE(held.isEmpty());
    EXPECT_FALSE(held.contains(share())) << held.toStdString();

    // The window answered the keys all along; it ends once the share
    // answers again (the files it holds close at its end).
    release();
    ASSERT_TRUE(Xdo::close(window));
    EXPECT_EQ(run.waitForExit(shell_process::quitMs), 0) << run.output().toStdString();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

// The same starts made by this process's own code, the output folder's
// among them, while this process holds the music and a photo of the share
// (the photo even without close-on-exec, as a careless open would leave
// it): each call returns at once and its program starts.
TEST_F(ProgramStart, TheOutputFolderAndPagesOpenAtOnceWhileThisProcessHoldsFilesOfTheShare) {
    if (!inChild()) {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        return;
    }
    corvane_test::GeneratedFolder files("program-start-own");
    const std::pair<QString, QString> shared =
        shell_process::sharePhotoAndSong(files, source(), share());
    ASSERT_FALSE(HasFailure()) << "the photo and the music are on the share";
    const QString photo = shared.first;
    const QString song = shared.second;
    const QString videos = qt(files.file("videos"));
    ASSERT_TRUE(QDir().mkpath(videos));
    const QString video = videos + QStringLiteral("/My Show.mp4");
    shell_process::writeText(video, "not really a video");

    app_test::clearSettings();
    const auto slideshow = app_test::makeSlideshow();
    ViewModel::Music music(slideshow);
    music.setFilePath(song);
    ASSERT_TRUE(app_test::waitFor([&] { return !music.loading(); }));
    const int leaked = ::open(QFile::encodeName(photo).constData(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    const qint64 self = QCoreApplication::applicationPid();
    ASSERT_TRUE(heldOnShare(self).contains(photo));

    // The desktop's opener (the system's xdg-open) hands pages and folders
    // to the browser, which records them and the descriptors it holds.
    const QString browser = qt(files.file("browser"));
    const QString log = qt(files.file("browser.log"));
    const QString heldLog = qt(files.file("held.log"));
    shell_process::writeText(browser,
                             "#!/bin/sh\n"
                             "ls -l /proc/$$/fd >> '" +
                                 heldLog.toUtf8() +
                                 "' 2>&1\n"
                                 "printf '%s\\n' \"$*\" >> '" +
                                 log.toUtf8() + "'\n");
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldBrowser = qgetenv("BROWSER");
    qputenv("BROWSER", QFile::encodeName(browser));

    stallCloses();
    const auto lines = [&] {
        return shell_process::readText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const struct {
        const char* name;
        std::function<bool()> start;
        QString expected;
    } rows[] = {
        {"output folder", [&] { return Base::FileSystem::show(video); },
         QUrl::fromLocalFile(videos).toString(QUrl::FullyEncoded)},
        {"the output folder opened", [&] { return Base::FileSystem::open(videos); },
         QUrl::fromLocalFile(videos).toString(QUrl::FullyEncoded)},
        {"a page",
         [] { return Base::Launcher::openUrl(QUrl(QStringLiteral("https://example.invalid/a"))); },
         QStringLiteral("https://example.invalid/a")},
    };
    for (const auto& row : rows) {
        const int before = lines().size();
        QElapsedTimer clock;
        clock.start();
        // Returns at once: a start that waited on the share would hold the
        // test here until the share answers, which it does only at the end.
        EXPECT_TRUE(row.start()) << row.name;
        const qint64 returned = clock.elapsed();
        EXPECT_TRUE(app_test::waitFor([&] { return lines().size() > before; })) << row.name;
        std::cout << "[          ] " << row.name << ": the call returned after " << returned
                  << " ms, the browser ran after " << clock.elapsed() << " ms" << std::endl;
        EXPECT_EQ(lines().value(before), row.expected) << row.name;
    }
    const QString held = shell_process::readText(heldLog);
    EXPECT_FALSE(held.isEmpty());
    EXPECT_FALSE(held.contains(share())) << held.toStdString();

    qputenv("BROWSER", oldBrowser);
    release();
    ::close(leaked);
}

// A folder of the search path, first in it, on a share that stopped
// answering (a ~/bin on a home share): asking for a page, a folder or the
// opener's presence returns at once on this (the window's) thread; a start
// by a local path meanwhile starts and is told so while the one held by the
// share is still untold; that one is told as not started once its bound
// has passed, and nothing it asked for ever runs. Later searches pass over
// that folder until it answers again.
TEST_F(ProgramStart, AFolderOfThePathOnASilentShareHoldsOnlyItsOwnStart) {
    if (!inChild(false)) {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        return;
    }
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/bin")));
    const QString videos = qt(folder_.file("videos"));
    ASSERT_TRUE(QDir().mkpath(videos));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(share() + QStringLiteral("/bin")) + ':' + oldPath);

    // Should a call wait on the share, the share is let go after the tests'
    // bound, so that the call returns and the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool heldTheCaller = false;
    stallAll();
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!returned.wait_for(lock, std::chrono::milliseconds(app_test::waitMs),
                               [&] { return done; })) {
            heldTheCaller = true;
            release();
        }
    });

    QObject context;
    std::optional<int> page;
    std::optional<int> folder;
    const bool canOpen = Base::Launcher::canOpenUrls();
    const bool pageAsked =
        Base::Launcher::openUrl(QUrl(QStringLiteral("https://example.invalid/help")), &context,
                                [&](int error) { page = error; });
    const bool folderAsked =
        Base::FileSystem::show(videos, &context, [&](int error) { folder = error; });
    // A program by its path, on a local disk.
    const QString ran = qt(folder_.file("local-ran"));
    std::optional<int> local;
    const bool localAsked =
        Base::Launcher::start(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("echo ran > '%1'").arg(ran)},
                              &context, [&](int error) { local = error; });
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_all();
    watchdog.join();
    EXPECT_FALSE(heldTheCaller) << "a call waited on the share";
    EXPECT_TRUE(canOpen);
    EXPECT_TRUE(pageAsked);
    EXPECT_TRUE(folderAsked);
    ASSERT_TRUE(localAsked);

    // The local start is told while those held by the share are not.
    ASSERT_TRUE(app_test::waitFor([&] { return local.has_value(); }));
    EXPECT_EQ(local.value_or(-1), 0);
    EXPECT_FALSE(page.has_value()) << "told " << page.value_or(0);
    EXPECT_FALSE(folder.has_value()) << "told " << folder.value_or(0);
    EXPECT_TRUE(app_test::waitFor([&] { return QFileInfo::exists(ran); }));

    // Past their bound they are told as not started.
    EXPECT_TRUE(app_test::waitFor([&] { return page.has_value() && folder.has_value(); }));
    EXPECT_EQ(page.value_or(0), ETIMEDOUT);
    EXPECT_EQ(folder.value_or(0), ETIMEDOUT);

    // From then on searches pass over the silent folder while it is silent:
    // a program of a later folder starts, and one found nowhere else is told
    // as not started, both at once.
    const QString searched = qt(folder_.file("searched-ran"));
    struct Row {
        const char* name;
        QString program;
        QStringList arguments;
        int error;
    };
    const Row whileSilent[] = {
        {"a program of a later folder",
         QStringLiteral("sh"),
         {QStringLiteral("-c"), QStringLiteral("echo ran > '%1'").arg(searched)},
         0},
        {"a program found nowhere else", QStringLiteral("only-on-the-share"), {}, ETIMEDOUT},
    };
    for (const Row& row : whileSilent) {
        SCOPED_TRACE(row.name);
        std::optional<int> told;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(Base::Launcher::start(row.program, row.arguments, &context,
                                          [&](int error) { told = error; }));
        ASSERT_TRUE(app_test::waitFor([&] { return told.has_value(); }));
        EXPECT_EQ(told.value_or(-1), row.error);
        EXPECT_LT(clock.elapsed(), Base::Launcher::startBoundMs) << "it waited for the share";
    }
    EXPECT_TRUE(app_test::waitFor([&] { return QFileInfo::exists(searched); }));

    // Once the share answers, its folder is searched again.
    const QString again = qt(folder_.file("share-ran"));
    shell_process::writeText(source() + QStringLiteral("/bin/only-on-the-share"),
                             "#!/bin/sh\necho ran > '" + again.toUtf8() + "'\n");
    QFile::setPermissions(source() + QStringLiteral("/bin/only-on-the-share"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    release();
    int told = -1;
    EXPECT_TRUE(app_test::waitFor([&] {
        const auto found = std::make_shared<std::optional<int>>();
        Base::Launcher::start(QStringLiteral("only-on-the-share"), {}, &context,
                              [found](int error) { *found = error; });
        if (!app_test::waitFor([&] { return found->has_value(); })) return false;
        told = found->value();
        return told == 0;
    })) << "told "
        << told;
    EXPECT_TRUE(app_test::waitFor([&] { return QFileInfo::exists(again); }));
    qputenv("PATH", oldPath);
}

}  // namespace
