/*
 * Keeps the sleep preference in one process-wide record, read from QSettings when first needed and
 * written back only when it changes. Since available() is false here, the preference is stored and
 * announced while isPreventing() stays false.
 */
#include "base/SystemSleep.h"

#include <QSettings>

namespace Base {

namespace {

const QString preferenceKey = QStringLiteral("Settings/preventSleep");

struct SleepPreference {
    bool enabled = false;
    bool loaded = false;
};
SleepPreference& sleepPreference() {
    static SleepPreference preference;
    return preference;
}

}  // namespace

bool SystemSleep::available() {
    return false;
}

void SystemSleep::loadPreference() {
    SleepPreference& preference = sleepPreference();
    preference.enabled = QSettings().value(preferenceKey, false).toBool();
    preference.loaded = true;
}

bool SystemSleep::enabled() {
    if (!sleepPreference().loaded) loadPreference();
    return sleepPreference().enabled;
}

void SystemSleep::setEnabled(bool value) {
    SleepPreference& preference = sleepPreference();
    // Must come before the comparison: with true stored but not yet read, setting false would
    // match the initial false and be lost.
    if (!preference.loaded) loadPreference();
    if (value == preference.enabled) return;
    preference.enabled = value;
    // Directly connected handlers already get the new value from enabled(), while QSettings is
    // written only after they return.
    if (SystemSleep* object = instance()) emit object->preventingEnabledChanged();
    QSettings().setValue(preferenceKey, value);
}

bool SystemSleep::isPreventing() {
    return available() && enabled();
}

bool SystemSleep::applyPreference() {
    if (!sleepPreference().loaded) loadPreference();
    return false;
}

bool SystemSleep::isPreferenceStored() {
    return QSettings().contains(preferenceKey);
}

}  // namespace Base
