// A notification of the notification centre: type icon, title, description,
// up to two actions and the close reasons it announces; the record it is
// built from; and the type enumeration QML sees as NotificationType. GUI
// thread.
#pragma once

#include "gui/SystemNotificationCenter.h"

#include <boost/optional.hpp>

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QObject>
#include <QString>

#include <functional>

namespace Base {
class Action;
}

namespace Notification {

class NotificationType {
    Q_GADGET

public:
    enum Type { Web = 0, Information = 1, Done = 2, Error = 3 };
    Q_ENUM(Type)
};

using Type = NotificationType::Type;

// One of a notification's buttons. Owns its Base::Action; the close
// condition decides whether triggering it closes the notification.
class Action : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(Base::Action* action READ action CONSTANT)

public:
    using CloseCondition = std::function<bool()>;

    Action(const QString& title, Base::Action* action, CloseCondition closeCondition);
    ~Action() override;

    QString title() const { return title_; }
    Base::Action* action() const { return action_; }
    bool closes() const { return closeCondition_ ? closeCondition_() : false; }

signals:
    void actionTriggered();

private:
    QString title_;
    Base::Action* action_;
    CloseCondition closeCondition_;
};

// Moved into a Notification; deletes the actions it still owns.
struct NotificationData {
    NotificationData();
    ~NotificationData();
    NotificationData(NotificationData&& other) noexcept;
    NotificationData& operator=(NotificationData&& other) noexcept;
    NotificationData(const NotificationData&) = delete;
    NotificationData& operator=(const NotificationData&) = delete;

    Type type = NotificationType::Information;
    QString title;
    QString description;
    bool pin = false;
    QString status;
    QString id;
    qint64 timestamp;
    Action* firstAction = nullptr;
    Action* secondAction = nullptr;
};

// The status of a notification that no longer shows as a pop-up.
extern const QString irrelevantStatus;

class Notification : public QObject, public QEnableSharedFromThis<Notification> {
    Q_OBJECT
    Q_PROPERTY(quint8 type READ type CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(Action* firstAction READ firstAction CONSTANT)
    Q_PROPERTY(Action* secondAction READ secondAction CONSTANT)
    Q_PROPERTY(QDateTime time READ time CONSTANT)
    Q_PROPERTY(qint64 timestamp READ timestamp CONSTANT)
    Q_PROPERTY(bool pin READ pin CONSTANT)

public:
    explicit Notification(NotificationData data, QObject* parent = nullptr);
    ~Notification() override;

    quint8 type() const { return static_cast<quint8>(type_); }
    QString title() const { return title_; }
    QString description() const { return description_; }
    Action* firstAction() const { return firstAction_; }
    Action* secondAction() const { return secondAction_; }
    QDateTime time() const { return QDateTime::fromSecsSinceEpoch(timestamp_); }
    qint64 timestamp() const { return timestamp_; }
    bool pin() const { return pin_; }

    QString id() const { return id_; }
    void setId(const QString& id);
    QString status() const { return status_; }
    void setStatus(const QString& status);
    void setTimestamp(quint32 secondsSinceEpoch);

    // The record for the platform's notification service: the own one when
    // set, else the title and description with nothing else.
    Gui::SystemNotification systemNotification() const;
    void setSystemNotification(const Gui::SystemNotification& notification);

    Q_INVOKABLE void close();
    Q_INVOKABLE void remove();

signals:
    // 1 for the first action, 0 for the second.
    void actionTriggered(int index);
    void aboutToClose(const QString& reason);
    // Emitted by the views once they have hidden the notification.
    void closeTriggered();
    void removeRequested();

public slots:
    void forceClose();

private slots:
    void actionHasTriggered();

private:
    Type type_;
    QString title_;
    QString description_;
    bool pin_;
    QString status_;
    QString id_;
    qint64 timestamp_;
    Action* firstAction_;
    Action* secondAction_;
    boost::optional<Gui::SystemNotification> systemNotification_;
};

}  // namespace Notification

Q_DECLARE_METATYPE(Notification::Type)
