// Shell commands, map merging and the system country. Stateless; the calls
// are synchronous and run on the caller's thread.
#pragma once

#include <QLocale>
#include <QString>
#include <QVariantMap>

namespace Base {
namespace Shell {

// No elevation on this platform.
bool isElevationAvailable();
// Runs `command` through the shell (the caller quotes it); without `wait`
// the shell puts it in the background. Elevated: false, nothing runs.
// True when the shell reported success.
bool execute(const QString& command, bool elevated, bool wait);
// execute with elevation when mode is 1.
bool executeCommand(const QString& command, int mode, bool wait);
// Runs `sh` with the script path as its one argument (no shell line is
// built, so no character of the path is interpreted). Mode 1: false.
bool executeScript(const QString& script, int mode, bool wait);
// Runs `program` with `arguments` split as a command line quotes them, its
// output discarded, detached unless waiting. Mode 1: false. Without waiting,
// true when the program started.
bool executeQuiet(const QString& program, const QString& arguments, int mode, bool wait);

}  // namespace Shell

// Sets every entry of `source` in `target` (whole values replaced) and
// returns a copy of the result.
QVariantMap mergeVariantMaps(QVariantMap& target, const QVariantMap& source);
// The system locale's country; with `anyCountry`, QLocale::AnyCountry.
QLocale::Country systemCountry(bool anyCountry);

}  // namespace Base
