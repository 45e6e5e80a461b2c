/*
 * Takes an update through its states: it fetches the appcast, offers the patch found there, checks
 * and unpacks the package on a pool thread, and prepares the command that runs the new version's
 * script in installer mode. State changes happen on the manager's thread; the unpacking thread
 * gets a copied job and the atomic cancel flag, and answers with posted events and its final
 * result. A failure is logged, the run is reset, and only then is the signal emitted. The prepared
 * command does not run at once but at destruction or at quit, as the shell behavior says.
 */
#include "softwareupdate/Manager.h"

#include "base/Dispatch.h"
#include "base/FileSystem.h"
#include "base/Launcher.h"
#include "base/Platform.h"
#include "base/Shell.h"
#include "softwareupdate/Appcast.h"
#include "softwareupdate/Folders.h"
#include "softwareupdate/lzmacxx/lzmacxx.h"
#include "softwareupdate/minizipcxx/minizipcxx.h"

#include <corvane/http/downloader.h>
#include <corvane/http/request.h>
#include <corvane/http/requests_pool.h>
#include <corvane/utils.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <exception>
#include <string>

namespace SoftwareUpdate {

namespace {

const QString autoUpdateKey = QStringLiteral("SoftwareUpdate/autoUpdate");
const QString skipVersionKey = QStringLiteral("SoftwareUpdate/skipVersion");
const QString lzmaCompression = QStringLiteral("lzma");

// What the package's unpacker answers when it was cancelled.
int cancelCodeOf(const QString& compression) {
    // The two unpackers have cancel codes of their own, so a result can be read only together with
    // its compression. Anything other than "lzma" is treated as zip, here and in unpack alike.
    return compression == lzmaCompression ? int(corvane::lzmacxx::ExtractCancelled)
                                          : int(corvane::minizipcxx::UnzipCancelled);
}

// One sink for the whole process, created on first use, so it can be set before any manager
// exists. It starts empty, which sendEvent allows for.
Manager::EventSink& eventSink() {
    static Manager::EventSink sink;
    return sink;
}

// An unpacker's report, handed from the unpacking thread to the manager.
class DecompressEvent : public QEvent {
public:
    // customEvent recognises a report by this number alone and then casts, so no other event with
    // the same number may be sent to a manager.
    static constexpr QEvent::Type Type = static_cast<QEvent::Type>(QEvent::User + 1);

    DecompressEvent(bool progress, int completeness, const QString& message)
        : QEvent(Type), progress(progress), completeness(completeness), message(message) {}

    const bool progress;
    const int completeness;
    const QString message;
};

// Turns an unpacker's calls into events for the manager. Lives on the
// unpacking thread for one call; the manager outlives it (its destructor
// waits for the task).
template <class Interface>
class DecompressDelegate : public Interface {
public:
    DecompressDelegate(const QPointer<Manager>& manager, const std::atomic<bool>* cancelled,
                       bool automatic)
        : manager_(manager), cancelled_(cancelled), automatic_(automatic) {}

    void progress(double percent) override {
        // An automatic run shows no progress, but its errors are still posted.
        if (automatic_ || isCancelled()) return;
        // The event queue takes ownership of the event. The fraction is cut off, so 99.9 is
        // reported as 99 and 100 appears only when the unpacker reports it.
        QCoreApplication::postEvent(manager_.data(),
                                    new DecompressEvent(true, static_cast<int>(percent), {}));
    }

    // The pointer is tested first because the flag is a member of the manager and must not be read
    // once that is gone.
    bool isCancelled() override { return manager_.isNull() || cancelled_->load(); }

    void error(const std::string& message) override {
        // An unpacker may complain because it was stopped; dropping that keeps a cancel from being
        // reported as a DecompressError.
        if (isCancelled()) return;
        QCoreApplication::postEvent(manager_.data(),
                                    new DecompressEvent(false, 0, QString::fromStdString(message)));
    }

private:
    QPointer<Manager> manager_;
    const std::atomic<bool>* cancelled_;
    const bool automatic_;
};

using LzmaDecompressDelegate = DecompressDelegate<corvane::lzmacxx::DecodeDelegate>;
using ZipDecompressDelegate = DecompressDelegate<corvane::minizipcxx::UnzipDelegate>;

// The package's MD5 as 32 lower-case hexadecimal digits; empty when the
// file cannot be read.
QString md5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    corvane::md5_context context;
    corvane::md5_init(&context);
    QByteArray block;
    while (!(block = file.read(1 << 16)).isEmpty())
        corvane::md5_update(&context, block.constData(), block.size());
    // read() returns an empty block both at the end and on an error, so the loop alone cannot tell
    // them apart. Without this test a half-read file would yield a digest of its first part.
    if (file.error() != QFileDevice::NoError) return {};
    unsigned char digest[16];
    corvane::md5_final(digest, &context);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// Holds copies of the package's details, so a reset that empties patch_ does not change a task
// under way. Only the manager pointer and the flag lead back to the manager.
struct UnpackJob {
    QPointer<Manager> manager;
    const std::atomic<bool>* cancelled;
    QString package;
    QString folder;
    QString compression;
    QString hash;
    bool automatic;
};

UnpackResult unpack(const UnpackJob& job);

// The task Qt's pool runs. It lets go of the manager before the task
// reports its end: a destructor waiting for that end resumes then, while
// the pool destroys this functor only later.
struct UnpackTask {
    // Mutable because the call operator is const yet has to clear the manager pointer.
    mutable UnpackJob job;
    UnpackResult operator()() const {
        const UnpackResult result = unpack(job);
        job.manager.clear();
        return result;
    }
};

// The unpack task, on a thread of Qt's global pool. Only a package whose
// MD5 is the feed's is unpacked. Throws nothing.
UnpackResult unpack(const UnpackJob& job) {
    try {
        // A task cancelled while it waited for a free thread answers with the unpacker's own
        // cancel code, so extractFinished handles one kind of cancel.
        if (job.manager.isNull() || job.cancelled->load())
            return {cancelCodeOf(job.compression), {}};
        // Case and outer spaces in the feed's hash do not matter: " AB12 " is compared as "ab12".
        // An empty hash is refused on its own, since md5Of also returns an empty string for an
        // unreadable file and the two would match.
        const QString expected = job.hash.trimmed().toLower();
        if (expected.isEmpty() || md5Of(job.package) != expected)
            return {-1, QStringLiteral("md5 mismatch")};
        const std::string package = QFileInfo(job.package).absoluteFilePath().toStdString();
        const std::string folder = job.folder.toStdString();
        if (job.compression == lzmaCompression) {
            LzmaDecompressDelegate delegate(job.manager, job.cancelled, job.automatic);
            return {corvane::lzmacxx::extract(delegate, package, folder), {}};
        }
        ZipDecompressDelegate delegate(job.manager, job.cancelled, job.automatic);
        return {corvane::minizipcxx::unzip(delegate, package, folder), {}};
    } catch (const std::exception& e) {
        // extractFinished looks at the text first. The nonzero code still keeps an exception with
        // an empty text from passing as a success.
        return {-1, QString::fromStdString(e.what())};
    } catch (...) {
        return {-1, QStringLiteral("unknown error")};
    }
}

// True when `path`, links followed, lies inside `folder`.
bool liesInside(const QString& path, const QString& folder) {
    // The canonical path of something that does not exist is empty, so a missing script or folder
    // gives false.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash makes the match end at a folder name: with the root "/d/new", "/d/new/a.sh"
    // is inside while "/d/new2/a.sh" and the root itself are not.
    return !target.isEmpty() && !root.isEmpty() && target.startsWith(root + QLatin1Char('/'));
}

// The install command as a shell line, for the log.
QString commandLine(const QString& program, const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments) {
        // Only the value is quoted when there is an equals sign: --suinstall=/opt/my app becomes
        // --suinstall="/opt/my app". The command itself is started from the argument list, so this
        // quoting affects the log alone.
        const int equals = argument.indexOf(QLatin1Char('='));
        quoted << (equals < 0 ? QLatin1Char('"') + argument + QLatin1Char('"')
                              : argument.left(equals + 1) + QLatin1Char('"') +
                                    argument.mid(equals + 1) + QLatin1Char('"'));
    }
    return program + QLatin1Char(' ') + quoted.join(QLatin1Char(' '));
}

}  // namespace

void Manager::setEventSink(EventSink sink) {
    eventSink() = std::move(sink);
}

Manager::Manager(const QString& appId, const QString& appName, const QString& appVersion,
                 const QString& appCast, const corvane::http::HttpApplicationContext& context,
                 QSharedPointer<corvane::http::HttpRequestsPool> pool, QObject* parent)
    : QObject(parent),
      appId_(appId),
      appName_(appName),
      appVersion_(appVersion),
      appCast_(appCast),
      context_(context),
      platform_(Base::Platform::platform()),
      pool_(std::move(pool)) {
    // Both types are registered so that signals carrying them can also go through queued
    // connections.
    Patch::registerMetaType();
    qRegisterMetaType<Manager::Error>("SoftwareUpdate::Manager::Error");
    log_.write(2, ("appId=" + appId_ + ", appName=" + appName_ + ", appVersion=" + appVersion_ +
                   ", appCast=" + appCast_)
                      .toStdString());
    // Set directly, not through the setter, so that loading the stored choice neither emits a
    // signal nor writes it back. Without a stored value it is off.
    autoUpdateEnabled_ = QSettings().value(autoUpdateKey, false).toBool();
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &Manager::applicationAboutToQuit);
    // Also deletes the update folder, so nothing an earlier run left there is carried over.
    reset();
}

Manager::~Manager() {
    // Comes before the wait below: a running unpacker sees the flag and can stop early, where
    // otherwise the destructor would wait for the whole package.
    cancel();
    if (QCoreApplication* application = QCoreApplication::instance())
        disconnect(application, &QCoreApplication::aboutToQuit, this,
                   &Manager::applicationAboutToQuit);
    // No delegate may post to a manager that is gone.
    if (extraction_) extraction_->waitForFinished();
    // Runs last, when no task is writing to the unpacked folder any more.
    if (shellBehavior_ == CallOnDestructor) runInstallCommand();
}

QString Manager::updateFolder() {
    const QString data = Base::FileSystem::location(QStandardPaths::AppDataLocation, true, false);
    // An empty location must stay empty: removeUpdateFolder deletes what this returns, and adding
    // the suffix to nothing would name a folder directly under the root.
    return data.isEmpty() ? QString() : data + QStringLiteral("/SoftwareUpdate");
}

bool Manager::isApplicationDirectoryReadOnly() {
    // The namespace qualifier picks the free function; without it this method would call itself.
    return SoftwareUpdate::isApplicationDirectoryReadOnly();
}

void Manager::setAutoUpdateAvailable(bool available) {
    if (autoUpdateAvailable_ == available) return;
    autoUpdateAvailable_ = available;
    emit autoUpdateAvailableChanged();
}

void Manager::setAutoUpdateEnabled(bool enabled) {
    // An unchanged value is neither stored nor signalled, so a control bound both ways to this
    // property does not loop.
    if (autoUpdateEnabled_ == enabled) return;
    autoUpdateEnabled_ = enabled;
    QSettings().setValue(autoUpdateKey, enabled);
    emit autoUpdateEnabledChanged();
}

// Kept in memory only, unlike the automatic update choice. A change takes effect when the next
// appcast is parsed.
void Manager::setBetaAccessEnabled(bool enabled) {
    if (betaAccessEnabled_ == enabled) return;
    betaAccessEnabled_ = enabled;
    emit betaAccessEnabledChanged();
}

void Manager::setState(State state) {
    // Listeners hear real changes only, and the new value is in place before they are called.
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
}

void Manager::check(bool silent) {
    // A check may start when idle or while an update is on offer. In the other states it is
    // ignored, so it cannot overlap a running check or disturb an unpack.
    if (state_ != NoUpdateState && state_ != UpdateAvailableState) return;
    if (appCast_.isEmpty() || !pool_) {
        // Static, so the message is logged once per process however often a check is asked for.
        static bool said = false;
        if (!said) log_.write(2, "no appcast address: update checks stay idle");
        said = true;
        return;
    }
    log_.write(2, "checking");
    // reset() leaves the flag raised, even the one in the constructor. It has to be lowered before
    // each request, or checkCompleted would take the answer for a cancelled one.
    cancelled_.store(false);
    setState(CheckingState);
    if (!silent) emit checkStarted();

    corvane::http::HttpSimpleRequest request;
    request.url = appCast_.toStdString();
    // The answer is brought to this object's thread, because checkCompleted changes state that has
    // no lock.
    pool_->performRequest(
        request, true,
        Base::Dispatch::executableInContextThread(
            this, [this, silent](const corvane::http::HttpSimpleResponse& response) {
                checkCompleted(response, silent);
            }));
}

void Manager::checkCompleted(const corvane::http::HttpSimpleResponse& response, bool silent) {
    // cancel() does not withdraw the request from the pool, so the answer to a cancelled check
    // still arrives and is turned into CancelError here, for silent checks too.
    if (cancelled_.load()) {
        log_.write(4, "check cancelled");
        fail(CancelError, {});
        return;
    }
    // A status other than 200 comes back as the HTTP error alone: its body
    // is the server's error page, not the appcast.
    const boost::system::error_code error =
        response.httpError && *response.httpError ? *response.httpError : response.error;
    if (error) {
        log_.write(4, "check failed, error code: " + error.message());
        // A silent check that cannot reach the server goes back to idle with a log entry only.
        // Parse errors are reported even when silent.
        if (silent) {
            reset();
            return;
        }
        fail(NetworkError, QStringLiteral("code %1").arg(error.value()));
        return;
    }
    parseAppcast(QByteArray::fromStdString(response.content), silent);
}

void Manager::parseAppcast(const QByteArray& xml, bool silent) {
    AppcastInputs inputs;
    inputs.appVersion = appVersion_;
    inputs.platform = platform_;
    inputs.betaAccessEnabled = betaAccessEnabled_;
    inputs.silent = silent;
    // Written by skip() and emptied by later().
    inputs.skipVersion = QSettings().value(skipVersionKey).toString();
    // The update can only be done by hand when the application's folder is not writable and there
    // is no way to gain the rights.
    inputs.manualOnly = isApplicationDirectoryReadOnly() && !Base::Shell::isElevationAvailable();
    const AppcastOutcome outcome = readAppcast(xml, inputs, log_);

    switch (outcome.kind) {
        case AppcastOutcome::Error:
            fail(ParseError, outcome.error);
            return;
        case AppcastOutcome::NoUpdate:
            log_.write(2, "no update available");
            setState(NoUpdateState);
            if (!silent) emit updateNotAvailable();
            return;
        case AppcastOutcome::Update:
            log_.write(2, "update available");
            // Stored before the state changes, so a slot on stateChanged already finds the new
            // patch.
            patch_ = outcome.patch;
            setState(UpdateAvailableState);
            if (silent && autoUpdateAvailable_ && autoUpdateEnabled_ && !patch_.manual)
                startDownload(true);
            else
                emit updateAvailable(patch_);
            return;
    }
}

void Manager::startDownload(bool) {}

void Manager::skip() {
    if (state_ != UpdateAvailableState || patch_.version.isEmpty()) return;
    log_.write(2, "skipping");
    // Saved before the reset, which empties patch_ and the version with it.
    QSettings().setValue(skipVersionKey, patch_.version);
    reset();
}

void Manager::later() {
    if (state_ != UpdateAvailableState) return;
    log_.write(2, "later selected");
    // Forgets a version skipped earlier. The state and the patch stay, so the offer still stands
    // and a new check is allowed.
    QSettings().setValue(skipVersionKey, QString());
}

void Manager::cancel() {
    // Raises the flag and waits for nothing. A running check or unpack notices it later and
    // changes the state from checkCompleted or extractFinished.
    cancelled_.store(true);
    if (downloader_) {
        downloader_->cancel();
        downloader_.reset();
    }
}

void Manager::reset() {
    cancel();
    patch_ = Patch();
    setState(NoUpdateState);
    // A running unpack ends the run; its folder goes when the task ends.
    if (extraction_)
        extractionFailed_ = true;
    else
        removeUpdateFolder();
}

void Manager::removeUpdateFolder() {
    const QString folder = updateFolder();
    if (folder.isEmpty()) return;
    const QFileInfo info(folder);
    // exists() follows links and is false for one whose target is gone; the second test lets such
    // a link be removed as well.
    if (info.exists() || info.isSymLink()) Base::FileSystem::remove(folder);
}

void Manager::fail(Error error, const QString& description) {
    // The description is put in last, so a "%1" inside it is left as it is.
    const QString text =
        QStringLiteral("failed, error: %1, description: %2").arg(int(error)).arg(description);
    log_.write(4, text.toStdString());
    sendEvent(QStringLiteral("Failed"), QStringLiteral("SoftwareUpdate::Manager: ") + text);
    // Done before the signal, so a slot may start a new check straight away: the state is
    // NoUpdateState by then.
    reset();
    emit updateFailed(error, description);
}

void Manager::sendEvent(const QString& action, const QString& label) {
    if (eventSink()) eventSink()(QStringLiteral("Update"), action, label);
}

void Manager::decompress(bool automatic) {
    log_.write(2, "extracting");
    // A run that was reset still counts until its task has ended. A second task would share the
    // cancel flag with it, and lowering the flag would set the old one going again.
    if (extraction_) {
        log_.write(3, "an unpack task is running already");
        return;
    }
    // Tested before unpacking, since the install command could not be run afterwards anyway.
    if (isApplicationDirectoryReadOnly() && !Base::Shell::isElevationAvailable()) {
        fail(NoAdminRightsError, {});
        return;
    }
    setState(ExtractingState);
    const QFileInfo package(packageFile_);
    const QString parent = package.absolutePath();
    // The folder is made beside the package under an unused name. mkdir fails if the name has been
    // taken meanwhile, so the package is never unpacked over existing content.
    decompressDirectory_ = Base::FileSystem::generateUniqueFilePath(parent);
    log_.write(2, ("decompressDirectory: " + decompressDirectory_).toStdString());
    if (packageFile_.isEmpty() || decompressDirectory_.isEmpty() ||
        !QDir(parent).mkdir(QFileInfo(decompressDirectory_).fileName())) {
        fail(FileSystemError, QStringLiteral("can't create output directory"));
        return;
    }

    // A new run: an earlier cancel does not stop it.
    cancelled_.store(false);
    extractionAutomatic_ = automatic;
    extractionFailed_ = false;
    extraction_ = new QFutureWatcher<UnpackResult>(this);
    // Connected before the future is set, so the end of a very short task is not missed.
    connect(extraction_, &QFutureWatcherBase::finished, this, &Manager::extractFinished);
    const UnpackJob job{
        this,        &cancelled_, packageFile_, decompressDirectory_, patch_.compression,
        patch_.hash, automatic};
    extraction_->setFuture(QtConcurrent::run(UnpackTask{job}));
}

void Manager::customEvent(QEvent* event) {
    if (event->type() != DecompressEvent::Type) {
        QObject::customEvent(event);
        return;
    }
    // Reports of a run that has ended or failed already are dropped.
    if (!extraction_ || extractionFailed_) return;
    const auto* report = static_cast<DecompressEvent*>(event);
    // An error report comes while the task is still running. fail() leads to reset(), which raises
    // the cancel flag and extractionFailed_, so later reports are dropped and extractFinished does
    // not report the same failure again.
    if (report->progress)
        emit extractProgress(report->completeness);
    else
        fail(DecompressError, report->message);
}

void Manager::extractFinished() {
    QFutureWatcher<UnpackResult>* watcher = extraction_;
    // Cleared first: a fail() below then finds no running task and removes the folder at once, and
    // decompress() can be called again.
    extraction_ = nullptr;
    // Deleted later, not here, because the watcher is still emitting the signal that called this
    // slot and its result is read next.
    watcher->deleteLater();
    const UnpackResult result = watcher->result();
    // This run was already reset, so its result no longer matters. What remains is the folder,
    // which could not go while the task might still write to it.
    if (extractionFailed_) {
        extractionFailed_ = false;
        removeUpdateFolder();
        return;
    }

    if (!result.error.isEmpty()) {
        fail(DecompressError, result.error);
        return;
    }
    // patch_ still belongs to this run: a reset would have emptied it, but that case has returned
    // above.
    const bool lzma = patch_.compression == lzmaCompression;
    if (result.code == cancelCodeOf(patch_.compression)) {
        fail(CancelError, {});
        return;
    }
    // Reached only when the code is not a cancel. A zip result of 3, for example, is reported as
    // "zip code 3".
    if (result.code != 0) {
        fail(DecompressError,
             (lzma ? QStringLiteral("lzma code %1") : QStringLiteral("zip code %1"))
                 .arg(result.code));
        return;
    }
    if (!correctPermissions(decompressDirectory_)) {
        fail(CorrectPermissionsError, {});
        return;
    }
    log_.write(2, "extract completed");
    // Must come before installIfReady, which acts in this state only.
    setState(ReadyState);
    if (extractionAutomatic_)
        installIfReady(true);
    else
        emit extractCompleted();
}

bool Manager::correctPermissions(const QString&) {
    return true;
}

void Manager::installIfReady(bool noLaunch) {
    // Does nothing in other states, so a second call during InstallingState does not prepare the
    // command again.
    if (state_ == ReadyState) installUpdate(decompressDirectory_, noLaunch);
}

void Manager::installUpdate(const QString& folder, bool noLaunch) {
    log_.write(2, "installing");
    log_.write(2, ("directory: " + folder).toStdString());
    sendEvent(QStringLiteral("Requested"),
              QStringLiteral("From %1 to %2").arg(appVersion_, patch_.version));
    setState(InstallingState);
    // Emptied first, so that if this attempt fails no earlier command is left to run at
    // destruction or quit.
    installProgram_.clear();
    installArguments_.clear();

    const QDir dir(folder);
    // With the id "app" and the folder "/d/x" this gives "/d/x/app/app.sh".
    const QString script = dir.absoluteFilePath(appId_ + QLatin1Char('/') + appId_ + ".sh");
    // The script must be the package's own, not one a link leads to.
    if (!appId_.isEmpty() && dir.exists(appId_) && liesInside(script, folder)) {
        // Run through sh, the script needs no execute permission. It gets the running
        // application's folder as the one to replace.
        installProgram_ = QStringLiteral("sh");
        installArguments_ << script
                          << QStringLiteral("--suinstall=") +
                                 QDir(QCoreApplication::applicationDirPath()).absolutePath();
        if (noLaunch) installArguments_ << QStringLiteral("--sunolaunch=true");
    }
    log_.write(
        2, ("shell commands: " + commandLine(installProgram_, installArguments_)).toStdString());

    if (installProgram_.isEmpty()) {
        fail(PatchFormatError, {});
        return;
    }
    // Without a relaunch the application is not asked to quit: the prepared command waits until
    // the user ends it.
    if (!noLaunch) emit quitRequested();
}

void Manager::runInstallCommand() {
    // Empty when no update was prepared, which makes the call in the destructor do nothing.
    if (installProgram_.isEmpty()) return;
    const bool elevated = isApplicationDirectoryReadOnly();
    // Stays the answer when extra rights are needed and cannot be had: the command is then not
    // tried and the failure is logged as a permission error.
    int error = EPERM;
    // Through the launcher: the destructor runs this after the event loop,
    // and the command must hold none of the user's files. Its answer is
    // waited for (within the launcher's bound for a start): nothing would
    // read it later, and a command not yet started is not told started.
    // One that did not start leaves this version installed, whose next
    // start offers the update again.
    if (!elevated || Base::Shell::isElevationAvailable())
        error = Base::Launcher::startAndWait(installProgram_, installArguments_);
    if (error == 0) {
        log_.write(2, "install command started");
        return;
    }
    log_.write(4, ("install command not started: " + qt_error_string(error)).toStdString());
    // The reset inside also removes the unpacked version, which no command is going to use now.
    fail(ShellError, {});
}

void Manager::applicationAboutToQuit() {
    // The counterpart of the destructor's test: each acts on its own setting, so with an unchanged
    // setting the command is not started at both moments.
    if (shellBehavior_ == CallOnQuit) runInstallCommand();
}

}  // namespace SoftwareUpdate
