/*
 * Turns each kind of command into a program and an argument list, refuses the elevated ones, and
 * passes the rest to one helper that waits for the exit or only hands the request over. Separate
 * functions merge variant maps and report the system country.
 */
#include "base/Shell.h"

#include "base/Launcher.h"

#include <QProcess>

namespace Base {
namespace Shell {

namespace {

// Through the launcher: waiting for the end (success is a normal exit with
// status 0), or not (success is a request handed over).
bool run(const QString& program, const QStringList& arguments, bool wait) {
    if (!wait) return Launcher::start(program, arguments);
    const Launcher::Exit exit = Launcher::run(program, arguments);
    return exit.error == 0 && exit.normal && exit.code == 0;
}

}  // namespace

bool isElevationAvailable() {
    return false;
}

bool execute(const QString& command, bool elevated, bool wait) {
    if (elevated) return false;
    return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, wait);
}

bool executeCommand(const QString& command, int mode, bool wait) {
    // Only 1 asks for elevation; 0, 2 or another mode runs as an ordinary command.
    return execute(command, mode == 1, wait);
}

bool executeScript(const QString& script, int mode, bool wait) {
    if (mode == 1) return false;
    return run(QStringLiteral("sh"), {script}, wait);
}

bool executeQuiet(const QString& program, const QString& arguments, int mode, bool wait) {
    if (mode == 1) return false;
    // No shell is involved, so quotes group words but nothing is expanded: -o "my file" *.txt
    // passes -o, my file and *.txt.
    return run(program, QProcess::splitCommand(arguments), wait);
}

}  // namespace Shell

QVariantMap mergeVariantMaps(QVariantMap& target, const QVariantMap& source) {
    for (auto it = source.cbegin(); it != source.cend(); ++it) target[it.key()] = it.value();
    return target;
}

QLocale::Country systemCountry(bool anyCountry) {
    return anyCountry ? QLocale::AnyCountry : QLocale::system().country();
}

}  // namespace Base
