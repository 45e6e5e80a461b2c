// Start at log-in: an XDG autostart entry under ~/.config/autostart whose
// command line ends with "--autostart". The entry's existence is the state.
// GUI thread; the change signal is emitted on the singleton instance.
#pragma once

#include "base/SafeSingleton.h"

#include <QObject>
#include <QString>

namespace Base {

class AutoStart : public SafeSingleton<AutoStart> {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool autoStarted READ autoStarted CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY autoStartEnabledChanged)

public:
    static bool available();
    // The process was started with "--autostart" (any letter case, whole
    // argument); the arguments are read once.
    static bool autoStarted();
    // The entry exists (read on every call).
    static bool enabled();
    // Writes or removes the entry; announces a change of enabled().
    static void setEnabled(bool value);

    // ~/.config/autostart/<application name>.desktop
    static QString desktopFilePath();
    // Writes the entry for the running executable, or removes it. Failures
    // leave the state as it was.
    static void writeDesktopFile(bool write);

signals:
    void autoStartEnabledChanged();

protected:
    AutoStart() = default;
};

}  // namespace Base
