#include "apputils/UpdateManagerAccess.h"

// The update manager is not part of the build yet: until it is, no manager
// can be made, so only the missing-manager answers are reachable.
namespace AppUtils {
namespace detail {

bool betaAccessEnabled(const SoftwareUpdate::Manager*) {
    return false;
}

void setBetaAccessEnabled(SoftwareUpdate::Manager*, bool) {}

}  // namespace detail
}  // namespace AppUtils
