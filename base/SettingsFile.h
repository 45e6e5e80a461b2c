// The application's settings file as read back at start.
//
// Qt reads an INI value written as "@Variant(...)" from binary data, and a
// damaged one can make it throw (a list whose count asks for more than Qt
// can hold); from then on every read of that file's section throws, which
// would end the start. salvageSettingsFile runs before anything reads the
// settings: it reads every value once and, when that fails, keeps the file
// unchanged under a new name and writes the entries that do read to a
// fresh file in its place.
//
// Call on the GUI thread before the settings are used.
#pragma once

#include <QString>
#include <QStringList>

namespace Base {

struct SettingsSalvage {
    // Where the unreadable file was moved; empty when it read whole (or was
    // not there, or could not be moved).
    QString keptAs;
    // The lines that could not be read, as found in the file.
    QStringList dropped;
};

// Checks the INI file at `path`; an empty path means the file of the
// application's default settings.
SettingsSalvage salvageSettingsFile(const QString& path = QString());

}  // namespace Base
