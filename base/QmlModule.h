// The base QML module "corvane.base" 1.0: its native types (singletons,
// uncreatable and creatable types) and two metatypes, registered by
// registerTypes, and its qmldir and script libraries (Graphics, String,
// DateUtils), compiled in under ":/base/qml/corvane/base/". QML finds the
// module through the import path "qrc:/base/qml".
//
// Every translation unit that includes this header asks for registerTypes
// as a Qt pre-routine; only the first request counts, so it runs once, when
// the application object is constructed and before any QML engine exists.
// The request sits in the header because a static library drops object
// files that nothing references.
#pragma once

#include "base/MetaTypes.h"

namespace Base {
namespace Qml {

// Registers the metatypes, then the QML types. GUI thread, before the first
// engine; results of single registrations are not checked.
void registerTypes();

namespace detail {
// Makes the module's resources known and adds registerTypes as a pre-routine
// on the first call in the process; later calls do nothing. Returns true.
bool addQmlTypesPreRoutine();

[[maybe_unused]] static const bool qmlTypesPreRoutineAdded = addQmlTypesPreRoutine();
}  // namespace detail

}  // namespace Qml
}  // namespace Base
