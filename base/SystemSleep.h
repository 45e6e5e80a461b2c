// The preference to keep the computer awake ("Settings/preventSleep"); the
// platform cannot act on it, so it is only stored and announced. GUI thread;
// no locks.
#pragma once

#include "base/SafeSingleton.h"

#include <QObject>
#include <QString>

namespace Base {

class SystemSleep : public SafeSingleton<SystemSleep> {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY preventingEnabledChanged)

public:
    static bool available();
    // The preference, read from the settings once.
    static bool enabled();
    // On a change: cache, announce on the instance, store.
    static void setEnabled(bool value);
    static void loadPreference();
    static bool isPreventing();
    static bool applyPreference();
    static bool isPreferenceStored();

signals:
    void preventingEnabledChanged();

protected:
    SystemSleep() = default;
};

}  // namespace Base
