// The family-wide base of an application's root view model: the about data,
// whether an update check may start and the command that starts one, the
// news centre for the news panel, and the alert that brings the main window
// to the front.
//
// It owns the message and news centres it is given and shares the update
// manager with the start-up sequence. The manager's state changes are
// forwarded as checkUpdatesAvailableChanged, and its request to quit ends
// the application's event loop. Messages of the message centre reach the
// virtual onMessageReceived, which does nothing here.
//
// GUI thread only.
#pragma once

#include "apputils/MetaTypeInit.h"
#include "feedback/Message.h"
#include "feedback/MetaTypes.h"
#include "gui/ListModelWithIndex.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace SoftwareUpdate {
class Manager;
}

namespace Feedback {
class MessageCenter;
class NewsCenter;
}  // namespace Feedback

namespace AppUtils {
namespace Qml {

class MainViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Gui::About about READ about CONSTANT)
    Q_PROPERTY(
        bool checkUpdatesAvailable READ checkUpdatesAvailable NOTIFY checkUpdatesAvailableChanged)
    Q_PROPERTY(Feedback::NewsCenter* newsCenter READ newsCenter CONSTANT)

public:
    // Any of the three may be null: without a manager no check is offered,
    // without centres there is no news and no message.
    MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                  std::unique_ptr<Feedback::MessageCenter> messageCenter,
                  std::unique_ptr<Feedback::NewsCenter> newsCenter,
                  const QString& stage = QString(), QObject* parent = nullptr);
    ~MainViewModel() override;

    Gui::About about() const { return about_; }
    // True while the manager rests (no update, or one on offer).
    bool checkUpdatesAvailable() const;
    // The owned news centre.
    Feedback::NewsCenter* newsCenter() const { return newsCenter_.get(); }
    Feedback::MessageCenter* messageCenter() const { return messageCenter_.get(); }

    // A check that reports to the user; the manager ignores it while busy.
    Q_INVOKABLE void checkUpdates();

signals:
    void checkUpdatesAvailableChanged();
    void alertTriggered();

public slots:
    // Hands the message to processAlert, shows and raises the main window,
    // then emits alertTriggered.
    void receiveAlert(const QString& message);

protected slots:
    virtual void processAlert(const QString& message);
    virtual void onMessageReceived(const Feedback::Message& message);

protected:
    // A derived root view model names its maker.
    void setAboutCompany(const QString& company) { about_.setCompany(company); }

private:
    QSharedPointer<SoftwareUpdate::Manager> updateManager_;
    std::unique_ptr<Feedback::MessageCenter> messageCenter_;
    std::unique_ptr<Feedback::NewsCenter> newsCenter_;
    Gui::About about_;
};

}  // namespace Qml
}  // namespace AppUtils
