// The QML module "corvane.multimedia" 1.0: the uncreatable Player (for its
// State enumeration), the creatable VideoSurface, and the player pointer
// types QML receives from the view models. Every translation unit that
// includes this header adds the registration as a Qt pre-routine; only the
// first addition counts, and Qt runs it when the application object is
// constructed.
#pragma once

namespace Multimedia {
namespace Qml {

void registerTypes();

namespace detail {

// Adds registerTypes as a pre-routine on the first call; returns true.
bool addRegisterTypesPreRoutine();
[[maybe_unused]] static const bool registerTypesPreRoutineAdded = addRegisterTypesPreRoutine();

}  // namespace detail

}  // namespace Qml
}  // namespace Multimedia
