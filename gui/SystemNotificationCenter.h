// Bridge to the desktop's own notification service. This platform offers
// none to the application, so every query answers false, authorize and
// deliver do nothing and notificationActivated is never emitted. The
// operations are static; the meta-object's invokables call the same
// functions, so QML and C++ see one answer. GUI thread.
#pragma once

#include "base/SafeSingleton.h"

#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QString>

namespace Gui {

// One notification as the notification centre hands it over: four texts, a
// picture, a sound switch and two times in seconds (-1 for none).
struct SystemNotification {
    QString identifier;
    QString title;
    QString subtitle;
    QString description;
    QPixmap picture;
    bool soundEnabled = false;
    double deliveryDelay = -1.0;
    double expiration = -1.0;
};

class SystemNotificationCenter : public Base::SafeSingleton<SystemNotificationCenter> {
    Q_OBJECT

public:
    Q_INVOKABLE static bool isAvailable();
    Q_INVOKABLE static bool isSoundSupported();
    Q_INVOKABLE static bool isDelaySupported();
    Q_INVOKABLE static bool isAuthorized();
    Q_INVOKABLE static void authorize();
    Q_INVOKABLE static void deliver(const Gui::SystemNotification& notification);

signals:
    void notificationActivated();

protected:
    SystemNotificationCenter() = default;
};

}  // namespace Gui

Q_DECLARE_METATYPE(Gui::SystemNotification)
