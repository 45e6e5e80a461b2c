// The process-wide keeper of the application's notifications: the list
// (newest first), its two views for QML, the close timers of unpinned
// notifications, the unseen counter, the messages shown as notifications,
// the analytics events and an optional store mirroring the list. Made the
// first time it is asked for, deleted by its post-routine. GUI thread.
#pragma once

#include "base/NotifyList.h"
#include "base/SafeSingleton.h"
#include "notification/Filters.h"
#include "notification/Notification.h"
#include "notification/NotificationStorage.h"

#include <QHash>
#include <QPointer>
#include <QSharedPointer>
#include <QWeakPointer>

#include <chrono>
#include <memory>

namespace Base {
class NotifyListModel;
}

namespace Feedback {
struct Message;
}

namespace Notification {

class Center : public Base::SafeSingleton<Center> {
    Q_OBJECT
    Q_PROPERTY(NotificationsFilter* userNotificationList READ userNotificationList CONSTANT)
    Q_PROPERTY(NewNotificationsFilter* newNotifications READ newNotifications CONSTANT)
    Q_PROPERTY(int unseenNotificationsCount READ unseenNotificationsCount WRITE
                   setUnseenNotificationsCount NOTIFY unseenNotificationsCountChanged)
    Q_PROPERTY(bool notificationSoundEnabled READ notificationSoundEnabled WRITE
                   setNotificationSoundEnabled NOTIFY notificationSoundEnabledChanged)
    Q_PROPERTY(bool systemNotificationsAvailable READ systemNotificationsAvailable CONSTANT)
    Q_PROPERTY(bool systemNotificationsEnabled READ systemNotificationsEnabled WRITE
                   setSystemNotificationsEnabled NOTIFY systemNotificationsEnabledChanged)

public:
    using NotificationPtr = QSharedPointer<Notification>;

    NotificationsFilter* userNotificationList() const { return userNotificationList_.get(); }
    NewNotificationsFilter* newNotifications() const { return newNotifications_.get(); }
    int unseenNotificationsCount() const { return unseenNotificationsCount_; }
    void setUnseenNotificationsCount(int count);
    bool notificationSoundEnabled() const { return notificationSoundEnabled_; }
    void setNotificationSoundEnabled(bool enabled);
    static bool systemNotificationsAvailable();
    bool systemNotificationsEnabled() const { return systemNotificationsEnabled_; }
    void setSystemNotificationsEnabled(bool enabled);

    // Shows a message of the message centre once while its notification is
    // listed and has not announced closing.
    void showMessage(const Feedback::Message& message);
    void createNotification(NotificationData data, const QString& messageId = QString(),
                            QPointer<QObject> owner = QPointer<QObject>());
    void pushNotification(const NotificationPtr& notification, const QString& messageId = QString(),
                          QPointer<QObject> owner = QPointer<QObject>());
    void setStorage(const std::shared_ptr<NotificationStorage>& storage);
    // Removes notifications older than 7 days.
    void clearOutdated();
    void closeMessageNotification(const QString& messageId);
    bool hasMessageNotification(const QString& messageId) const;
    void setNotificationSound(const QString& path);
    Base::NotifyList* notificationList() const { return list_.get(); }

    // How long an unpinned notification stays before "TimerEnd"; 10 s.
    void setCloseDelay(std::chrono::milliseconds delay) { closeDelay_ = delay; }

    Q_INVOKABLE void clearNotifications(bool clearDbEntries = true);

signals:
    void notificationSoundEnabledChanged();
    void notificationPushed(QSharedPointer<Notification> notification);
    void systemNotificationsEnabledChanged();
    void unseenNotificationsCountChanged();

protected slots:
    void notificationAboutToClose(const QString& reason);
    void notificationCloseTriggered();
    void notificationActionTriggered(int actionIndex);
    void notificationRemoveRequested();
    void onNotificationListChanged(const Base::ListChangedSignalArgs& args);

protected:
    Center();
    ~Center() override;

private:
    int indexOfSender() const;
    Notification* notificationAt(int index) const;
    QString messageIdOf(const Notification* notification) const;
    void removeNotification(int index);
    void storeNotification(Notification* notification);
    void storeUnsavedNotifications();
    void loadStoredNotifications();
    void removeStoredNotification(const QString& id);

    std::unique_ptr<Base::NotifyList> list_;
    std::unique_ptr<Base::NotifyListModel> model_;
    std::unique_ptr<NotificationsFilter> userNotificationList_;
    std::unique_ptr<NewNotificationsFilter> newNotifications_;
    QHash<QString, QWeakPointer<Notification>> messages_;
    std::shared_ptr<NotificationStorage> storage_;
    bool systemNotificationsEnabled_ = false;
    bool notificationSoundEnabled_ = false;
    QString soundPath_;
    int unseenNotificationsCount_ = 0;
    std::chrono::milliseconds closeDelay_{10000};
};

}  // namespace Notification
