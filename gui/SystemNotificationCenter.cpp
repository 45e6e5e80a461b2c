/*
 * The queries return constants and deliver drops its argument unread, so a caller gets no error or
 * other sign that nothing was shown.
 */
#include "gui/SystemNotificationCenter.h"

namespace Gui {

bool SystemNotificationCenter::isAvailable() {
    return false;
}

bool SystemNotificationCenter::isSoundSupported() {
    return false;
}

bool SystemNotificationCenter::isDelaySupported() {
    return false;
}

bool SystemNotificationCenter::isAuthorized() {
    return false;
}

void SystemNotificationCenter::authorize() {}

void SystemNotificationCenter::deliver(const SystemNotification&) {}

}  // namespace Gui
