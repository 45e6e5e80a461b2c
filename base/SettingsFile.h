// The application's settings file as read back at start.
//
// Qt reads an INI value written as "@Variant(...)" from binary data, and a
// damaged one can make it throw (a list whose count asks for more than Qt
// can hold); from then on every read of that file's section throws, which
// would end the start. Random bytes give lines that are no entries at all.
// salvageSettingsFile runs before anything reads the settings: it reads
// every value once and, when that fails, when a line is no entry, when a key
// is not written as Qt writes keys (printable ASCII, anything else escaped),
// or when a file that is not empty holds no entry, keeps the file unchanged
// under a new name and writes the entries that do read, and whose keys the
// application uses, to a fresh file in its place. Keys are compared as Qt
// reads them back, so a key the application made from outside data (a
// message's id in any script, with a line break) is its own.
// When the check itself cannot run (its temporary file cannot be written)
// the file is left alone.
//
// Qt ends every line it writes with a line break. A file that does not end
// in one was cut while it was written (or edited by hand): its last line is
// dropped, whatever it would read as, and the file kept aside as above; when
// every line before it reads, the file counts as cut short.
//
// A file that cannot be read at all (no permission, a folder or other
// non-file in its place, an I/O error), or a damaged one that cannot be
// moved aside, is left untouched; for the default
// settings the process then keeps its settings in a folder of its own for
// the session, so nothing writes over the file, and the next start tries
// it again.
//
// Call on the GUI thread before the settings are used.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Base {

struct SettingsSalvage {
    // Where the unreadable file was moved; empty when it read whole (or was
    // not there, or could not be moved).
    QString keptAs;
    // The lines that were not carried over (unreadable, or of keys the
    // application does not use), as escapedSettingsLine gives them.
    QStringList dropped;
    // Of `dropped`, the lines that read as entries, but of keys the
    // application does not use; the others could not be read.
    QStringList unused;
    // The keys written to the fresh file when the old one was moved aside,
    // in order; empty when nothing read.
    QStringList carried;
    // The check could not run; the file was not looked at further.
    bool checkFailed = false;
    // Why the file could not be read ("Permission denied", "it is a
    // folder, not a file", or damaged and not moved aside); empty when it
    // could, or was not there.
    QString unreadable;
    // The file that was checked.
    QString fileName;
    // The file was cut short: its last line (the one of `dropped`) is cut,
    // and every line before it read.
    bool cut = false;
    // The default settings of this session live in a folder of their own,
    // dropped at exit: the file could not be read.
    bool sessionOnly = false;
};

// Checks the INI file at `path`; an empty path means the file of the
// application's default settings, and its result is kept for
// settingsSalvageAtStart. For the default settings, a file that cannot be
// read sends the process's default settings to a folder of the session
// until a later call finds it readable.
SettingsSalvage salvageSettingsFile(const QString& path = QString());
// As salvageSettingsFile, without keeping the result.
SettingsSalvage checkSettingsFile(const QString& path);

// The result of the last salvageSettingsFile of the default settings.
const SettingsSalvage& settingsSalvageAtStart();

// Whether the application uses the settings key `key` ("Group/name"), as
// QSettings gives it.
bool isKnownSettingsKey(const QString& key);

// A line of the file as it may be logged: printable text as it is, any
// other byte (control characters, broken UTF-8) as \xNN; at most the first
// 256 bytes, then "... (N bytes)".
QString escapedSettingsLine(const QByteArray& line);

}  // namespace Base
