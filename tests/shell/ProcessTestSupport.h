// Helpers of the tests that start the application as a child process on the
// test's X display: a scratch home per test (HOME, XDG folders, TMPDIR, a
// browser that records what it is asked to open, the executable linked into
// a folder of its own beside its agreement text and translation files),
// the child with its output in a file, and xdotool to find windows and send
// keys. Every wait is bounded and fails the test when it runs out.
#pragma once

#include "AppTestSupport.h"
#include "PreviewTestSupport.h"
#include "base/Launcher.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>

#include <boost/filesystem.hpp>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstring>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace shell_process {

// Bound of a start of the sanitized application on a loaded machine.
constexpr int startMs = 120000;
// Bound of any other wait.
constexpr int waitMs = 60000;
// Bound of the application's end after a close or a confirmed quit: far
// below what the work it must not wait for would take (a stuck share, a
// render of minutes).
constexpr int quitMs = 30000;

// The title of the application's main window.
inline const QString mainTitle = QStringLiteral("Vellumo");

// Turns the event loop (the test's own windows need it) until `condition`
// holds; false after limitMs.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = waitMs) {
    return app_test::waitFor(condition, limitMs);
}

inline QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

inline void writeText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Runs a helper program to its end; its standard output, empty when it
// failed or ran out of time.
inline QString runTool(const QString& program, const QStringList& arguments, int limitMs = waitMs,
                       int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5000);
        if (exitCode) *exitCode = -1;
        return QString();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// xdotool on the display the test runs on.
class Xdo {
public:
    // The first visible window whose whole title is `title`; empty when none
    // appeared in time.
    static QString findWindow(const QString& title, int limitMs = startMs) {
        const QString id = runTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')},
            limitMs);
        return id.section(QLatin1Char('\n'), 0, 0);
    }
    // A visible window titled `title` other than `except` (a dialog that
    // carries the main window's title); empty when none appeared in time.
    static QString findOtherWindow(const QString& title, const QString& except,
                                   int limitMs = waitMs) {
        QString found;
        waitUntil(
            [&] {
                const QString ids = runTool(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
                for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    if (id != except) found = id;
                return !found.isEmpty();
            },
            limitMs);
        return found;
    }
    static bool visible(const QString& window) {
        const QString ids = runTool(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral(".*")});
        return ids.split(QLatin1Char('\n')).contains(window);
    }
    // Gives the window the keyboard focus, then sends the keys to it.
    static bool keys(const QString& window, const QStringList& keys) {
        int code = -1;
        runTool(
            QStringLiteral("xdotool"),
            QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                        QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
                keys,
            waitMs, &code);
        return code == 0;
    }
    static bool type(const QString& window, const QString& text) {
        int code = -1;
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                 QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text},
                waitMs, &code);
        return code == 0;
    }
    // Asks the window to close as a window manager would (WM_DELETE_WINDOW);
    // there is no window manager on the test's display.
    static bool close(const QString& window) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        const auto atom = [connection](const char* name) { return internAtom(connection, name); };
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window.toUInt();
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_void_cookie_t sent =
            xcb_send_event_checked(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char*>(&event));
        xcb_generic_error_t* error = xcb_request_check(connection, sent);
        const bool delivered = error == nullptr && event.window != 0;
        free(error);
        xcb_disconnect(connection);
        return delivered;
    }
    // Whether the application's window thread answers: sends the window a
    // ping (_NET_WM_PING), which Qt answers on that thread, and waits for
    // the answer; false when none came within limitMs.
    static bool ping(const QString& window, int limitMs = waitMs) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const auto atom = [connection](const char* name) { return internAtom(connection, name); };
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t ping = atom("_NET_WM_PING");
        // The answer goes to the root window, to those who watch its
        // structure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        static uint32_t stamp = 0;
        const uint32_t sent = ++stamp;
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window.toUInt();
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = sent;
        event.data.data32[2] = event.window;
        xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
        bool answered = false;
        QDeadlineTimer deadline(limitMs);
        while (!answered && !xcb_connection_has_error(connection)) {
            while (xcb_generic_event_t* got = xcb_poll_for_event(connection)) {
                if ((got->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(got);
                    answered = answered ||
                               (message->type == protocols && message->data.data32[0] == ping &&
                                message->data.data32[1] == sent);
                }
                free(got);
            }
            if (answered || deadline.hasExpired()) break;
            pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&socket, 1, static_cast<int>(qMin<qint64>(deadline.remainingTime(), 100)));
        }
        xcb_disconnect(connection);
        return answered;
    }
    // Whether `upper` is stacked above `lower` among the top-level windows;
    // false when either is not one.
    static bool stackedAbove(const QString& upper, const QString& lower) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        bool above = false;
        if (!xcb_connection_has_error(connection)) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
            if (tree) {
                // Children come bottom first.
                const xcb_window_t* children = xcb_query_tree_children(tree);
                int upperAt = -1;
                int lowerAt = -1;
                for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                    if (children[i] == upper.toUInt()) upperAt = i;
                    if (children[i] == lower.toUInt()) lowerAt = i;
                }
                above = upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
                free(tree);
            }
        }
        xcb_disconnect(connection);
        return above;
    }
    // "x y width height" of the window as the X server has it.
    static QString geometry(const QString& window) {
        const QString shell =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        QStringList values;
        for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="})
            for (const QString& line : shell.split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String(key))) values << line.mid(int(strlen(key)));
        return values.join(QLatin1Char(' '));
    }

private:
    static xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
};

// Where a process test keeps a file worth looking at after the run (a
// screenshot), beside the test binaries.
inline QString artifact(const QString& name) {
    const QString folder = QStringLiteral(CORVANE_TEST_BINARY_DIR "/process-artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// The folders one or more runs of the application share.
class AppHome {
public:
    // withAgreement: an agreement text beside the executable, so the runs
    // are asked for it.
    explicit AppHome(const char* executable, bool withAgreement = true)
        : scratch_("shell-process"), root_(QString::fromStdString(scratch_.folder().string())) {
        for (const char* folder : {"home", "config", "data", "cache", "tmp", "bin/translation"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        QDir().mkpath(path(QStringLiteral("runtime")));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // A hard link keeps the executable's own folder, which the
        // application reads its agreement and translations from, private.
        const std::string source = boost::filesystem::canonical(executable).string();
        boost::system::error_code ec;
        boost::filesystem::create_hard_link(source, executableStd(), ec);
        if (ec) boost::filesystem::copy_file(source, executableStd());

        if (withAgreement)
            writeText(path(QStringLiteral("bin/doc/vellumo/eula.txt")),
                      "Terms of use of the test.\n");
        for (const char* language : {"en", "de"})
            writeText(path(QStringLiteral("bin/translation/Vellumo_%1.qm").arg(language)), "");

        writeText(browser(), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                 path(QStringLiteral("browser.log")).toUtf8() + "'\n");
        QFile::setPermissions(browser(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Whether the runs report leaks at their end.
    bool checkLeaks = false;
    // Further AddressSanitizer options of the runs.
    QString asanOptions;
    // A command and its arguments the runs start through, before the
    // executable; none when empty.
    QStringList launcher;
    // Folders put first in the search path (PATH) of the runs.
    QStringList pathFirst;

    QString path(const QString& name) const { return root_ + QLatin1Char('/') + name; }
    QString executable() const { return path(QStringLiteral("bin/slideshow")); }
    QString browser() const { return path(QStringLiteral("browser")); }
    // What the application asked the browser to open, one line a page.
    QString browserLog() const { return readText(path(QStringLiteral("browser.log"))); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("BROWSER"), browser());
        env.insert(QStringLiteral("DEFAULT_BROWSER"), browser());
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        if (!pathFirst.isEmpty())
            env.insert(QStringLiteral("PATH"),
                       (pathFirst + QStringList{env.value(QStringLiteral("PATH"))})
                           .join(QLatin1Char(':')));
        env.insert(
            QStringLiteral("ASAN_OPTIONS"),
            (checkLeaks ? QStringLiteral("detect_leaks=1") : QStringLiteral("detect_leaks=0")) +
                (asanOptions.isEmpty() ? QString() : QLatin1Char(':') + asanOptions));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("print_suppressions=0:suppressions=" CORVANE_TEST_SOURCE_DIR
                                  "/lsan-suppressions.txt"));
        env.insert(QStringLiteral("UBSAN_OPTIONS"),
                   QStringLiteral("print_stacktrace=1:halt_on_error=1"));
        return env;
    }

    // Files under the data folder whose names match `pattern`.
    QStringList dataFiles(const QString& pattern) const {
        QStringList found;
        QDirIterator it(path(QStringLiteral("data")), {pattern}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        return found;
    }

    // The application's settings file, empty before the first run wrote it.
    QString settingsFile() const {
        QDirIterator it(path(QStringLiteral("config")), {QStringLiteral("Vellumo.conf")},
                        QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    QVariant setting(const QString& key) const {
        return QSettings(settingsFile(), QSettings::IniFormat).value(key);
    }
    // Writes settings before the first run.
    void presetSettings(const QString& organization, const QVariantMap& values) const {
        QSettings settings(path(QStringLiteral("config/%1/Vellumo.conf").arg(organization)),
                           QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
    }

private:
    std::string executableStd() const { return executable().toStdString(); }

    corvane_test::ScratchFolder scratch_;
    QString root_;
};

// One run of the application; killed when still running at the end.
class AppRun {
public:
    AppRun(const AppHome& home, const QStringList& arguments, const QString& name = "run")
        : output_(home.path(name + QStringLiteral(".out"))) {
        process_.setProcessEnvironment(home.environment());
        process_.setWorkingDirectory(home.path(QStringLiteral("home")));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(output_);
        if (home.launcher.isEmpty())
            process_.start(home.executable(), arguments);
        else
            process_.start(home.launcher.first(),
                           home.launcher.mid(1) + QStringList{home.executable()} + arguments);
        started_ = process_.waitForStarted(waitMs);
    }
    ~AppRun() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(waitMs);
    }

    bool started() const { return started_; }
    // The exit code, -1 when it crashed or is still running after limitMs.
    int waitForExit(int limitMs = startMs) {
        if (!process_.waitForFinished(limitMs) && process_.state() != QProcess::NotRunning)
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return process_.processId(); }
    // Standard output and error so far.
    QString output() const { return readText(output_); }
    // Waits until the output holds `text`.
    bool waitForOutput(const QString& text, int limitMs = startMs) const {
        return waitUntil([&] { return output().contains(text); }, limitMs);
    }

private:
    QString output_;
    QProcess process_;
    bool started_ = false;
};

// A helper program started the way the application starts programs:
// through the launcher made at the start of the test process, so that it
// holds none of the files this process has open. Started from this process
// instead, its exec would wait for the close of any file of a share that
// stopped answering (files are opened close-on-exec). Offers the calls of
// QProcess the tests use.
class LaunchedProcess {
public:
    void start(const QString& program, const QStringList& arguments) {
        pid_ = 0;
        pidFile_ = QString::fromStdString(scratch_.folder().string()) +
                   QStringLiteral("/pid-%1").arg(++starts_);
        started_ = Base::Launcher::start(
            QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && "
                                       "exec \"$@\""),
                        pidFile_, program} +
                arguments);
    }
    // Once it tells its process id.
    bool waitForStarted(int limitMs = waitMs) {
        if (!started_) return false;
        waitUntil([&] { return readText(pidFile_).trimmed().toLongLong() > 0; }, limitMs);
        pid_ = readText(pidFile_).trimmed().toLongLong();
        return pid_ > 0;
    }
    qint64 processId() const { return pid_; }
    // Running until the launcher has reaped it.
    QProcess::ProcessState state() const {
        return pid_ > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid_))
                   ? QProcess::Running
                   : QProcess::NotRunning;
    }
    bool waitForFinished(int limitMs = waitMs) {
        return waitUntil([&] { return state() == QProcess::NotRunning; }, limitMs);
    }

private:
    corvane_test::ScratchFolder scratch_{"launched"};
    QString pidFile_;
    int starts_ = 0;
    bool started_ = false;
    qint64 pid_ = 0;
};

// What a sanitizer reports, empty when it reported nothing.
inline QString sanitizerReport(const QString& output) {
    const int at = output.indexOf(QStringLiteral("Sanitizer"));
    return at < 0 ? QString() : output.mid(qMax(0, at - 200), 4000);
}

// Puts a photo "shared.jpg" and a one-second "song.wav", made in `files`,
// in `source`, the folder a stalling share serves on `share`; their paths
// on the share.
inline std::pair<QString, QString> sharePhotoAndSong(corvane_test::GeneratedFolder& files,
                                                     const QString& source, const QString& share) {
    EXPECT_TRUE(QFile::copy(app_test::qt(app_test::makePhoto(files, "shared.jpg")),
                            source + QStringLiteral("/shared.jpg")));
    EXPECT_TRUE(QFile::copy(app_test::qt(app_test::makeTone(files, 1.0)),
                            source + QStringLiteral("/song.wav")));
    return {share + QStringLiteral("/shared.jpg"), share + QStringLiteral("/song.wav")};
}

// Runs the current test again in a child process whose private mount
// namespace has the tests' stalling file system (data/stalling-fs.py)
// serving `root`/source on `root`/share, steered through `root`/control.
// `modes` adds the file system's settings (STALLING_FS_…) to the child's
// environment, `variable` names `root` there, and `folders` are made under
// `root` first. Waits for the child; the reason the test is to be skipped
// (no private mount namespace or no FUSE here), else empty.
inline std::string runAgainOnStallingShare(const char* variable, const QString& root,
                                           const QStringList& folders,
                                           const QProcessEnvironment& modes = {}) {
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        return "no private mount namespace here";
    for (const QString& name :
         QStringList{QStringLiteral("source"), QStringLiteral("share"), QStringLiteral("control")} +
             folders)
        QDir().mkpath(root + QLatin1Char('/') + name);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), root);
    for (const QString& key : modes.keys()) environment.insert(key, modes.value(key));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
         QStringLiteral(CORVANE_TEST_SOURCE_DIR "/data/with-stalling-fs"),
         root + QStringLiteral("/source"), root + QStringLiteral("/share"),
         root + QStringLiteral("/control"), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    EXPECT_TRUE(child.waitForFinished(startMs * 2));
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        return "no FUSE file system can be mounted here";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    return {};
}

}  // namespace shell_process
