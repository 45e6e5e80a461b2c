#include "mvvm/QmlModule.h"

#include "mvvm/Dialog.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QQmlEngine>

#include <atomic>

namespace Mvvm {
namespace Qml {

void registerQmlModule() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    qRegisterMetaType<Dialog::IconType>("Mvvm::Qml::Dialog::IconType");
    qRegisterMetaType<Dialog::DialogType>("Mvvm::Qml::Dialog::DialogType");
    qmlRegisterType<Dialog>("corvane.mvvm", 1, 0, "Dialog");
}

namespace detail {

bool addQmlModulePreRoutine() {
    static std::atomic<bool> added{false};
    if (!added.exchange(true)) qAddPreRoutine(&registerQmlModule);
    return true;
}

}  // namespace detail

}  // namespace Qml
}  // namespace Mvvm
