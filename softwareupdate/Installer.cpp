#include "softwareupdate/Installer.h"

#include "base/FileSystem.h"
#include "base/Launcher.h"
#include "feedback/Analytics.h"
#include "softwareupdate/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace SoftwareUpdate {

namespace {

// The instance that started this one needs a moment to exit and let go of
// its files.
constexpr unsigned long startDelayMs = 2000;

void sendEvent(const QString& action, const QString& label, bool async) {
    Feedback::Analytics::addEvent(QStringLiteral("Update"), action, label, boost::none,
                                  QVariantMap(), async);
}

// A name beside `path` that nothing uses yet.
QString sideName(const QFileInfo& path, const QString& role) {
    return path.absolutePath() + QStringLiteral("/.") + path.fileName() + QLatin1Char('.') + role +
           QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The path with its links resolved as far as it exists.
QString resolved(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// True when `inner` is `outer` or lies below it; both resolved.
bool within(const QString& inner, const QString& outer) {
    return inner == outer || outer == QLatin1String("/") ||
           inner.startsWith(outer + QLatin1Char('/'));
}

// What a folder is, whatever path reaches it: the same folder seen through a
// link or a bind mount has the same identity.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode;
    }
};

std::optional<Identity> identity(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

// True when the folder `outer` is `path` or one of the folders above it.
bool holds(const Identity& outer, const QString& path) {
    for (QString at = resolved(path);; at = QFileInfo(at).absolutePath()) {
        if (identity(at) == outer) return true;
        if (at == QLatin1String("/") || at.isEmpty()) return false;
    }
}

// The home folders this process may be given: the environment's and the
// account's (the only one when HOME is unset).
QStringList homeFolders() {
    QStringList homes;
    const QByteArray environment = qgetenv("HOME");
    if (!environment.isEmpty()) homes << resolved(QFile::decodeName(environment));
    if (const passwd* account = ::getpwuid(::getuid()))
        if (account->pw_dir && *account->pw_dir)
            homes << resolved(QFile::decodeName(account->pw_dir));
    return homes;
}

// Folders of the operating system that no application folder replaces.
const char* const systemFolders[] = {
    "/bin",         "/boot",        "/dev",           "/etc",           "/home",
    "/lib",         "/lib32",       "/lib64",         "/libx32",        "/media",
    "/mnt",         "/opt",         "/proc",          "/root",          "/run",
    "/sbin",        "/srv",         "/sys",           "/tmp",           "/usr",
    "/usr/bin",     "/usr/include", "/usr/lib",       "/usr/lib32",     "/usr/lib64",
    "/usr/libexec", "/usr/local",   "/usr/local/bin", "/usr/local/lib", "/usr/local/share",
    "/usr/sbin",    "/usr/share",   "/usr/src",       "/var",           "/var/cache",
    "/var/lib",     "/var/log",     "/var/tmp",       "/var/spool",     "/var/mail",
    "/etc/opt"};

// The mount points of this process's view that lie below `folder`.
QStringList mountPointsBelow(const QString& folder) {
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    QStringList below;
    for (const QString& point : Base::FileSystem::mountPoints())
        if (point.startsWith(prefix)) below << point;
    return below;
}

// The mount a folder is on: mount ids tell bind mounts of one file system
// apart, which device numbers do not.
std::uint64_t mountOf(int fd) {
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) == 0 &&
        (status.stx_mask & STATX_MNT_ID))
        return status.stx_mnt_id;
    struct stat plain {};
    return ::fstat(fd, &plain) == 0 ? static_cast<std::uint64_t>(plain.st_dev) : 0;
}

// Removes what the open folder holds on the mount `mount`; never follows a
// link and never enters another mount. False when something stays.
bool removeContents(int folder, std::uint64_t mount) {
    const int listing = ::dup(folder);
    if (listing < 0) return false;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return false;
    }
    bool removed = true;
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
        struct stat status {};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            removed = false;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            removed = ::unlinkat(folder, name, 0) == 0 && removed;
            continue;
        }
        const int sub = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            removed = false;
            continue;
        }
        const bool same = mountOf(sub) == mount;
        const bool emptied = same && removeContents(sub, mount);
        ::close(sub);
        removed = emptied && ::unlinkat(folder, name, AT_REMOVEDIR) == 0 && removed;
    }
    ::closedir(entries);
    return removed;
}

// Removes the folder `path` (or the file or link there) and what it holds,
// staying on its mount: a folder mounted below it, a bind-mounted home
// among them, is left with all it holds.
bool removeTree(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return ::unlink(name.constData()) == 0 || errno == ENOENT;
    const bool emptied = removeContents(folder, mountOf(folder));
    ::close(folder);
    return emptied && ::rmdir(name.constData()) == 0;
}

// True when `folder` holds the program `name` as a regular file (not a
// link) that may be run: an installation of the application.
bool holdsExecutable(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return false;
    struct stat status {};
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    return ::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

}  // namespace

QString Installer::targetRefusal(const QString& target, const QString& source,
                                 const QString& executableName, QString* checkedFolder) {
    if (checkedFolder) checkedFolder->clear();
    if (target.isEmpty()) return QStringLiteral("no install folder given");
    if (QDir::isRelativePath(target))
        return QStringLiteral("install folder '%1' is not an absolute path").arg(target);
    // Resolved once, as the file system walks it: each link is followed
    // before a ".." after it is taken. Everything below, the copy and the
    // swap all use this one folder.
    const QFileInfo given(target);
    const QString folder = given.canonicalFilePath();
    if (folder.isEmpty() || !given.isDir())
        return QStringLiteral("install folder '%1' does not exist").arg(target);
    const std::optional<Identity> root = identity(QStringLiteral("/"));
    const std::optional<Identity> self = identity(folder);
    const QString isRoot = QStringLiteral("install folder '%1' is the root folder");
    const QString holdsHome = QStringLiteral("install folder '%1' is or holds the home folder");
    if (folder == QLatin1String("/") || (self && self == root)) return isRoot.arg(target);
    const QStringList homes = homeFolders();
    for (const QString& home : homes) {
        if (within(home, folder) || (self && holds(*self, home))) return holdsHome.arg(target);
    }
    if (self) {
        for (const char* system : systemFolders) {
            if (identity(QString::fromLatin1(system)) == self)
                return QStringLiteral("install folder '%1' is the system folder '%2'")
                    .arg(target, resolved(QString::fromLatin1(system)));
        }
    }
    // What lies below the folder through a mount would be copied and then
    // removed with the old copy.
    for (const QString& point : mountPointsBelow(folder)) {
        const std::optional<Identity> mounted = identity(point);
        if (mounted && mounted == root) return isRoot.arg(target);
        for (const QString& home : homes) {
            if (mounted && holds(*mounted, home)) return holdsHome.arg(target);
        }
        return QStringLiteral("install folder '%1' holds the mount point '%2'").arg(target, point);
    }
    const QString running = resolved(source);
    const std::optional<Identity> runningIdentity = identity(running);
    if (within(folder, running) || within(running, folder) || (self && holds(*self, running)) ||
        (runningIdentity && holds(*runningIdentity, folder)))
        return QStringLiteral("install folder '%1' and the running folder '%2' overlap")
            .arg(target, source);
    if (!holdsExecutable(folder, executableName))
        return QStringLiteral("install folder '%1' holds no installation: no program '%2' in '%3'")
            .arg(target, executableName, folder);
    if (!isFolderSwappable(folder))
        return QStringLiteral("install folder '%1' cannot be swapped: its parent is not writable")
            .arg(target);
    if (checkedFolder) *checkedFolder = folder;
    return {};
}

Installer::Installer(QSharedPointer<Parameters> parameters, const QString& applicationGuid,
                     QObject* parent)
    : QObject(parent),
      parameters_(std::move(parameters)),
      applicationGuid_(applicationGuid),
      alive_(std::make_shared<char>(0)) {
    qRegisterMetaType<Installer::Error>("SoftwareUpdate::Installer::Error");
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &Installer::applicationAboutToQuit);
}

Installer::~Installer() {
    if (auto* application = QCoreApplication::instance())
        disconnect(application, &QCoreApplication::aboutToQuit, this,
                   &Installer::applicationAboutToQuit);
    if (shellBehavior_ == CallOnDestructor) runShellCommand();
}

QStringList Installer::restartCommand() const {
    if (shellCommand_.isEmpty()) return {};
    return QStringList(shellCommand_) + shellArguments_;
}

void Installer::install() {
    log_.write(2, "install update requested");
    sendEvent(QStringLiteral("Started"), QString(), true);
    if (!parameters_ || !parameters_->isInstallRequested()) {
        log_.write(4, "no install parameter, quiting");
        sendEvent(QStringLiteral("Failed"),
                  QStringLiteral("SoftwareUpdate::Installer: no install parameter, quiting"),
                  false);
        // From the event loop: install runs before the loop starts, and a
        // quit before then would be lost.
        QTimer::singleShot(0, this, [this] { emit quitRequested(); });
        return;
    }
    emit started();

    const QString givenFolder = parameters_->installDirectory();
    const QString executableName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString installFolder;
    const QString refusal = targetRefusal(givenFolder, QCoreApplication::applicationDirPath(),
                                          executableName, &installFolder);
    if (!refusal.isEmpty()) {
        log_.write(4, ("refused: " + refusal).toStdString());
        // From the event loop: the quit that follows the box must reach it.
        QTimer::singleShot(0, this, [this] { fail(CopyDirectoryError); });
        return;
    }

    const bool noLaunch = parameters_->isNoLaunch();
    auto* watcher = new QFutureWatcher<CopyResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, givenFolder, installFolder, noLaunch] {
                copyFinished(watcher, givenFolder, installFolder, noLaunch);
            });
    watcher->setFuture(QtConcurrent::run(&Installer::copyUpdateFiles,
                                         std::weak_ptr<const void>(alive_), log_, installFolder,
                                         executableName));
}

Installer::CopyResult Installer::copyUpdateFiles(std::weak_ptr<const void> installer, Log log,
                                                 const QString& installFolder,
                                                 const QString& executableName) {
    QThread::msleep(startDelayMs);
    if (installer.expired()) return {false, CancelError};
    log.write(2, "starting");
    const QString source = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    // The folder may have changed during the wait: it is copied only while
    // it still passes and still resolves to itself.
    QString checked;
    const QString refusal = targetRefusal(installFolder, source, executableName, &checked);
    if (!refusal.isEmpty() || checked != installFolder) {
        log.write(4,
                  ("refused: " + (refusal.isEmpty()
                                      ? QStringLiteral("install folder '%1' now resolves to '%2'")
                                            .arg(installFolder, checked)
                                      : refusal))
                      .toStdString());
        return {false, CopyDirectoryError};
    }
    log.write(2, ("copying from " + source + " to " + installFolder).toStdString());
    if (replaceFolder(source, installFolder)) return {true, CancelError};
    return {false, CopyDirectoryError};
}

bool Installer::replaceFolder(const QString& source, const QString& target) {
    // A link to the installed folder stays a link; its folder is replaced.
    const QFileInfo given(target);
    const QFileInfo targetInfo(given.isSymLink() && given.exists() ? given.canonicalFilePath()
                                                                   : target);
    const QString staging = sideName(targetInfo, QStringLiteral("update"));
    const bool targetExists = targetInfo.exists() || targetInfo.isSymLink();
    // The installed entries first, so that those the new version lacks stay.
    const bool built =
        (!targetExists || Base::FileSystem::copy(targetInfo.filePath(), staging, true, true)) &&
        Base::FileSystem::copy(source, staging, true, true);
    if (!built) {
        removeTree(staging);
        return false;
    }
    if (!targetExists) {
        if (QDir().rename(staging, targetInfo.filePath())) return true;
        removeTree(staging);
        return false;
    }
    const QString previous = sideName(targetInfo, QStringLiteral("previous"));
    if (!QDir().rename(targetInfo.filePath(), previous)) {
        removeTree(staging);
        return false;
    }
    if (!QDir().rename(staging, targetInfo.filePath())) {
        QDir().rename(previous, targetInfo.filePath());
        removeTree(staging);
        return false;
    }
    removeTree(previous);
    return true;
}

void Installer::copyFinished(QFutureWatcher<CopyResult>* watcher, const QString& givenFolder,
                             const QString& installFolder, bool noLaunch) {
    const CopyResult result = watcher->result();
    watcher->deleteLater();
    if (!result.first) {
        fail(result.second);
        return;
    }
    log_.write(2, "completed");
    sendEvent(QStringLiteral("Completed"), QString(), false);
    emit completed();

    if (!noLaunch) {
        // The folder that was replaced, not the text it was named by.
        const QDir folder(installFolder);
        const QFileInfo executable(QCoreApplication::applicationFilePath());
        log_.write(2, ("shell command init: path " + givenFolder + ", absoluteFilePath " +
                       folder.absoluteFilePath(executable.fileName()))
                          .toStdString());
        const QString script =
            folder.absoluteFilePath(executable.baseName() + QStringLiteral(".sh"));
        shellCommand_ = QStringLiteral("sh");
        // Handed to sh as separate arguments: no shell reads the path.
        shellArguments_ = QStringList{script, QStringLiteral("--suupdated=true")};
        log_.write(2, ("shell command: " + shellCommand_ +
                       QStringLiteral(" \"%1\" --suupdated=\"true\"").arg(script))
                          .toStdString());
    }
    emit quitRequested();
}

void Installer::fail(Error error) {
    log_.write(4, "failed, code: " + std::to_string(int(error)));
    sendEvent(QStringLiteral("Failed"),
              QStringLiteral("SoftwareUpdate::Installer: failed, code: %1").arg(int(error)), false);
    emit failed(error);
    emit quitRequested();
}

void Installer::runShellCommand() {
    if (shellCommand_.isEmpty()) return;
    // Waited for: the process ends next, and a command not started is a
    // failure, not a restart.
    const int error = Base::Launcher::startAndWait(shellCommand_, shellArguments_);
    if (error == 0) return;
    log_.write(4, ("restart command not started: " + qt_error_string(error)).toStdString());
    emit failed(ShellError);
}

void Installer::applicationAboutToQuit() {
    if (shellBehavior_ == CallOnQuit) runShellCommand();
}

}  // namespace SoftwareUpdate
