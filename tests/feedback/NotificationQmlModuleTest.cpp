// The QML module's registrations as the application object's start-up made
// them: the singleton hands out the process's centre and no engine deletes it.
#include "notification/Center.h"
#include "notification/QmlModule.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

TEST(NotificationQmlModule, CenterIsTheProcessCentreAndOutlivesTheEngine) {
    // Declared outside the engine's scope, and a QPointer, so that it turns null if the engine
    // deletes the centre on its way out.
    QPointer<QObject> read;
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Reading a property through the singleton as well shows that bindings reach the centre,
        // not just that the name resolves.
        component.setData(
            "import QtQml 2.15\nimport corvane.notification 1.0\n"
            "QtObject { property QtObject center: Center\n"
            "           property int count: Center.unseenNotificationsCount }",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        read = object->property("center").value<QObject*>();
        EXPECT_EQ(read.data(), Notification::Center::instance());
        EXPECT_EQ(object->property("count").toInt(), 0);
    }
    // The engine is gone here. An engine that owned the singleton would have deleted it.
    EXPECT_FALSE(read.isNull());
}

TEST(NotificationQmlModule, MetatypesAreKnownByTheirNames) {
    // An unregistered name yields UnknownType. The names are plain strings, so renaming a class
    // does not break the build but fails here.
    for (const char* name :
         {"Notification::Type", "Notification::Action *", "Notification::Notification *",
          "Notification::Center *", "NotificationsFilter *", "NewNotificationsFilter *"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}
