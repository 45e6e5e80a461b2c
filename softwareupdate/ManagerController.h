// The user-facing side of the update manager: schedules the silent checks
// (the first one shortly after start, then periodically) and turns the
// manager's reports into the update dialog, the progress window and message
// boxes, and the user's answers in them into calls on the manager. At most
// one update dialog and one progress window exist; each is replaced, never
// stacked. GUI thread.
#pragma once

#include "softwareupdate/Manager.h"
#include "softwareupdate/Patch.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;

namespace SoftwareUpdate {

class DownloadView;
class UpdateView;

// Opens an address in the desktop browser when it is an http or https one
// (read in tolerant mode); anything else is refused. True when handed on.
bool openWebPage(const QString& address);

// "Please download and install it manually from our site or contact us via
// <address>.", two line breaks and the error line: the failure boxes' text.
// `supportMail` loses every "mailto:"; `context` translates the sentence.
QString manualUpdateText(const char* context, const QString& supportMail, const QString& errorLine);

class ManagerController : public QObject {
    Q_OBJECT

public:
    // When the silent checks run, in milliseconds from construction.
    struct Schedule {
        int firstCheckMs = 10000;
        int intervalMs = 10800000;
    };

    ManagerController(QSharedPointer<Manager> manager, const QString& siteLink,
                      const QString& supportMailLink, QObject* parent = nullptr);
    ManagerController(QSharedPointer<Manager> manager, const QString& siteLink,
                      const QString& supportMailLink, const Schedule& schedule,
                      QObject* parent = nullptr);
    ~ManagerController() override;

    // The update message box, modal, over the active window: an information
    // box titled "Software Update", at least 320 pixels wide. With an extra
    // text its buttons are that one and "Close", else only "OK"; the first
    // is the default, the last the Escape button. The index of the pressed
    // button, or -1.
    static int showMessageBox(const QString& text, const QString& informativeText,
                              const QString& extraButtonText);
    // Centres a dialog over the active window the first time it is shown.
    static void centerOnActiveWindow(QWidget* widget);

    // The dialogs shown now; null when none.
    UpdateView* updateView() const { return updateView_.get(); }
    DownloadView* downloadView() const { return downloadView_.get(); }

protected slots:
    void managerStateChanged();
    void managerCheckStarted();
    void managerUpdateNotAvailable();
    void managerUpdateAvailable(SoftwareUpdate::Patch patch);
    void managerUpdateFailed(SoftwareUpdate::Manager::Error error, const QString& description);
    void managerDownloadProgress(qint64 received, qint64 total);
    void managerDownloadCompleted();
    void managerExtractProgress(int completeness);
    void managerExtractCompleted();
    void viewSkipSelected();
    void viewLaterSelected();
    void viewDownloadSelected(bool manual, const QString& manualUrl);
    void viewInstallSelected();
    void viewCancelSelected();
    void timerTimeout();

private:
    // Dialogs go with deleteLater: a dialog may be the sender of the signal
    // that drops it.
    template <class View>
    struct LaterDeleter {
        void operator()(View* view) const;
    };
    template <class View>
    using ViewPointer = std::unique_ptr<View, LaterDeleter<View>>;

    void showProgressView(bool checking);

    QSharedPointer<Manager> manager_;
    QString siteLink_;
    QString supportMailLink_;
    ViewPointer<UpdateView> updateView_;
    ViewPointer<DownloadView> downloadView_;
    QTimer timer_{this};
};

}  // namespace SoftwareUpdate
