/*
 * Registers the native types of the QML module and arranges for that to happen without a call from
 * the application. During static initialisation addQmlTypesPreRoutine loads the resources and
 * queues registerTypes, which Qt runs when the application object is constructed. Singletons are
 * registered with a provider function: perEngine creates an object for each engine, while
 * processWide hands out the shared instance.
 */
#include "base/QmlModule.h"

#include "base/Action.h"
#include "base/AutoStart.h"
#include "base/CrashDump.h"
#include "base/FileSystem.h"
#include "base/ImageProvider.h"
#include "base/NetworkReachability.h"
#include "base/NotifyListModel.h"
#include "base/Platform.h"
#include "base/QmlTypes.h"
#include "base/Sandbox.h"
#include "base/SystemSleep.h"
#include "base/Transform.h"
#include "base/Version.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QQmlEngine>
#include <QtQml>

#include <atomic>

// Q_INIT_RESOURCE declares the resource's initializer, which must live in
// the global namespace.
static void initBaseQmlResources() {
    // Resources in a static library do not register themselves; without this call their files
    // would not be found.
    Q_INIT_RESOURCE(base_qml);
}

namespace Base {
namespace Qml {

namespace {

constexpr const char* uri = "corvane.base";
constexpr int major = 1;
constexpr int minor = 0;

// A new object per engine, which owns it.
template <class T>
QObject* perEngine(QQmlEngine*, QJSEngine*) {
    return new T();
}

// The process-wide instance, never deleted by an engine.
template <class T>
QObject* processWide(QQmlEngine*, QJSEngine*) {
    T* object = T::instance();
    // An engine owns what a provider returns and would delete it at its own end, leaving other
    // users of the instance with a dangling pointer.
    if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

template <class T>
void registerUncreatable(const char* name, const char* className) {
    // QML can still use the type's enums and hold objects made in C++; only creating one there
    // fails, with this message.
    qmlRegisterUncreatableType<T>(uri, major, minor, name,
                                  QStringLiteral("Cant'create %1!").arg(QLatin1String(className)));
}

}  // namespace

void registerTypes() {
    qRegisterMetaType<QQuickImageProvider*>("QQuickImageProvider *");
    qRegisterMetaType<FileSystem::Location>("Base::FileSystem::Location");

    // Registration stores just the provider; the object is fetched when an engine first needs it.
    qmlRegisterSingletonType<AutoStart>(uri, major, minor, "AutoStart", &processWide<AutoStart>);
    qmlRegisterSingletonType<Platform>(uri, major, minor, "Platform", &perEngine<Platform>);
    qmlRegisterSingletonType<Sandbox>(uri, major, minor, "Sandbox", &perEngine<Sandbox>);
    qmlRegisterSingletonType<SystemSleep>(uri, major, minor, "SystemSleep",
                                          &processWide<SystemSleep>);
    qmlRegisterSingletonType<Version>(uri, major, minor, "Version", &perEngine<Version>);
    qmlRegisterSingletonType<FileSystem>(uri, major, minor, "FileSystem", &perEngine<FileSystem>);
    qmlRegisterSingletonType<Transform>(uri, major, minor, "Transform", &perEngine<Transform>);
    qmlRegisterSingletonType<CrashDump>(uri, major, minor, "CrashDump", &processWide<CrashDump>);
    qmlRegisterSingletonType<NetworkReachability>(uri, major, minor, "NetworkReachability",
                                                  &processWide<NetworkReachability>);

    registerUncreatable<Action>("Action", "Base::Action");
    registerUncreatable<NotifyListModel>("NotifyListModel", "Base::NotifyListModel");
    registerUncreatable<NotifySelectionModel>("NotifySelectionModel", "Base::NotifySelectionModel");

    qmlRegisterType<Screen>(uri, major, minor, "Screen");
    qmlRegisterType<SignalReturnValue>(uri, major, minor, "SignalReturnValue");
}

namespace detail {

bool addQmlTypesPreRoutine() {
    static std::atomic<bool> added{false};
    // exchange returns the earlier value, so exactly one caller sees false and goes on, however
    // many translation units ask.
    if (!added.exchange(true)) {
        initBaseQmlResources();
        // Static initialisation runs before main, too early for an application object, so the
        // registration is queued. If one already exists, Qt runs the routine at once.
        qAddPreRoutine(&registerTypes);
    }
    return true;
}

}  // namespace detail

}  // namespace Qml
}  // namespace Base
