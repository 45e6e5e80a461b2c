// The installer mode's windows: the progress window ("Installing...", its
// Cancel shown but disabled) while the copy runs, and on failure the update
// message box that sends the user to the site or to support. GUI thread.
#pragma once

#include "softwareupdate/Installer.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace SoftwareUpdate {

class DownloadView;

class InstallerController : public QObject {
    Q_OBJECT

public:
    // Keeps the installer alive as long as the controller lives.
    InstallerController(QSharedPointer<Installer> installer, const QString& siteLink,
                        const QString& supportMailLink, QObject* parent = nullptr);
    ~InstallerController() override;

    // The progress window while the copy runs; null otherwise.
    DownloadView* progressView() const { return progressView_.get(); }

protected slots:
    void installerStarted();
    void installerCompleted();
    void installerFailed(SoftwareUpdate::Installer::Error error);

private:
    QSharedPointer<Installer> installer_;
    QString siteLink_;
    QString supportMailLink_;
    std::unique_ptr<DownloadView> progressView_;
};

}  // namespace SoftwareUpdate
