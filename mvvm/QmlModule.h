// The QML module "corvane.mvvm" 1.0: the window service as the creatable
// type "Dialog" with its enumerations. Every translation unit that includes
// this header adds the registration as a Qt pre-routine, so it runs while
// the application object is constructed; only the first addition counts.
#pragma once

namespace Mvvm {
namespace Qml {

// Registers the module and the enumeration metatypes; a second call does
// nothing.
void registerQmlModule();

namespace detail {
// Adds registerQmlModule as a pre-routine on the first call in the process.
bool addQmlModulePreRoutine();

[[maybe_unused]] static const bool qmlModulePreRoutineAdded = addQmlModulePreRoutine();
}  // namespace detail

}  // namespace Qml
}  // namespace Mvvm
