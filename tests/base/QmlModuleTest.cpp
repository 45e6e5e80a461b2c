/*
 * Loads the corvane.base QML module into real engines and checks what QML code can reach through
 * it. Most tests pass a short QML body to create(), which adds the imports and returns the object
 * or the error text, and then read the object's properties from C++. They cover compiled-in
 * scripts, registered type names, the lifetime of singletons, and types that QML may or may not
 * create. Objects have to be released before the engine that made them.
 */
#include "base/QmlModule.h"

#include "base/Action.h"
#include "base/AutoStart.h"
#include "base/CrashDump.h"
#include "base/ImageProvider.h"
#include "base/QmlTypes.h"
#include "base/SystemSleep.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMetaType>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace {

// An engine that finds the module the way the application's views do.
std::unique_ptr<QQmlEngine> moduleEngine() {
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/base/qml"));
    return engine;
}

// The object made from `body` under `import corvane.base 1.0`, owned by the
// caller; null with the component's errors in `errors`.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& body,
                                QString* errors = nullptr) {
    // The component is local and dies on return, while the created object lives on with the
    // caller.
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nimport corvane.base 1.0\n" + body, QUrl());
    std::unique_ptr<QObject> object(component.create());
    // Read after create(), so that errors from creation are included as well as those from
    // parsing; on success the text is empty.
    if (errors) *errors = component.errorString();
    return object;
}

// Gives null when the property is missing or holds something other than a QObject, which the
// callers check for.
QObject* singleton(QObject* holder, const char* name) {
    return holder->property(name).value<QObject*>();
}

TEST(BaseQmlModule, ResourcesAreCompiledIn) {
    QFile qmldir(QStringLiteral(":/base/qml/corvane/base/qmldir"));
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    // Compared byte for byte, so a script added to the module has to be added here too.
    EXPECT_EQ(qmldir.readAll(), QByteArray("module corvane.base\nGraphics 1.0 graphics.js\n"
                                           "String 1.0 string.js\nDateUtils 1.0 date.js\n"));
    for (const char* script : {"graphics.js", "string.js", "date.js"}) {
        QFile file(QStringLiteral(":/base/qml/corvane/base/") + QLatin1String(script));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << script;
        EXPECT_TRUE(file.readLine().startsWith(".pragma library")) << script;
    }
}

TEST(BaseQmlModule, MetaTypesAreKnownByName) {
    const int provider = QMetaType::type("QQuickImageProvider *");
    EXPECT_NE(provider, QMetaType::UnknownType);
    // The name has to lead to the same id as the C++ type; a name registered for some other type
    // would pass the check above but fail here.
    EXPECT_EQ(provider, qMetaTypeId<QQuickImageProvider*>());
    EXPECT_NE(QMetaType::type("Base::FileSystem::Location"), QMetaType::UnknownType);
}

// Both engines get the same body, so each name can be compared across them. Five singletons must
// differ between engines, while AutoStart, SystemSleep and CrashDump must be the very objects that
// instance() returns.
TEST(BaseQmlModule, StatelessSingletonsPerEngineProcessWideOnesShared) {
    const QByteArray body =
        "QtObject { property var platform: Platform; property var autoStart: AutoStart;"
        " property var sleep: SystemSleep; property var crashDump: CrashDump;"
        " property var version: Version; property var fileSystem: FileSystem;"
        " property var transform: Transform; property var sandbox: Sandbox }";
    auto first = moduleEngine();
    auto second = moduleEngine();
    QString errors;
    auto a = create(*first, body, &errors);
    ASSERT_TRUE(a) << errors.toStdString();
    auto b = create(*second, body, &errors);
    ASSERT_TRUE(b) << errors.toStdString();

    for (const char* name : {"platform", "version", "fileSystem", "transform", "sandbox"}) {
        ASSERT_NE(singleton(a.get(), name), nullptr) << name;
        EXPECT_NE(singleton(a.get(), name), singleton(b.get(), name)) << name;
    }
    EXPECT_EQ(singleton(a.get(), "autoStart"), Base::AutoStart::instance());
    EXPECT_EQ(singleton(b.get(), "autoStart"), Base::AutoStart::instance());
    EXPECT_EQ(singleton(b.get(), "sleep"), Base::SystemSleep::instance());
    EXPECT_EQ(singleton(b.get(), "crashDump"), Base::CrashDump::instance());

    // A QPointer turns null when its object is deleted, so it can show that the engine destroyed
    // its own Platform.
    QPointer<QObject> platform = singleton(a.get(), "platform");
    // The order matters: the objects go first, then the engines that made them, and only then is
    // ownership checked.
    a.reset();
    b.reset();
    first.reset();
    second.reset();
    // The engines owned their own objects and left the process-wide ones.
    EXPECT_TRUE(platform.isNull());
    EXPECT_NE(Base::AutoStart::instance(), nullptr);
    EXPECT_NE(Base::SystemSleep::instance(), nullptr);
    EXPECT_NE(Base::CrashDump::instance(), nullptr);
}

TEST(BaseQmlModule, UncreatableTypesSayWhy) {
    auto engine = moduleEngine();
    for (const char* name : {"Action", "NotifyListModel", "NotifySelectionModel"}) {
        QString errors;
        // An empty body is enough, because the refusal comes from the type itself and not from a
        // wrong property.
        auto object = create(*engine, QByteArray(name) + " {}", &errors);
        EXPECT_FALSE(object) << name;
        EXPECT_TRUE(errors.contains(QStringLiteral("Cant'create Base::%1!").arg(name)))
            << errors.toStdString();
    }
    // Their enums are still readable.
    QString errors;
    auto object = create(
        *engine, "QtObject { property int flag: NotifySelectionModel.ClearAndSelect }", &errors);
    ASSERT_TRUE(object) << errors.toStdString();
    // The value matches QItemSelectionModel's ClearAndSelect, which is Clear (1) combined with
    // Select (2).
    EXPECT_EQ(object->property("flag").toInt(), 3);
}

TEST(BaseQmlModule, CreatableTypes) {
    auto engine = moduleEngine();
    QString errors;
    // Component.onCompleted runs within create(), so the value under "k" is already stored when
    // the call returns.
    auto object = create(*engine,
                         "QtObject { property var screen: Screen {}"
                         " property var values: SignalReturnValue {}"
                         " Component.onCompleted: values.set('k', screen.devicePixelRatio) }",
                         &errors);
    ASSERT_TRUE(object) << errors.toStdString();
    // The cast proves that QML made the C++ type itself, whose get() can then be called directly.
    auto* values = qobject_cast<Base::Qml::SignalReturnValue*>(singleton(object.get(), "values"));
    ASSERT_NE(values, nullptr);
    // The exact ratio depends on the display in use, so only its sign is checked.
    EXPECT_GT(values->get(QStringLiteral("k")).toDouble(), 0.0);
}

}  // namespace
