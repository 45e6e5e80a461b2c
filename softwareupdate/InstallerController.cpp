/*
 * Shows the installer's progress as windows: the start opens the progress window, and either end
 * closes it, a failure other than a cancel also bringing up the message box. The constructor makes
 * the connections, so the controller must exist before the installer emits its start, or no window
 * appears.
 */
#include "softwareupdate/InstallerController.h"

#include "softwareupdate/DownloadView.h"
#include "softwareupdate/ManagerController.h"

namespace SoftwareUpdate {

InstallerController::InstallerController(QSharedPointer<Installer> installer,
                                         const QString& siteLink, const QString& supportMailLink,
                                         QObject* parent)
    : QObject(parent),
      installer_(std::move(installer)),
      siteLink_(siteLink),
      supportMailLink_(supportMailLink) {
    connect(installer_.data(), &Installer::started, this, &InstallerController::installerStarted);
    connect(installer_.data(), &Installer::completed, this,
            &InstallerController::installerCompleted);
    connect(installer_.data(), &Installer::failed, this, &InstallerController::installerFailed);
}

InstallerController::~InstallerController() {
    // The installer is shared and may outlive this object, so its signals are cut before the
    // window goes.
    installer_->disconnect(this);
    progressView_.reset();
}

void InstallerController::installerStarted() {
    progressView_.reset(new DownloadView(true));
    progressView_->showInstalling();
    progressView_->show();
}

void InstallerController::installerCompleted() {
    progressView_.reset();
}

void InstallerController::installerFailed(SoftwareUpdate::Installer::Error error) {
    progressView_.reset();
    // A cancel closes the window and says nothing.
    if (error == Installer::CancelError) return;
    const int pressed = ManagerController::showMessageBox(
        tr("Can't automatically update application!"),
        manualUpdateText("SoftwareUpdate::InstallerController", supportMailLink_,
                         QStringLiteral("Error %1").arg(int(error))),
        tr("View Site"));
    // Only answer 0 opens the site; any other answer just ends the slot.
    if (pressed == 0) openWebPage(siteLink_);
}

}  // namespace SoftwareUpdate
