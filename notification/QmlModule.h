// The QML module "corvane.notification" 1.0: the centre as the singleton
// Center, the two filters and NotificationType as uncreatable types, the
// metatypes QML meets, and List and FullList, compiled in under
// ":/notification/Gui/corvane/notification/". QML finds the module through
// the import path "qrc:/notification/Gui".
//
// Including this header asks for registerTypes as a Qt pre-routine (once per
// process), so it runs when the application object is constructed. The
// request sits in the header because a static library drops object files
// that nothing references.
#pragma once

namespace Notification {
namespace Qml {

void registerTypes();

namespace detail {
bool addQmlTypesPreRoutine();

[[maybe_unused]] static const bool qmlTypesPreRoutineAdded = addQmlTypesPreRoutine();
}  // namespace detail

}  // namespace Qml
}  // namespace Notification
