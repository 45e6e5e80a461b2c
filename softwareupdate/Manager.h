// The update service: fetches the appcast, lets the appcast reader pick the
// update on offer, keeps the update state and the chosen Patch, records the
// user's answers (skip this version, ask later, automatic updates on or
// off) and owns the automatic route's steps: checking and unpacking a
// package on Qt's global thread pool, building the command that starts the
// installer mode, and running it when the application ends.
//
// Lives on the GUI thread: its slots, signals and event handling run there.
// The appcast's completion comes from the request pool's thread and is
// handed over with Base::Dispatch; the unpack task reads only the cancel
// flag and posts its reports as events. Destroying the manager cancels a
// running task and waits for it.
#pragma once

#include "base/Log.h"
#include "softwareupdate/Patch.h"

#include <corvane/http/application_context.h>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

#include <boost/smart_ptr/shared_ptr.hpp>

template <class T>
class QFutureWatcher;

namespace corvane {
namespace http {
class HttpDownloader;
class HttpRequestsPool;
struct HttpSimpleResponse;
}  // namespace http
}  // namespace corvane

namespace SoftwareUpdate {

struct SoftwareUpdateChannel {
    static const char* name() { return "SoftwareUpdate"; }
};

// What an unpack task answers: the unpacker's code, or a text of its own
// for a failure outside the unpacker (a package that is not the feed's).
struct UnpackResult {
    int code = 0;
    QString error;
};

class Manager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appId READ appId CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(bool autoUpdateAvailable READ autoUpdateAvailable WRITE setAutoUpdateAvailable NOTIFY
                   autoUpdateAvailableChanged)
    Q_PROPERTY(bool autoUpdateEnabled READ autoUpdateEnabled WRITE setAutoUpdateEnabled NOTIFY
                   autoUpdateEnabledChanged)
    Q_PROPERTY(bool betaAccessEnabled READ betaAccessEnabled WRITE setBetaAccessEnabled NOTIFY
                   betaAccessEnabledChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum State {
        NoUpdateState = 0,
        CheckingState = 1,
        UpdateAvailableState = 2,
        DownloadingState = 3,
        ExtractingState = 4,
        ReadyState = 5,
        InstallingState = 6
    };
    Q_ENUM(State)

    enum Error {
        CancelError = 0,
        NetworkError = 1,
        ParseError = 2,
        AutoUrlError = 3,
        FileSystemError = 4,
        DecompressError = 5,
        NoAdminRightsError = 6,
        CorrectPermissionsError = 7,
        ShellError = 8,
        PatchFormatError = 9
    };
    Q_ENUM(Error)

    // When the install command runs.
    enum ShellBehavior { CallOnDestructor = 0, CallOnQuit = 1 };
    Q_ENUM(ShellBehavior)

    // Where the manager's usage events go (category, action, label; sent
    // asynchronously, no value, no user properties): the application's
    // analytics sender. Without one, no event is sent. GUI thread.
    using EventSink =
        std::function<void(const QString& category, const QString& action, const QString& label)>;
    static void setEventSink(EventSink sink);

    // appCast: the address `check` fetches. The pool sends the appcast
    // request; the context is kept as a copy. Reads "SoftwareUpdate/autoUpdate"
    // and removes the update folder.
    Manager(const QString& appId, const QString& appName, const QString& appVersion,
            const QString& appCast, const corvane::http::HttpApplicationContext& context,
            QSharedPointer<corvane::http::HttpRequestsPool> pool, QObject* parent = nullptr);
    // Cancels, waits for a running unpack task and, with CallOnDestructor,
    // runs the install command.
    ~Manager() override;

    // "SoftwareUpdate" in the writable application-data location; empty
    // when there is none.
    static QString updateFolder();
    // The application cannot replace itself without elevation.
    static bool isApplicationDirectoryReadOnly();

    QString appId() const { return appId_; }
    QString appName() const { return appName_; }
    QString appVersion() const { return appVersion_; }
    QString platform() const { return platform_; }

    bool autoUpdateAvailable() const { return autoUpdateAvailable_; }
    void setAutoUpdateAvailable(bool available);
    bool autoUpdateEnabled() const { return autoUpdateEnabled_; }
    // Writes "SoftwareUpdate/autoUpdate" when the value changes.
    void setAutoUpdateEnabled(bool enabled);
    bool betaAccessEnabled() const { return betaAccessEnabled_; }
    void setBetaAccessEnabled(bool enabled);

    State state() const { return state_; }
    ShellBehavior shellBehavior() const { return shellBehavior_; }
    void setShellBehavior(ShellBehavior behavior) { shellBehavior_ = behavior; }
    const Patch& patch() const { return patch_; }

    // The downloaded package that `decompress` unpacks; the download step
    // sets it.
    QString packageFile() const { return packageFile_; }
    void setPackageFile(const QString& path) { packageFile_ = path; }

    // Checks the package against the patch's MD5 and unpacks it into a new
    // folder beside it on Qt's global thread pool; automatic: the install
    // command follows by itself, to run when the application ends.
    void decompress(bool automatic);
    // Builds the install command for the unpacked update when the state is
    // ReadyState.
    void installIfReady(bool noLaunch);
    // The package download of the automatic route; nothing in this
    // application downloads packages.
    void startDownload(bool silent);

public slots:
    // Fetches the appcast; only in NoUpdateState and UpdateAvailableState.
    // A silent check is a scheduled one.
    void check(bool silent);
    void check() { check(false); }
    // The user's answers to an offered update (UpdateAvailableState only).
    void skip();
    void later();
    void download() { startDownload(false); }
    void install() { installIfReady(false); }
    // Asks the running work to stop; a running appcast request still ends,
    // in CancelError.
    void cancel();

signals:
    void autoUpdateAvailableChanged();
    void autoUpdateEnabledChanged();
    void betaAccessEnabledChanged();
    void stateChanged();
    void checkStarted();
    void updateNotAvailable();
    void updateAvailable(SoftwareUpdate::Patch patch);
    void updateFailed(SoftwareUpdate::Manager::Error error, const QString& description);
    void downloadProgress(qint64 received, qint64 total);
    void downloadCompleted();
    void extractProgress(int completeness);
    void extractCompleted();
    void quitRequested();

protected slots:
    void applicationAboutToQuit();

protected:
    void customEvent(QEvent* event) override;

private:
    void setState(State state);
    void reset();
    void fail(Error error, const QString& description);
    void sendEvent(const QString& action, const QString& label);
    void checkCompleted(const corvane::http::HttpSimpleResponse& response, bool silent);
    void parseAppcast(const QByteArray& xml, bool silent);
    void extractFinished();
    void installUpdate(const QString& folder, bool noLaunch);
    void runInstallCommand();
    bool correctPermissions(const QString& folder);
    void removeUpdateFolder();

    QString appId_;
    QString appName_;
    QString appVersion_;
    QString appCast_;
    corvane::http::HttpApplicationContext context_;
    boost::shared_ptr<corvane::http::HttpDownloader> downloader_;
    QString platform_;
    bool autoUpdateAvailable_ = true;
    bool autoUpdateEnabled_ = false;
    bool betaAccessEnabled_ = false;
    State state_ = NoUpdateState;
    ShellBehavior shellBehavior_ = CallOnDestructor;
    Patch patch_;
    QString packageFile_;
    QString decompressDirectory_;
    QString installProgram_;
    // Given to the program as they are: no shell reads them.
    QStringList installArguments_;
    std::atomic<bool> cancelled_{false};
    QSharedPointer<corvane::http::HttpRequestsPool> pool_;
    Base::Logger<SoftwareUpdateChannel, Manager, false, false> log_;

    // The running unpack task; null otherwise.
    QFutureWatcher<UnpackResult>* extraction_ = nullptr;
    bool extractionAutomatic_ = false;
    // The running unpack has failed already: what it still reports is
    // dropped, and the update folder goes when it ends.
    bool extractionFailed_ = false;
};

}  // namespace SoftwareUpdate

Q_DECLARE_METATYPE(SoftwareUpdate::Manager::Error)
