/*
 * Makes Dialog creatable from QML and its two enumerations known to Qt's metatype system, by a
 * direct call or from a pre-routine.
 */
#include "mvvm/QmlModule.h"

#include "mvvm/Dialog.h"

#include "base/MetaTypes.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QQmlEngine>

namespace Mvvm {
namespace Qml {

void registerQmlModule() {
    static bool registered = false;
    if (registered) return;
    // Set before the registrations, so a nested call would return at once.
    registered = true;
    qRegisterMetaType<Dialog::IconType>("Mvvm::Qml::Dialog::IconType");
    qRegisterMetaType<Dialog::DialogType>("Mvvm::Qml::Dialog::DialogType");
    qmlRegisterType<Dialog>("corvane.mvvm", 1, 0, "Dialog");
}

namespace detail {

bool addQmlModulePreRoutine() {
    return Base::addPreRoutineOnce<&registerQmlModule>();
}

}  // namespace detail

}  // namespace Qml
}  // namespace Mvvm
