/*
 * Wires the manager's signals to the update dialog, the progress window and message boxes, and the
 * windows' signals back to the manager. Reports that open, replace or close a window arrive
 * queued, so they are handled in the order they were emitted and after the manager's own call has
 * returned; progress figures arrive directly and just update the window that is there. The two
 * window pointers are the shared state: a null one means there is nothing to update. Replaced
 * windows are hidden at once and deleted later, while the destructor deletes what is left
 * immediately.
 */
#include "softwareupdate/ManagerController.h"

#include "base/ImageHelpers.h"
#include "base/Launcher.h"
#include "base/PropertyBinding.h"
#include "gui/WindowCentering.h"
#include "softwareupdate/DownloadView.h"
#include "softwareupdate/UpdateView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>

namespace SoftwareUpdate {

namespace {

// Dynamic property set on a widget once it has been centred, so showing it again leaves it where
// the user moved it.
const char centeredProperty[] = "isCenteredInActiveWindow";
const char messageBoxIcon[] = ":/image/messagebox-icon.png";

}  // namespace

bool openWebPage(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return Base::Launcher::openUrl(url);
}

// The address goes in before the error line is appended, so a "%1" inside the error text is left
// as it is. The sentence is the translation key and has to match the catalogue under the caller's
// context.
QString manualUpdateText(const char* context, const QString& supportMail,
                         const QString& errorLine) {
    const QString address =
        QString(supportMail).remove(QStringLiteral("mailto:"), Qt::CaseInsensitive);
    return QCoreApplication::translate(
               context,
               "Please download and install it manually from our site or contact us via %1.")
               .arg(address) +
           QStringLiteral("\n\n") + errorLine;
}

// The view's signals are cut first, so hiding it can't call back into the controller. Hiding takes
// it off the screen now, as the deletion waits for the event loop.
template <class View>
void ManagerController::LaterDeleter<View>::operator()(View* view) const {
    view->disconnect();
    view->hide();
    view->deleteLater();
}

// Uses the default schedule: first check after 10 seconds, then one every 3 hours.
ManagerController::ManagerController(QSharedPointer<Manager> manager, const QString& siteLink,
                                     const QString& supportMailLink, QObject* parent)
    : ManagerController(std::move(manager), siteLink, supportMailLink, Schedule(), parent) {}

ManagerController::ManagerController(QSharedPointer<Manager> manager, const QString& siteLink,
                                     const QString& supportMailLink, const Schedule& schedule,
                                     QObject* parent)
    : QObject(parent),
      manager_(std::move(manager)),
      siteLink_(siteLink),
      supportMailLink_(supportMailLink) {
    // Queued connections keep copies of their arguments, which needs these types known to Qt's
    // meta-type system before the first report is queued.
    Patch::registerMetaType();
    qRegisterMetaType<Manager::Error>("SoftwareUpdate::Manager::Error");
    Manager* source = manager_.data();
    connect(source, &Manager::stateChanged, this, &ManagerController::managerStateChanged);
    // The start of a check and its outcome must both be queued. With a direct outcome, a check
    // that ended at once would close the windows first, and the queued start would then open a
    // progress window that nothing closes.
    connect(source, &Manager::checkStarted, this, &ManagerController::managerCheckStarted,
            Qt::QueuedConnection);
    connect(source, &Manager::updateNotAvailable, this,
            &ManagerController::managerUpdateNotAvailable, Qt::QueuedConnection);
    connect(source, &Manager::updateAvailable, this, &ManagerController::managerUpdateAvailable,
            Qt::QueuedConnection);
    connect(source, &Manager::updateFailed, this, &ManagerController::managerUpdateFailed,
            Qt::QueuedConnection);
    connect(source, &Manager::downloadProgress, this, &ManagerController::managerDownloadProgress);
    connect(source, &Manager::downloadCompleted, this, &ManagerController::managerDownloadCompleted,
            Qt::QueuedConnection);
    connect(source, &Manager::extractProgress, this, &ManagerController::managerExtractProgress);
    connect(source, &Manager::extractCompleted, this, &ManagerController::managerExtractCompleted,
            Qt::QueuedConnection);

    connect(&timer_, &QTimer::timeout, this, &ManagerController::timerTimeout);
    // Counted from construction, not from the first check: by default the checks fall at 10 s, 3
    // h, 6 h and so on.
    timer_.start(schedule.intervalMs);
    // Keeps the manager until the first check has run, whatever becomes of
    // the controller.
    QSharedPointer<Manager> kept = manager_;
    QTimer::singleShot(schedule.firstCheckMs, Qt::CoarseTimer, [kept] { kept->check(true); });
}

// The manager is shared and may outlive the controller, so its connections to this object are cut
// before the windows go.
ManagerController::~ManagerController() {
    disconnect();
    if (manager_) manager_->disconnect(this);
    timer_.stop();
    // Deleted at once: nothing will run the deferred deletions any more.
    delete updateView_.release();
    // release() bypasses LaterDeleter and leaves the pointer null; deleting null is harmless when
    // no window is open.
    delete downloadView_.release();
}

// Blocks in a nested event loop until the box is closed, so timers and manager reports still run
// meanwhile. With an extra button the answers are 0 for it and 1 for "Close" or Escape; with "OK"
// alone, 0.
int ManagerController::showMessageBox(const QString& text, const QString& informativeText,
                                      const QString& extraButtonText) {
    QMessageBox box(QMessageBox::Information,
                    QCoreApplication::translate("QCoreApplication", "Software Update"), text,
                    QMessageBox::NoButton, QApplication::activeWindow(),
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // The texts quote outside words (a feed's or a package's): shown as
    // they are, never as markup with links to follow.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informativeText);
    // Runs after both texts are set, because the informative label does not exist until its text
    // is.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    if (QFile::exists(QLatin1String(messageBoxIcon)))
        box.setIconPixmap(Base::iconPixmap(QLatin1String(messageBoxIcon)));

    QList<QAbstractButton*> buttons;
    if (!extraButtonText.isEmpty()) {
        buttons << box.addButton(extraButtonText, QMessageBox::AcceptRole);
        buttons << box.addButton(QCoreApplication::translate("QCoreApplication", "Close"),
                                 QMessageBox::RejectRole);
    } else {
        buttons << box.addButton(QCoreApplication::translate("QCoreApplication", "OK"),
                                 QMessageBox::AcceptRole);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.setEscapeButton(buttons.last());

    // An empty row across all columns, 320 pixels wide, is what gives the box its minimum width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(320, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    Gui::centerOnActiveWindow(&box, true);
    box.exec();
    return buttons.indexOf(box.clickedButton());
}

// The mark is set when centring succeeded; otherwise the next call tries again.
void ManagerController::centerOnActiveWindow(QWidget* widget) {
    if (widget->property(centeredProperty).toBool()) return;
    if (Gui::centerOnActiveWindow(widget, false)) widget->setProperty(centeredProperty, true);
}

void ManagerController::managerStateChanged() {}

// Replaces any progress window already open. Installing is connected for the download route alone,
// since a check has nothing to install; 0 of 0 stands until the first real figures arrive.
void ManagerController::showProgressView(bool checking) {
    downloadView_.reset(new DownloadView(true));
    connect(downloadView_.get(), &DownloadView::cancelSelected, this,
            &ManagerController::viewCancelSelected);
    if (checking) {
        downloadView_->showChecking();
    } else {
        connect(downloadView_.get(), &DownloadView::installSelected, this,
                &ManagerController::viewInstallSelected);
        downloadView_->showDownloadProgress(0, 0);
    }
    centerOnActiveWindow(downloadView_.get());
    downloadView_->show();
}

void ManagerController::managerCheckStarted() {
    showProgressView(true);
}

void ManagerController::managerUpdateNotAvailable() {
    // Both windows go before the box opens, as the box holds this slot until it is answered.
    downloadView_.reset();
    updateView_.reset();
    showMessageBox(tr("You're up-to-date!"),
                   tr("%1 %2 is currently the newest version available.")
                       .arg(manager_->appName(), manager_->appVersion()),
                   QString());
}

void ManagerController::managerUpdateAvailable(SoftwareUpdate::Patch patch) {
    downloadView_.reset();
    updateView_.reset(new UpdateView(manager_->appName(), manager_->appVersion(), patch));
    UpdateView* view = updateView_.get();
    // The automatic-update box is offered when this patch can be installed automatically and the
    // manager allows it. Ticking it changes the manager's setting through the binding, whichever
    // button is pressed afterwards.
    if (!patch.manual && manager_->autoUpdateAvailable()) {
        new Base::PropertyBinding(manager_.data(), QStringLiteral("autoUpdateEnabled"),
                                  view->autoUpdateBox(), QStringLiteral("checked"),
                                  Base::PropertyBinding::TwoWay, nullptr, view);
    } else {
        view->autoUpdateBox()->hide();
        view->autoUpdateSpacer()->changeSize(5, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    connect(view, &UpdateView::skipSelected, this, &ManagerController::viewSkipSelected);
    connect(view, &UpdateView::laterSelected, this, &ManagerController::viewLaterSelected);
    // Install in this dialog means fetching the update first; the actual install is started from
    // the progress window.
    connect(view, &UpdateView::installSelected, this, &ManagerController::viewDownloadSelected);
    centerOnActiveWindow(view);
    view->show();
}

void ManagerController::managerUpdateFailed(SoftwareUpdate::Manager::Error error,
                                            const QString& description) {
    downloadView_.reset();
    updateView_.reset();
    // The user's own cancel closes the windows without a message.
    if (error == Manager::CancelError) return;
    // NetworkError with the description "timed out" reads "error 1, timed out"; without a
    // description just "error 1".
    QString errorLine = QStringLiteral("error %1").arg(int(error));
    if (!description.isEmpty()) errorLine += QStringLiteral(", ") + description;
    const int pressed = showMessageBox(
        tr("Can't automatically update application!"),
        manualUpdateText("SoftwareUpdate::ManagerController", supportMailLink_, errorLine),
        tr("View Site"));
    // Index 0 is "View Site"; "Close", Escape and -1 open nothing.
    if (pressed == 0) openWebPage(siteLink_);
}

void ManagerController::managerDownloadProgress(qint64 received, qint64 total) {
    // A report may come with no progress window open, and is then dropped.
    if (downloadView_) downloadView_->showDownloadProgress(received, total);
}

void ManagerController::managerDownloadCompleted() {
    if (downloadView_) downloadView_->showDownloadCompleted();
}

void ManagerController::managerExtractProgress(int completeness) {
    if (downloadView_) downloadView_->showExtractProgress(completeness);
}

void ManagerController::managerExtractCompleted() {
    if (downloadView_) downloadView_->showReady();
}

void ManagerController::viewSkipSelected() {
    manager_->skip();
    updateView_.reset();
}

void ManagerController::viewLaterSelected() {
    manager_->later();
    updateView_.reset();
}

// The progress window is opened before download() is called, so progress sent during that call
// finds it, and a failure, being queued, closes it afterwards.
void ManagerController::viewDownloadSelected(bool manual, const QString& manualUrl) {
    if (updateView_) updateView_->close();
    downloadView_.reset();
    if (manual) {
        openWebPage(manualUrl);
    } else {
        showProgressView(false);
        manager_->download();
    }
    updateView_.reset();
}

void ManagerController::viewInstallSelected() {
    downloadView_.reset();
    updateView_.reset();
    manager_->install();
}

void ManagerController::viewCancelSelected() {
    // The state is read after cancel(), so work that the call has already ended counts as not
    // running. In ReadyState, for example, the window is closed here; in CheckingState it stays
    // until the check ends in CancelError and managerUpdateFailed drops it.
    manager_->cancel();
    // Only a running check, download or unpack reports back and so replaces
    // the window; otherwise nothing would ever close it.
    switch (manager_->state()) {
        case Manager::CheckingState:
        case Manager::DownloadingState:
        case Manager::ExtractingState:
            break;
        default:
            downloadView_.reset();
    }
}

// The manager ignores this in states where it can't check, such as during an unpack, so the timer
// needs no pausing.
void ManagerController::timerTimeout() {
    manager_->check(true);
}

}  // namespace SoftwareUpdate
