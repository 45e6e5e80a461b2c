// Installer mode: the running copy of the application (the new version) is
// put in place of the installed one named by "--suinstall". The copy runs on
// Qt's global thread pool; the installed folder changes only when the whole
// new version is in place, so a failed copy leaves it as it was, and
// entries only the installed folder holds survive. On success the restart
// command (the installed launcher script run by sh, with "--suupdated")
// runs when the installer is destroyed, unless "--sunolaunch" was given.
// The outcome goes to analytics when the analytics service exists.
//
// Lives on the GUI thread; the copy task touches nothing of it but a token
// that tells whether it still exists.
#pragma once

#include "base/Log.h"
#include "softwareupdate/Manager.h"
#include "softwareupdate/Parameters.h"

#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

template <class T>
class QFutureWatcher;

namespace SoftwareUpdate {

class Installer : public QObject {
    Q_OBJECT

public:
    enum Error {
        CancelError = 0,
        RemoveDirectoryError = 1,
        CopyDirectoryError = 2,
        ShellError = 3
    };
    Q_ENUM(Error)

    enum ShellBehavior { CallOnDestructor = 0, CallOnQuit = 1 };
    Q_ENUM(ShellBehavior)

    // Success and the error of a failure.
    using CopyResult = QPair<bool, Error>;

    // applicationGuid is kept and read nowhere on this platform.
    Installer(QSharedPointer<Parameters> parameters, const QString& applicationGuid,
              QObject* parent = nullptr);
    // Runs the restart command with CallOnDestructor.
    ~Installer() override;

    ShellBehavior shellBehavior() const { return shellBehavior_; }
    void setShellBehavior(ShellBehavior behavior) { shellBehavior_ = behavior; }

    // The restart command, program first; empty while none is due.
    QStringList restartCommand() const;

    // Why `target` cannot be replaced by `source` (the running folder), empty
    // when it can: no folder, a relative one, one that does not exist, the
    // root folder, the home folder (HOME's and the account's) or one that
    // holds it, a folder of the operating system (/usr, /etc, /var and the
    // like), one with a mount point below it, a folder that is, holds or
    // lies inside `source`, one that holds no installation of the
    // application (no regular, runnable file `executableName` in it), or
    // one whose new copy cannot be swapped in (isFolderSwappable).
    // The target is resolved once, links followed before each ".." as the
    // file system does; every check looks at that folder, and when nothing
    // refuses it is handed out through `checkedFolder` for the copy and the
    // swap. Folders are compared by what they are (device and inode), so
    // links and bind mounts reach the same verdict as the plain path.
    // Any thread.
    static QString targetRefusal(const QString& target, const QString& source,
                                 const QString& executableName, QString* checkedFolder = nullptr);

    // Puts `source`'s entries over `target`'s: built in a folder beside the
    // target and swapped in by renames, so the target changes only when
    // every entry was copied. False, with the target untouched, otherwise.
    // The old copy is removed without entering another mount below it.
    // Any thread.
    static bool replaceFolder(const QString& source, const QString& target);

public slots:
    // Without "--suinstall" it only asks to quit, from the event loop; a
    // folder targetRefusal refuses fails, also from the event loop, before
    // anything is copied. The copy checks the folder again after the start
    // delay and fails when it no longer passes or resolves elsewhere.
    void install();

signals:
    void started();
    void completed();
    void failed(SoftwareUpdate::Installer::Error error);
    void quitRequested();

protected slots:
    void applicationAboutToQuit();

private:
    using Log = Base::Logger<SoftwareUpdateChannel, Installer, false, false>;

    static CopyResult copyUpdateFiles(std::weak_ptr<const void> installer, Log log,
                                      const QString& installFolder, const QString& executableName);
    void copyFinished(QFutureWatcher<CopyResult>* watcher, const QString& givenFolder,
                      const QString& installFolder, bool noLaunch);
    void fail(Error error);
    void runShellCommand();

    QSharedPointer<Parameters> parameters_;
    QString applicationGuid_;
    ShellBehavior shellBehavior_ = CallOnDestructor;
    QString shellCommand_;
    QStringList shellArguments_;
    Log log_;
    // Expires with the installer; the copy task holds it weakly.
    std::shared_ptr<const void> alive_;
};

}  // namespace SoftwareUpdate

Q_DECLARE_METATYPE(SoftwareUpdate::Installer::Error)
