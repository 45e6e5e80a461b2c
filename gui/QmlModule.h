// The Gui library's registrations: the QML types of "corvane.gui" 1.0 (and
// ListModelWithIndex in "corvane.base" 1.0) by Qml::registerTypes, and the
// metatypes of the Gui value and pointer types, with the conversion of a
// choice item to its label, by registerMetaTypes.
//
// Every translation unit that includes this header asks for both routines as
// Qt pre-routines; only the first request counts, so each runs once, while
// the application object is constructed and before any QML engine exists.
// The request sits in the header because a static library drops object
// files that nothing references.
#pragma once

#include "base/QmlModule.h"

namespace Gui {

void registerMetaTypes();

namespace Qml {
void registerTypes();
}  // namespace Qml

namespace detail {
// Adds registerMetaTypes and Qml::registerTypes as pre-routines on the first
// call in the process; later calls do nothing. Returns true.
bool addGuiPreRoutines();

[[maybe_unused]] static const bool guiPreRoutinesAdded = addGuiPreRoutines();
}  // namespace detail

}  // namespace Gui
