/*
 * Holds the one list of base types to register and the function through which the static
 * initialiser of each including unit asks for that registration.
 */
#include "base/MetaTypes.h"

#include "base/NotifyListModel.h"
#include "base/Platform.h"
#include "base/PropertyBinding.h"

#include <QCoreApplication>

namespace Base {

void registerMetaTypes() {
    // The text must be the type's full name, since Qt looks a queued argument up by name.
    registerMetaTypeOnce<PropertyBinding::Mode>("Base::PropertyBinding::Mode");
    registerMetaTypeOnce<ListChangedSignalArgs>("Base::ListChangedSignalArgs");
    registerMetaTypeOnce<ListChangedSignalArgs::Action>("Base::ListChangedSignalArgs::Action");
    registerMetaTypeOnce<Platform::Architecture>("Base::Platform::Architecture");
    registerMetaTypeOnce<Platform::WindowsVersion>("Base::Platform::WindowsVersion");
    registerMetaTypeOnce<PropertyChangedSignalArgs>("Base::PropertyChangedSignalArgs");
    registerMetaTypeOnce<SignalArgs>("Base::SignalArgs");
    registerMetaTypeOnce<NotifyListModel::Role>("Base::NotifyListModel::Role");
    registerMetaTypeOnce<NotifySelectionModel::NotifySelectionFlags>(
        "Base::NotifySelectionModel::NotifySelectionFlags");
}

namespace detail {

// Runs before main, so it may only queue the routine, not register anything itself.
bool addMetaTypesPreRoutine() {
    return Base::addPreRoutineOnce<&registerMetaTypes>();
}

}  // namespace detail

}  // namespace Base
