// The QML test runner of the notification module: Qt Quick Test over the
// QML files in qml/, with a fixture that pushes notifications into the
// process's centre.
#include "notification/Center.h"
#include "notification/QmlModule.h"

#include "base/ScratchEnvironment.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <chrono>

namespace {

class CenterFixture : public QObject {
    Q_OBJECT

public:
    // Pushes a notification whose timestamp lies `age` seconds back.
    Q_INVOKABLE void push(const QString& title, bool pin, int age = 0) {
        Notification::NotificationData data;
        data.title = title;
        data.pin = pin;
        data.timestamp -= age;
        Notification::Center::instance()->createNotification(std::move(data));
    }
    // The listed notification at `index`; the centre keeps owning it.
    Q_INVOKABLE QObject* notification(int index) {
        QObject* object = Notification::Center::instance()->notificationList()->at(index).data();
        if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    }
    Q_INVOKABLE QString status(QObject* notification) {
        auto* listed = qobject_cast<Notification::Notification*>(notification);
        return listed ? listed->status() : QString();
    }
    Q_INVOKABLE void setCloseDelay(int ms) {
        Notification::Center::instance()->setCloseDelay(std::chrono::milliseconds(ms));
    }
    Q_INVOKABLE bool isCenter(QObject* object) {
        return object && object == Notification::Center::instance();
    }
};

class Setup : public QObject {
    Q_OBJECT

public:
    Setup() {
        // Before the application object: this process's own HOME and XDG
        // folders, a platform without a display, the software scene graph.
        corvane_test::useScratchEnvironment(scratch_);
        if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/notification/Gui"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &fixture_);
    }

private:
    corvane_test::ScratchFolder scratch_{"notification-qml-tests"};
    CenterFixture fixture_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(notification_qml, Setup)

#include "QuickTestMain.moc"
