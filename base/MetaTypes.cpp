#include "base/MetaTypes.h"

#include "base/NotifyListModel.h"
#include "base/Platform.h"
#include "base/PropertyBinding.h"

#include <QCoreApplication>
#include <QMetaType>

#include <atomic>

namespace Base {

namespace {

template <class T>
void registerOnce(const char* name) {
    if (QMetaType::type(name) == QMetaType::UnknownType) qRegisterMetaType<T>(name);
}

}  // namespace

void registerMetaTypes() {
    registerOnce<PropertyBinding::Mode>("Base::PropertyBinding::Mode");
    registerOnce<ListChangedSignalArgs>("Base::ListChangedSignalArgs");
    registerOnce<ListChangedSignalArgs::Action>("Base::ListChangedSignalArgs::Action");
    registerOnce<Platform::Architecture>("Base::Platform::Architecture");
    registerOnce<Platform::WindowsVersion>("Base::Platform::WindowsVersion");
    registerOnce<PropertyChangedSignalArgs>("Base::PropertyChangedSignalArgs");
    registerOnce<SignalArgs>("Base::SignalArgs");
    registerOnce<NotifyListModel::Role>("Base::NotifyListModel::Role");
    registerOnce<NotifySelectionModel::NotifySelectionFlags>(
        "Base::NotifySelectionModel::NotifySelectionFlags");
}

namespace detail {

bool addMetaTypesPreRoutine() {
    static std::atomic<bool> added{false};
    if (!added.exchange(true)) qAddPreRoutine(&registerMetaTypes);
    return true;
}

}  // namespace detail

}  // namespace Base
