// The QML module "corvane.application" 1.0: the application's view-model
// types, uncreatable from QML (their instances come from the root view model
// as properties), with their enumerations and the pointer metatypes under the
// names the root view model's properties use ("Music*", "Storyboard*", ...).
//
// Every translation unit that includes this header adds the registration as
// a Qt pre-routine; only the first addition counts, so it runs once, while
// the application object is constructed (or at once when it already exists).
#pragma once

// The root view model's image-provider properties need the base module's
// "QQuickImageProvider *" metatype.
#include "base/QmlModule.h"

namespace ViewModel {
namespace Qml {

void registerQmlModule();

namespace detail {
// Adds registerQmlModule as a pre-routine on the first call in the process;
// later calls do nothing. Returns true.
bool addQmlModulePreRoutine();

[[maybe_unused]] static const bool qmlModulePreRoutineAdded = addQmlModulePreRoutine();
}  // namespace detail

}  // namespace Qml
}  // namespace ViewModel
