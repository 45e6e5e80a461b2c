#include "softwareupdate/Installer.h"

#include "base/FileSystem.h"
#include "feedback/Analytics.h"
#include "softwareupdate/Appcast.h"
#include "softwareupdate/DetachedStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <pwd.h>
#include <unistd.h>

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

// The home folders this process may be given: the environment's and the
// account's.
QStringList homeFolders() {
    QStringList homes{resolved(QDir::homePath())};
    if (const passwd* account = ::getpwuid(::getuid()))
        if (account->pw_dir && *account->pw_dir)
            homes << resolved(QFile::decodeName(account->pw_dir));
    return homes;
}

}  // namespace

QString Installer::targetRefusal(const QString& target, const QString& source) {
    if (target.isEmpty()) return QStringLiteral("no install folder given");
    if (QDir::isRelativePath(target))
        return QStringLiteral("install folder '%1' is not an absolute path").arg(target);
    const QString folder = resolved(target);
    if (folder == QLatin1String("/"))
        return QStringLiteral("install folder '%1' is the root folder").arg(target);
    for (const QString& home : homeFolders()) {
        if (within(home, folder))
            return QStringLiteral("install folder '%1' is or holds the home folder").arg(target);
    }
    const QString running = resolved(source);
    if (within(folder, running) || within(running, folder))
        return QStringLiteral("install folder '%1' and the running folder '%2' overlap")
            .arg(target, source);
    if (!isFolderSwappable(folder))
        return QStringLiteral("install folder '%1' cannot be swapped: its parent is not writable")
            .arg(target);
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

    const QString installFolder = parameters_->installDirectory();
    const QString refusal = targetRefusal(installFolder, QCoreApplication::applicationDirPath());
    if (!refusal.isEmpty()) {
        log_.write(4, ("refused: " + refusal).toStdString());
        // From the event loop: the quit that follows the box must reach it.
        QTimer::singleShot(0, this, [this] { fail(CopyDirectoryError); });
        return;
    }

    const bool noLaunch = parameters_->isNoLaunch();
    auto* watcher = new QFutureWatcher<CopyResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, installFolder, noLaunch] {
        copyFinished(watcher, installFolder, noLaunch);
    });
    watcher->setFuture(QtConcurrent::run(&Installer::copyUpdateFiles,
                                         std::weak_ptr<const void>(alive_), log_, installFolder));
}

Installer::CopyResult Installer::copyUpdateFiles(std::weak_ptr<const void> installer, Log log,
                                                 const QString& installFolder) {
    QThread::msleep(startDelayMs);
    if (installer.expired()) return {false, CancelError};
    log.write(2, "starting");
    const QDir target(installFolder);
    const QDir source(QCoreApplication::applicationDirPath());
    log.write(
        2,
        ("copying from " + source.absolutePath() + " to " + target.absolutePath()).toStdString());
    if (replaceFolder(source.absolutePath(), target.absolutePath())) return {true, CancelError};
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
        Base::FileSystem::remove(staging);
        return false;
    }
    if (!targetExists) {
        if (QDir().rename(staging, targetInfo.filePath())) return true;
        Base::FileSystem::remove(staging);
        return false;
    }
    const QString previous = sideName(targetInfo, QStringLiteral("previous"));
    if (!QDir().rename(targetInfo.filePath(), previous)) {
        Base::FileSystem::remove(staging);
        return false;
    }
    if (!QDir().rename(staging, targetInfo.filePath())) {
        QDir().rename(previous, targetInfo.filePath());
        Base::FileSystem::remove(staging);
        return false;
    }
    Base::FileSystem::remove(previous);
    return true;
}

void Installer::copyFinished(QFutureWatcher<CopyResult>* watcher, const QString& installFolder,
                             bool noLaunch) {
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
        const QDir folder(installFolder);
        const QFileInfo executable(QCoreApplication::applicationFilePath());
        log_.write(2, ("shell command init: path " + installFolder + ", absoluteFilePath " +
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
    if (!startDetached(shellCommand_, shellArguments_)) emit failed(ShellError);
}

void Installer::applicationAboutToQuit() {
    if (shellBehavior_ == CallOnQuit) runShellCommand();
}

}  // namespace SoftwareUpdate
