#include "base/Shell.h"

#include <QProcess>

#include <cstdlib>

namespace Base {
namespace Shell {

namespace {

// Runs the prepared process: to its end when waiting (success is a normal
// exit with status 0), otherwise detached (success is a start).
bool run(QProcess& process, bool wait) {
    if (!wait) return process.startDetached();
    process.start();
    if (!process.waitForFinished(-1)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

bool isElevationAvailable() {
    return false;
}

bool execute(const QString& command, bool elevated, bool wait) {
    if (elevated) return false;
    const QByteArray line = (wait ? command : command + QStringLiteral(" &")).toUtf8();
    return std::system(line.constData()) == 0;
}

bool executeCommand(const QString& command, int mode, bool wait) {
    return execute(command, mode == 1, wait);
}

bool executeScript(const QString& script, int mode, bool wait) {
    if (mode == 1) return false;
    QProcess process;
    process.setProgram(QStringLiteral("sh"));
    process.setArguments({script});
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    return run(process, wait);
}

bool executeQuiet(const QString& program, const QString& arguments, int mode, bool wait) {
    if (mode == 1) return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(QProcess::splitCommand(arguments));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return run(process, wait);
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
