#include "softwareupdate/Installer.h"
#include "softwareupdate/Parameters.h"

#include "ManagerTestSupport.h"
#include "feedback/AnalyticsCollector.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdint>
#include <map>
#include <tuple>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using SoftwareUpdate::Installer;
using SoftwareUpdate::Parameters;
using softwareupdate_test::waitFor;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A file's bytes, or for a large one (the sanitized helper program, over
// 100 MB, linked or copied into every folder) its size and digest. Digests
// are kept by file identity: the tests read the same linked program again
// and again, and hashing it each time would cost more than the tests.
QByteArray read(const QString& path) {
    constexpr qint64 kWholeUpTo = 64 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    struct stat st {};
    if (file.size() <= kWholeUpTo || ::fstat(file.handle(), &st) != 0) return file.readAll();
    // Not the change time: linking the program elsewhere changes it.
    using Identity = std::tuple<dev_t, ino_t, off_t, std::int64_t>;
    static std::map<Identity, QByteArray> digests;
    const Identity identity{st.st_dev, st.st_ino, st.st_size,
                            st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    QByteArray& digest = digests[identity];
    if (digest.isEmpty()) {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        if (!hash.addData(&file)) return "<unreadable>";
        digest = QByteArray::number(file.size()) + " bytes, SHA-1 " + hash.result().toHex();
    }
    return digest;
}

// A runnable file standing in for an installed version of a program.
void writeProgram(const QString& path) {
    write(path, "#!/bin/sh\n# the installed version\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
}

// Every entry under `folder`: files with their bytes, folders and links
// marked as such.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink())
            entries[name] = "link to " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            entries[name] = "<folder>";
        else
            entries[name] = read(info.filePath());
    }
    return entries;
}

// The usage events the collector received, as "category/action/label".
QStringList eventsAt(const corvane_test::AnalyticsCollector& collector) {
    QStringList events;
    for (const corvane_test::CollectorHit& hit : collector.hits()) {
        const QUrlQuery query(QUrl(QStringLiteral("http://collector") + qs(hit.uri)));
        const auto value = [&](const char* key) {
            return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        };
        events << value("ec") + "/" + value("ea") + "/" + value("el");
    }
    return events;
}

// Whether runs as the unprivileged user "nobody" are possible here: as root,
// with setpriv, and with `folder` and the helper program within its reach.
bool canRunAsNobody(const QString& folder) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return false;
    return QProcess::execute(QStringLiteral("setpriv"),
                             {"--reuid=65534", "--regid=65534", "--clear-groups", "test", "-x",
                              folder, "-a", "-x", QStringLiteral(INSTALLER_HELPER)}) == 0;
}

// Gives the scratch tree below `path` to the unprivileged user.
void giveToNobody(const QString& path) {
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths{path};
    while (it.hasNext()) paths << it.next();
    for (const QString& entry : paths)
        ASSERT_EQ(::lchown(QFile::encodeName(entry).constData(), 65534, 65534), 0)
            << entry.toStdString();
}

// How a run of the helper differs from a plain one.
struct Setting {
    // Run as the unprivileged user "nobody".
    bool unprivileged = false;
    QString workingDirectory;
    // Replaces the variable's value.
    QMap<QString, QString> environment;
    // Shell commands run as root in a mount namespace of the run's own
    // before the program starts (bind mounts seen by it alone).
    QString mountFirst;
};

// A scratch "new version" folder holding the helper program under a name of
// the test's choice, the launcher script beside it and the payload, and an
// installed folder (with blanks, quotes and a dollar sign in its name).
class InstallerMode : public ::testing::Test {
protected:
    // A fresh layout in a folder of its own under the scratch folder.
    void prepare(const QString& name) {
        root_ = qs(scratch_.file(name.toStdString()));
        newVersion_ = root_ + "/new version";
        installed_ = root_ + "/opt/my \"app\" $HOME `id`";
        marker_ = root_ + "/restarted.txt";
        QDir().mkpath(newVersion_);
        write(newVersion_ + "/payload.txt", "new");
        write(newVersion_ + "/sub/data.bin", QByteArray("new\0data", 8));
        write(installed_ + "/payload.txt", "old");
        write(installed_ + "/sub/data.bin", "old data");
        write(installed_ + "/only-here.txt", "mine");
        write(installed_ + "/sub/only-here-too.txt", "mine too");
    }

    // The helper as newVersion_/<name>, with the script <base>.sh beside it
    // that writes its path and arguments to marker_; the installed folder
    // holds an older program of that name.
    // copy: a copy of its own rather than a link to the built program (whose
    // owner then may change).
    void placeHelper(const QString& name, const QString& script, bool copy = false) {
        const QString target = newVersion_ + "/" + name;
        QDir().mkpath(newVersion_);
        if (copy || ::link(INSTALLER_HELPER, QFile::encodeName(target).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(INSTALLER_HELPER), target));
        }
        writeProgram(installed_ + "/" + name);
        write(newVersion_ + "/" + script,
              "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker_.toUtf8() + ".part' && mv '" +
                  marker_.toUtf8() + ".part' '" + marker_.toUtf8() + "'\n");
    }

    struct Run {
        int exitCode = -1;
        QStringList report;
    };

    // Runs `program` on an X display of its own and waits for its end.
    Run run(const QString& program, const QStringList& arguments, const QString& press = QString(),
            const Setting& setting = Setting()) {
        const QString reportPath = root_ + "/report.txt";
        QFile::remove(reportPath);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("INSTALLER_TEST_REPORT"), reportPath);
        environment.insert(QStringLiteral("INSTALLER_TEST_COLLECTOR"), collector_.collectUrl());
        environment.insert(QStringLiteral("INSTALLER_TEST_PRESS"), press);
        // No session bus: without an address libdbus would fork a bus
        // launcher from Qt's D-Bus thread.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           "unix:path=" + root_ + "/no-session-bus");
        for (auto it = setting.environment.begin(); it != setting.environment.end(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!setting.workingDirectory.isEmpty())
            process.setWorkingDirectory(setting.workingDirectory);
        QStringList command = QStringList(QStringLiteral(WITH_XVFB)) << program << arguments;
        if (setting.unprivileged)
            command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} +
                      command;
        if (!setting.mountFirst.isEmpty())
            command = QStringList{"unshare", "--mount", "--",
                                  "/bin/sh", "-c",      setting.mountFirst + " && exec \"$@\"",
                                  "sh"} +
                      command;
        process.start(command.takeFirst(), command);
        Run result;
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        result.exitCode = process.exitCode();
        result.report = QString::fromUtf8(read(reportPath)).split('\n', Qt::SkipEmptyParts);
        return result;
    }

    // Settings, data, cache and runtime folders the user "nobody" may
    // write, outside the tree the tests compare.
    void useUserFolders(Setting& setting, const QString& name) {
        const QString folder = qs(scratch_.file(("user of " + name).toStdString()));
        for (const char* sub : {"config", "data", "cache", "runtime"})
            ASSERT_TRUE(QDir().mkpath(folder + "/" + sub));
        giveToNobody(folder);
        QFile::setPermissions(folder + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setting.environment["XDG_CONFIG_HOME"] = folder + "/config";
        setting.environment["XDG_DATA_HOME"] = folder + "/data";
        setting.environment["XDG_CACHE_HOME"] = folder + "/cache";
        setting.environment["XDG_RUNTIME_DIR"] = folder + "/runtime";
    }

    QStringList markerLines() const {
        return QString::fromUtf8(read(marker_)).split('\n', Qt::SkipEmptyParts);
    }

    corvane_test::ScratchFolder scratch_{"installer-mode"};
    corvane_test::AnalyticsCollector collector_;

public:
    QString root_;
    QString newVersion_;
    QString installed_;
    QString marker_;
};

TEST_F(InstallerMode, PutsTheNewVersionInPlaceAndRestartsThroughTheInstalledScript) {
    struct Row {
        const char* what;
        QString program;
        QString script;
        QStringList options;
        bool restarts;
    };
    const Row rows[] = {
        {"a plain name", "vellumo", "vellumo.sh", {}, true},
        {"a dotted name", "app.bin", "app.sh", {}, true},
        {"no launch", "vellumo", "vellumo.sh", {"--sunolaunch=true"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        prepare(QString::fromLatin1(row.what));
        placeHelper(row.program, row.script);
        const QMap<QString, QByteArray> before = snapshot(installed_);

        const Run result = run(newVersion_ + "/" + row.program,
                               QStringList("--suinstall=" + installed_) + row.options);
        EXPECT_EQ(result.exitCode, 0);
        const QString script = installed_ + "/" + row.script;
        EXPECT_EQ(result.report.join('\n'),
                  QStringList({"window: Installing... cancel shown disabled",
                               "restart: " + (row.restarts ? "sh|" + script + "|--suupdated=true"
                                                           : QStringLiteral("none")),
                               "exit: 0"})
                      .join('\n'));

        QMap<QString, QByteArray> expected = before;
        expected["payload.txt"] = "new";
        expected["sub/data.bin"] = QByteArray("new\0data", 8);
        expected[row.script] = read(newVersion_ + "/" + row.script);
        expected[row.program] = read(newVersion_ + "/" + row.program);
        EXPECT_TRUE(snapshot(installed_) == expected);
        EXPECT_EQ(
            QDir(root_ + "/opt").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QFileInfo(installed_).fileName()}));

        const QStringList events = eventsAt(collector_);
        EXPECT_TRUE(events.contains("Update/Started/")) << events.join(", ").toStdString();
        EXPECT_TRUE(events.contains("Update/Completed/")) << events.join(", ").toStdString();

        if (row.restarts) {
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marker_); }, 10000));
            EXPECT_EQ(markerLines(), QStringList({script, "--suupdated=true"}));
        } else {
            EXPECT_FALSE(QFileInfo::exists(marker_));
        }
    }
}

TEST_F(InstallerMode, WithoutAnInstallFolderItOnlyReportsAndQuits) {
    prepare(QStringLiteral("no folder"));
    const Run result = run(QStringLiteral(INSTALLER_HELPER), {"--sunolaunch", "--suinstall=/x"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.report.join('\n'), QStringLiteral("restart: none\nexit: 0"));
    EXPECT_TRUE(
        eventsAt(collector_)
            .contains("Update/Failed/SoftwareUpdate::Installer: no install parameter, quiting"));
}

TEST_F(InstallerMode, AFailedCopyLeavesTheInstalledFolderAsItWasAndRestartsNothing) {
    struct Row {
        const char* what;
        std::function<void(InstallerMode&)> prepare;
        QString target;  // relative to the scratch folder; empty: the installed folder
        QString press;
        QStringList opened;
    };
    const Row rows[] = {
        {"a file where the installed folder holds a folder",
         [](InstallerMode& t) {
             ASSERT_TRUE(QFile::remove(t.installed_ + "/payload.txt"));
             write(t.installed_ + "/payload.txt/kept.txt", "kept");
         },
         "",
         "View Site",
         {"opened: https://site.example.invalid/home"}},
        {"an installed folder beneath a regular file",
         [](InstallerMode& t) { write(t.root_ + "/plain-file", "plain"); },
         "plain-file/app",
         "Close",
         {}},
        {"a dangling link in the new version",
         [](InstallerMode& t) {
             ASSERT_TRUE(QFile::link(t.root_ + "/nowhere", t.newVersion_ + "/zz-dangling"));
         },
         "",
         "",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        prepare(QString::fromLatin1(row.what));
        placeHelper(QStringLiteral("vellumo"), QStringLiteral("vellumo.sh"));
        row.prepare(*this);
        const QString target = row.target.isEmpty() ? installed_ : root_ + "/" + row.target;
        const QMap<QString, QByteArray> before = snapshot(root_ + "/opt");

        const Run result =
            run(newVersion_ + "/vellumo", {QStringLiteral("--suinstall=") + target}, row.press);
        EXPECT_EQ(result.exitCode, 0);
        QStringList expected{
            "window: Installing... cancel shown disabled",
            "box: Can't automatically update application!|Please download and install it "
            "manually from our site or contact us via support@example.invalid.\\n\\nError 2"};
        expected << row.opened << "restart: none"
                 << "exit: 0";
        EXPECT_EQ(result.report.join('\n'), expected.join('\n'));
        EXPECT_TRUE(snapshot(root_ + "/opt") == before);
        EXPECT_FALSE(QFileInfo::exists(marker_));
        EXPECT_TRUE(eventsAt(collector_)
                        .contains("Update/Failed/SoftwareUpdate::Installer: failed, code: 2"));
    }
}

// Install folders that cannot be replaced whole, or that hold no
// installation of the application, are refused before anything is copied,
// with the failure box; nothing of the scratch tree changes but a good
// target, which is replaced where it was checked however it was spelt. The
// read-only parent and its control run as "nobody", so that root's rights
// do not hide the refusal; so do the folders of the system, so that even a
// regression could not write there.
TEST_F(InstallerMode, RefusesInstallFoldersItCannotReplaceWhole) {
    if (!canRunAsNobody(qs(scratch_.folder().string())))
        GTEST_SKIP() << "needs root, setpriv and a scratch folder the user nobody can reach";
    struct Row {
        const char* what;
        // The options after the program; %1: the scratch folder of the row.
        QStringList options;
        bool unprivileged;
        // Below the scratch folder: the folder that gets the new version;
        // empty when the target is refused.
        QString installedAt;
    };
    const Row rows[] = {
        {"an empty value", {"--suinstall="}, false, ""},
        {"no value, as the last argument", {"--suinstall"}, false, ""},
        {"a relative path", {"--suinstall=cwd-app"}, false, ""},
        {"the home folder", {"--suinstall=%1/home"}, false, ""},
        {"a folder holding the home folder", {"--suinstall=%1"}, false, ""},
        {"the new version's own folder", {"--suinstall=%1/new version"}, false, ""},
        {"the root folder", {"--suinstall=/"}, true, ""},
        {"a folder of the system", {"--suinstall=/usr"}, true, ""},
        {"a library folder of the system", {"--suinstall=/usr/lib/x86_64-linux-gnu"}, true, ""},
        {"a folder of system settings", {"--suinstall=/etc/ssl"}, true, ""},
        {"a folder without the program", {"--suinstall=%1/other/app"}, false, ""},
        {"a folder under a read-only parent", {"--suinstall=%1/read-only/app"}, true, ""},
        {"a folder under a writable parent", {"--suinstall=%1/writable/app"}, true, "writable/app"},
        // Through the link "..": the folder above the link's target, not the
        // folder above the link; the text alone would name the scratch
        // folder.
        {"through a link and \"..\"", {"--suinstall=%1/x/l/../.."}, false, "writable/app"},
        {"through a link and \"..\" to a folder without the program",
         {"--suinstall=%1/x/l/.."},
         false,
         ""},
        {"through a link, \"..\" and a folder still to be made",
         {"--suinstall=%1/x/l/../../../not yet/.."},
         false,
         ""},
    };
    const QStringList rootBefore =
        QDir("/").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        prepare(QString::fromLatin1(row.what));
        placeHelper(QStringLiteral("vellumo"), QStringLiteral("vellumo.sh"));
        write(root_ + "/cwd/cwd-app/kept.txt", "working folder");
        writeProgram(root_ + "/cwd/cwd-app/vellumo");
        write(root_ + "/home/.config/kept.txt", "home");
        writeProgram(root_ + "/home/vellumo");
        write(root_ + "/read-only/app/payload.txt", "old");
        writeProgram(root_ + "/read-only/app/vellumo");
        write(root_ + "/writable/app/payload.txt", "old");
        writeProgram(root_ + "/writable/app/vellumo");
        write(root_ + "/other/app/payload.txt", "not ours");
        ASSERT_TRUE(QDir().mkpath(root_ + "/writable/app/a/b"));
        ASSERT_TRUE(QDir().mkpath(root_ + "/x"));
        ASSERT_TRUE(QFile::link(root_ + "/writable/app/a/b", root_ + "/x/l"));
        if (row.unprivileged) {
            // Only what the user may write is theirs; the read-only parent
            // and the new version stay root's.
            ASSERT_EQ(::chown(QFile::encodeName(root_).constData(), 65534, 65534), 0);
            giveToNobody(root_ + "/home");
            giveToNobody(root_ + "/read-only/app");
            giveToNobody(root_ + "/writable");
        }
        const QMap<QString, QByteArray> before = snapshot(root_);

        Setting setting;
        setting.unprivileged = row.unprivileged;
        setting.workingDirectory = root_ + "/cwd";
        setting.environment["HOME"] = root_ + "/home";
        if (row.unprivileged) useUserFolders(setting, row.what);
        QStringList options;
        for (const QString& option : row.options) options << option.arg(root_);
        const Run result = run(newVersion_ + "/vellumo", options, "Close", setting);
        EXPECT_EQ(result.exitCode, 0);
        const bool installs = !row.installedAt.isEmpty();
        QStringList expected{"window: Installing... cancel shown disabled"};
        if (!installs)
            expected << "box: Can't automatically update application!|Please download and "
                        "install it manually from our site or contact us via "
                        "support@example.invalid.\\n\\nError 2";
        expected << (installs ? "restart: sh|" + root_ + "/" + row.installedAt +
                                    "/vellumo.sh|--suupdated=true"
                              : QStringLiteral("restart: none"))
                 << "exit: 0";
        EXPECT_EQ(result.report.join('\n'), expected.join('\n'));

        QMap<QString, QByteArray> after = snapshot(root_);
        after.remove("report.txt");
        if (installs) {
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marker_); }, 10000));
            after.remove("restarted.txt");
            // Only the good target changed: it holds the new version.
            const QString at = row.installedAt + "/";
            for (const char* name : {"payload.txt", "vellumo", "vellumo.sh", "sub/data.bin"})
                EXPECT_EQ(after.value(at + name), read(newVersion_ + "/" + name)) << name;
            for (auto it = after.begin(); it != after.end();) {
                if (it.key().startsWith(at) && !before.contains(it.key()))
                    it = after.erase(it);
                else
                    ++it;
            }
            for (const char* name : {"payload.txt", "vellumo"})
                after[at + name] = before.value(at + name);
        } else {
            EXPECT_FALSE(QFileInfo::exists(marker_));
        }
        EXPECT_TRUE(after == before);
        EXPECT_EQ(QDir("/").entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot),
                  rootBefore);
    }
}

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A folder is known by what it is, not by how it is spelt: one that holds
// the home folder through a bind mount, or that is the home folder mounted
// elsewhere, is refused before anything is copied, and the home folder
// keeps all it holds. The mounts exist only in the installer's own mount
// namespace.
TEST_F(InstallerMode, RefusesAFolderThatHoldsTheHomeFolderThroughAMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    const struct {
        const char* what;
        // Where the home folder is bound, and the install folder: below
        // the installed folder or the scratch folder.
        QString mountPoint;
        QString target;
    } rows[] = {
        {"bound below the install folder", "installed:data", "installed:"},
        {"bound deeper below it", "installed:sub/deeper", "installed:"},
        {"bound in its place", "scratch:elsewhere", "scratch:elsewhere"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        prepare(QString::fromLatin1(row.what));
        placeHelper(QStringLiteral("vellumo"), QStringLiteral("vellumo.sh"));
        write(root_ + "/home/.config/kept.txt", "home");
        write(root_ + "/home/notes.txt", "notes");
        const auto place = [&](QString where) {
            return where.replace(QStringLiteral("installed:"), installed_ + "/")
                .replace(QStringLiteral("scratch:"), root_ + "/");
        };
        const QString mountPoint = place(row.mountPoint);
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        const QMap<QString, QByteArray> before = snapshot(root_);

        Setting setting;
        setting.environment["HOME"] = root_ + "/home";
        setting.mountFirst =
            "mount --bind " + shellQuoted(root_ + "/home") + " " + shellQuoted(mountPoint);
        const Run result =
            run(newVersion_ + "/vellumo", {"--suinstall=" + place(row.target)}, "Close", setting);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.report.join('\n'),
                  QStringList({"window: Installing... cancel shown disabled",
                               "box: Can't automatically update application!|Please download and "
                               "install it manually from our site or contact us via "
                               "support@example.invalid.\\n\\nError 2",
                               "restart: none", "exit: 0"})
                      .join('\n'));
        QMap<QString, QByteArray> after = snapshot(root_);
        after.remove("report.txt");
        EXPECT_TRUE(after == before);
        EXPECT_EQ(read(root_ + "/home/notes.txt"), "notes");
    }
}

// The walk that removes the old copy stays on its own mount: what is
// mounted below it (here a scratch "home") keeps all it holds. The mount is
// made after the refusal checks could see it, as a racing process would.
TEST(ReplaceFolder, TheOldCopyIsRemovedWithoutEnteringAMountBelowIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    corvane_test::ScratchFolder scratch("replace-folder-mount");
    const QString root = qs(scratch.folder().string());
    write(root + "/new/payload.txt", "new");
    write(root + "/installed/payload.txt", "old");
    ASSERT_TRUE(QDir().mkpath(root + "/installed/data"));
    write(root + "/home/notes.txt", "notes");
    // A program of its own in a mount namespace of its own: this process
    // shares its namespace with the machine.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("unshare"),
                  {"--mount", "--", "/bin/sh", "-c",
                   "mount --bind \"$0/home\" \"$0/installed/data\" && exec \"$1\" --replace-folder "
                   "\"$0/new\" \"$0/installed\"",
                   root, QStringLiteral(INSTALLER_HELPER)});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(read(root + "/home/notes.txt"), "notes");
    EXPECT_EQ(read(root + "/installed/payload.txt"), "new");
}

// The update manager offers an automatic update only where the installer
// could swap the folder in: a writable folder under a read-only parent is
// read-only to it. Run as "nobody", so that root's rights do not hide it.
TEST_F(InstallerMode, TheManagersReadOnlyCheckCoversTheSwap) {
    if (!canRunAsNobody(qs(scratch_.folder().string())))
        GTEST_SKIP() << "needs root, setpriv and a scratch folder the user nobody can reach";
    prepare(QStringLiteral("read-only check"));
    ASSERT_EQ(::chown(QFile::encodeName(root_).constData(), 65534, 65534), 0);
    const struct {
        const char* what;
        QString parent;
        bool readOnly;
    } rows[] = {
        {"a writable parent", root_ + "/writable", false},
        {"a read-only parent", root_ + "/read-only", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        newVersion_ = row.parent + "/app";
        placeHelper(QStringLiteral("vellumo"), QStringLiteral("vellumo.sh"), true);
        giveToNobody(newVersion_);
        if (!row.readOnly) giveToNobody(row.parent);
        Setting setting;
        setting.unprivileged = true;
        setting.environment["INSTALLER_TEST_PROBE"] = "1";
        setting.environment["HOME"] = root_;
        useUserFolders(setting, row.what);
        const Run result = run(newVersion_ + "/vellumo", {}, QString(), setting);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.report, QStringList(row.readOnly ? "read-only: yes" : "read-only: no"));
    }
}

// The refusals the process cases cannot risk (a link to the root folder)
// and the rest, straight from the check that runs before any copy, with the
// folder it hands on for the copy.
TEST(InstallFolder, IsRefusedWhenItCannotBeReplacedWhole) {
    corvane_test::ScratchFolder scratch("install-folder");
    const QString root = qs(scratch.folder().string());
    const QString source = root + "/new version";
    const QString program = QStringLiteral("vellumo");
    QDir().mkpath(source);
    QDir().mkpath(root + "/home/user");
    writeProgram(root + "/installed/" + program);
    QDir().mkpath(root + "/installed/a/b");
    write(root + "/no program/payload.txt", "not ours");
    QDir().mkpath(root + "/program is a folder/" + program);
    write(root + "/program not runnable/" + program, "data");
    QDir().mkpath(root + "/program is a link");
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sh"), root + "/program is a link/" + program));
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), root + "/to-root"));
    ASSERT_TRUE(QFile::link(root + "/home/user", root + "/to-home"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr"), root + "/to-usr"));
    ASSERT_TRUE(QFile::link(root + "/installed", root + "/to-installed"));
    QDir().mkpath(root + "/x");
    ASSERT_TRUE(QFile::link(root + "/installed/a/b", root + "/x/l"));
    write(root + "/plain-file", "plain");
    const corvane_test::ScopedEnv home("HOME", QFile::encodeName(root + "/home/user").constData());
    const struct {
        const char* what;
        QString target;
        const char* refusal;  // empty: accepted
    } rows[] = {
        {"empty", "", "no install folder given"},
        {"relative", "installed", "is not an absolute path"},
        {"dot relative", "./installed", "is not an absolute path"},
        {"root", "/", "is the root folder"},
        {"root, spelt long", "//./", "is the root folder"},
        {"root through a link", root + "/to-root", "is the root folder"},
        {"root climbed to", root + "/../../../../../../../..", "is the root folder"},
        {"root climbed to through a link", root + "/x/l/../../../../../../../../../..",
         "is the root folder"},
        {"home", root + "/home/user", "is or holds the home folder"},
        {"home through a link", root + "/to-home", "is or holds the home folder"},
        {"above home", root + "/home", "is or holds the home folder"},
        {"the new version's folder", source, "overlap"},
        {"/usr", "/usr", "is the system folder '/usr'"},
        {"/usr through a link", root + "/to-usr", "is the system folder '/usr'"},
        {"/etc", "/etc/", "is the system folder '/etc'"},
        {"/var", "/var/.", "is the system folder '/var'"},
        {"/usr/lib", "/usr/lib", "is the system folder '/usr/lib'"},
        {"/usr/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "holds no installation"},
        {"/etc/ssl", "/etc/ssl", "holds no installation"},
        {"/var/lib/dpkg", "/var/lib/dpkg", "holds no installation"},
        {"/etc/ssl through /usr's link", root + "/to-usr/../etc/ssl", "holds no installation"},
        {"a folder without the program", root + "/no program", "holds no installation"},
        {"the program is a folder", root + "/program is a folder", "holds no installation"},
        {"the program is a link", root + "/program is a link", "holds no installation"},
        {"the program is not runnable", root + "/program not runnable", "holds no installation"},
        {"a link and \"..\" onto a folder without it", root + "/x/l/..", "holds no installation"},
        {"a folder still to be made", root + "/not yet/app", "does not exist"},
        {"\"..\" after a folder still to be made", root + "/not yet/../installed",
         "does not exist"},
        {"a file", root + "/plain-file", "does not exist"},
        {"a good folder", root + "/installed", ""},
        {"a good folder, spelt long", root + "//installed/./a/..", ""},
        {"a good folder through a link", root + "/to-installed", ""},
        {"a good folder through a link and \"..\"", root + "/x/l/../..", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QString checked = QStringLiteral("not set");
        const QString refusal = Installer::targetRefusal(row.target, source, program, &checked);
        if (*row.refusal) {
            EXPECT_TRUE(refusal.contains(QLatin1String(row.refusal))) << refusal.toStdString();
            EXPECT_EQ(checked, QString());
        } else {
            EXPECT_EQ(refusal, QString());
            EXPECT_EQ(checked, QFileInfo(root + "/installed").canonicalFilePath());
        }
    }
}

// Removes a variable for the life of the object; its value comes back
// whatever the test did meanwhile.
class UnsetEnv {
public:
    explicit UnsetEnv(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        value_ = qgetenv(name);
        qunsetenv(name);
    }
    ~UnsetEnv() {
        if (had_) qputenv(name_, value_);
    }
    UnsetEnv(const UnsetEnv&) = delete;
    UnsetEnv& operator=(const UnsetEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray value_;
};

// Without HOME the account's home folder is the home folder, and it is
// still refused, however it is spelt.
TEST(InstallFolder, WithoutHomeTheAccountsHomeIsStillRefused) {
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir && *account->pw_dir);
    const QString home = QFile::decodeName(account->pw_dir);
    if (!QFileInfo(home).isDir()) GTEST_SKIP() << "the account's home folder does not exist";
    corvane_test::ScratchFolder scratch("install-folder-no-home");
    const QString root = qs(scratch.folder().string());
    ASSERT_TRUE(QFile::link(home, root + "/to-home"));
    const UnsetEnv noHome("HOME");
    for (const QString& target : {home, root + "/to-home", home + "/."}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_TRUE(Installer::targetRefusal(target, root + "/new version", "vellumo")
                        .contains(QLatin1String("is or holds the home folder")));
    }
}

TEST(ReplaceFolder, PutsTheSourceInPlaceBehindLinksAndWhereNothingWas) {
    corvane_test::ScratchFolder scratch("replace-folder");
    const QString root = qs(scratch.folder().string());
    write(root + "/source/app.txt", "new");
    write(root + "/source/lib/part.txt", "new part");

    write(root + "/real/app.txt", "old");
    write(root + "/real/mine.txt", "mine");
    ASSERT_TRUE(QFile::link(root + "/real", root + "/linked"));
    ASSERT_TRUE(Installer::replaceFolder(root + "/source", root + "/linked"));
    EXPECT_TRUE(QFileInfo(root + "/linked").isSymLink());
    const QMap<QString, QByteArray> updated{{"app.txt", "new"},
                                            {"lib", "<folder>"},
                                            {"lib/part.txt", "new part"},
                                            {"mine.txt", "mine"}};
    EXPECT_TRUE(snapshot(root + "/real") == updated);

    // Through the link too, a failure leaves the installed folder alone.
    write(root + "/source/a.txt", "new a");
    write(root + "/source/m.txt", "new m");
    write(root + "/source/z.txt", "new z");
    write(root + "/real/m.txt/kept.txt", "kept");
    const QMap<QString, QByteArray> before = snapshot(root + "/real");
    EXPECT_FALSE(Installer::replaceFolder(root + "/source", root + "/linked"));
    EXPECT_TRUE(snapshot(root + "/real") == before);
    ASSERT_TRUE(QDir(root + "/real/m.txt").removeRecursively());
    ASSERT_TRUE(QDir(root + "/source").remove("a.txt") && QDir(root + "/source").remove("m.txt") &&
                QDir(root + "/source").remove("z.txt"));

    ASSERT_TRUE(Installer::replaceFolder(root + "/source", root + "/fresh/app"));
    EXPECT_TRUE(snapshot(root + "/fresh/app") == snapshot(root + "/source"));
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"fresh", "linked", "real", "source"}));
}

// The copy task against the installer's end on the GUI thread.
TEST(InstallerThreads, AnInstallerDestroyedDuringTheStartDelayCopiesNothing) {
    corvane_test::ScratchFolder scratch("installer-threads");
    const QString target = qs(scratch.file("installed"));
    // An installation of this program, so that the copy would run.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    writeProgram(target + "/" + program);
    const QMap<QString, QByteArray> before = snapshot(target);
    auto parameters =
        QSharedPointer<Parameters>::create(QStringList{"app", "--suinstall=" + target});
    QStringList seen;
    {
        Installer installer(parameters, QString());
        QObject::connect(&installer, &Installer::started, [&] { seen << "started"; });
        QObject::connect(&installer, &Installer::completed, [&] { seen << "completed"; });
        QObject::connect(&installer, &Installer::failed, [&] { seen << "failed"; });
        installer.install();
    }
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList{"started"});
    EXPECT_TRUE(snapshot(target) == before);
    EXPECT_EQ(QDir(qs(scratch.folder().string()))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"installed"});
}

TEST(InstallerThreads, WithoutAnInstallFolderTheQuitComesFromTheEventLoop) {
    Installer installer(QSharedPointer<Parameters>::create(QStringList{"app"}), QString());
    QEventLoop loop;
    QObject::connect(&installer, &Installer::quitRequested, &loop, &QEventLoop::quit);
    bool started = false;
    QObject::connect(&installer, &Installer::started, [&] { started = true; });
    installer.install();
    QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(started);
    EXPECT_TRUE(installer.restartCommand().isEmpty());
}

}  // namespace
