// The update manager's beta flag as the preferences view model reads and
// writes it. A missing manager reads false and ignores writes.
#pragma once

namespace SoftwareUpdate {
class Manager;
}

namespace AppUtils {
namespace detail {

bool betaAccessEnabled(const SoftwareUpdate::Manager* manager);
// The manager announces a change itself and stores nothing.
void setBetaAccessEnabled(SoftwareUpdate::Manager* manager, bool enabled);

}  // namespace detail
}  // namespace AppUtils
