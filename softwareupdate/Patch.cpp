/*
 * Registers Patch at run time under its namespace-qualified name.
 */
#include "softwareupdate/Patch.h"

namespace SoftwareUpdate {

void Patch::registerMetaType() {
    qRegisterMetaType<Patch>("SoftwareUpdate::Patch");
}

}  // namespace SoftwareUpdate
