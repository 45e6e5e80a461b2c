#include "base/MetaTypes.h"

#include "base/Platform.h"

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
    registerOnce<Platform::Architecture>("Base::Platform::Architecture");
    registerOnce<Platform::WindowsVersion>("Base::Platform::WindowsVersion");
}

namespace detail {

bool addMetaTypesPreRoutine() {
    static std::atomic<bool> added{false};
    if (!added.exchange(true)) qAddPreRoutine(&registerMetaTypes);
    return true;
}

}  // namespace detail

}  // namespace Base
