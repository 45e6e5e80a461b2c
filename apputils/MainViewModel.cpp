/*
 * Ties the services behind an application to its main window. The constructor makes the signal
 * connections, so later work arrives from outside: manager signals refresh QML or quit, centre
 * messages go to a virtual slot, and an alert passes through processAlert before the window is
 * brought up and alertTriggered is sent.
 */
#include "apputils/MainViewModel.h"

#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"
#include "mvvm/Dialog.h"
#include "softwareupdate/Manager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace AppUtils {
namespace Qml {

MainViewModel::MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                             std::unique_ptr<Feedback::MessageCenter> messageCenter,
                             std::unique_ptr<Feedback::NewsCenter> newsCenter, const QString& stage,
                             QObject* parent)
    : QObject(parent),
      updateManager_(updateManager),
      messageCenter_(std::move(messageCenter)),
      newsCenter_(std::move(newsCenter)) {
    // The type of the newsCenter property, which QML reads.
    qRegisterMetaType<Feedback::NewsCenter*>();
    about_.setStage(stage);
    if (messageCenter_)
        connect(messageCenter_.get(), &Feedback::MessageCenter::messageReceived, this,
                &MainViewModel::onMessageReceived);
    if (updateManager_) {
        // The manager is shared and can outlive this object; naming this as the receiver ends the
        // connections with it.
        connect(updateManager_.data(), &SoftwareUpdate::Manager::stateChanged, this,
                &MainViewModel::checkUpdatesAvailableChanged);
        connect(updateManager_.data(), &SoftwareUpdate::Manager::quitRequested, this,
                [] { QCoreApplication::quit(); });
    }
}

// Defaulted here, where the centres' headers are included, because the class header only declares
// the types that the unique pointers must delete.
MainViewModel::~MainViewModel() = default;

bool MainViewModel::checkUpdatesAvailable() const {
    if (!updateManager_) return false;
    const SoftwareUpdate::Manager::State state = updateManager_->state();
    return state == SoftwareUpdate::Manager::NoUpdateState ||
           state == SoftwareUpdate::Manager::UpdateAvailableState;
}

void MainViewModel::checkUpdates() {
    if (updateManager_) updateManager_->check(false);
}

void MainViewModel::receiveAlert(const QString& message) {
    processAlert(message);
    // What the window service's showMainWindow does, without making a
    // service whose destruction would store its remembered folders; the
    // window is also activated, so the window manager can flag it.
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (!Mvvm::Qml::Dialog::isMainWindow(window)) continue;
        // Shown first, since a hidden window cannot take the focus.
        window->show();
        window->raise();
        window->requestActivate();
    }
    emit alertTriggered();
}

void MainViewModel::processAlert(const QString&) {}

// The connection names the base method, but the call is virtual and reaches a derived override.
void MainViewModel::onMessageReceived(const Feedback::Message&) {}

}  // namespace Qml
}  // namespace AppUtils
