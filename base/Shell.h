// Shell commands, map merging and the system country. Commands start
// through the launcher (base/Launcher.h), so they hold none of the user's
// files. A command that is waited for is waited for on the caller's thread,
// never the GUI thread: there it is refused (false).
#pragma once

#include <QLocale>
#include <QString>
#include <QVariantMap>

namespace Base {
namespace Shell {

// No elevation on this platform.
bool isElevationAvailable();
// Runs `command` through the shell (the caller quotes it). Elevated: false,
// nothing runs. Waiting: true when the shell reported success; otherwise
// true when the command was handed to the launcher.
bool execute(const QString& command, bool elevated, bool wait);
// execute with elevation when mode is 1.
bool executeCommand(const QString& command, int mode, bool wait);
// Runs `sh` with the script path as its one argument (no shell line is
// built, so no character of the path is interpreted). Mode 1: false.
bool executeScript(const QString& script, int mode, bool wait);
// Runs `program` with `arguments` split as a command line quotes them, its
// output discarded. Mode 1: false. Without waiting, true when the request
// was handed to the launcher (a program that then fails to start is logged).
bool executeQuiet(const QString& program, const QString& arguments, int mode, bool wait);

}  // namespace Shell

// Sets every entry of `source` in `target` (whole values replaced) and
// returns a copy of the result.
QVariantMap mergeVariantMaps(QVariantMap& target, const QVariantMap& source);
// The system locale's country; with `anyCountry`, QLocale::AnyCountry.
QLocale::Country systemCountry(bool anyCountry);

}  // namespace Base
