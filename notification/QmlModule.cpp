/*
 * Makes the notification types and their compiled-in resources known to QML. Static initialisers
 * call addQmlTypesPreRoutine, which loads the resources and queues registerTypes for the
 * construction of the application object. The centre itself is fetched later, through
 * centerProvider, when an engine needs the singleton.
 */
#include "notification/QmlModule.h"

#include "notification/Center.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtQml>

#include <atomic>

// Stays outside the namespaces because Q_INIT_RESOURCE declares a function in the enclosing scope
// and would not link from inside one.
static void initNotificationQmlResources() {
    Q_INIT_RESOURCE(notification_qml);
}

namespace Notification {
namespace Qml {

namespace {

constexpr const char* uri = "corvane.notification";
constexpr int major = 1;
constexpr int minor = 0;

QObject* centerProvider(QQmlEngine*, QJSEngine*) {
    Center* center = Center::instance();
    // An engine deletes the singleton objects it owns, but the centre is deleted by its own
    // post-routine, so ownership stays with C++.
    if (center) QQmlEngine::setObjectOwnership(center, QQmlEngine::CppOwnership);
    return center;
}

}  // namespace

void registerTypes() {
    qRegisterMetaType<Type>("Notification::Type");
    qRegisterMetaType<Type>();
    qRegisterMetaType<Action*>("Notification::Action *");
    qRegisterMetaType<Notification*>("Notification::Notification *");
    qRegisterMetaType<Center*>("Notification::Center *");
    const QString filterReason = QStringLiteral("Cant'create Filter!");
    qRegisterMetaType<NotificationsFilter*>("NotificationsFilter *");
    qmlRegisterUncreatableType<NotificationsFilter>(uri, major, minor, "NotificationsFilter",
                                                    filterReason);
    qRegisterMetaType<NewNotificationsFilter*>("NewNotificationsFilter *");
    qmlRegisterUncreatableType<NewNotificationsFilter>(uri, major, minor, "NewNotificationsFilter",
                                                       filterReason);
    qmlRegisterUncreatableMetaObject(NotificationType::staticMetaObject, uri, major, minor,
                                     "NotificationType",
                                     QStringLiteral("Cant'create NotificationType enum!"));
    qmlRegisterSingletonType<Center>(uri, major, minor, "Center", &centerProvider);
}

namespace detail {

bool addQmlTypesPreRoutine() {
    static std::atomic<bool> added{false};
    // Each source that includes the header runs its own initialiser: three such sources make three
    // calls, and only the first gets past the exchange.
    if (!added.exchange(true)) {
        initNotificationQmlResources();
        qAddPreRoutine(&registerTypes);
    }
    return true;
}

}  // namespace detail

}  // namespace Qml
}  // namespace Notification
