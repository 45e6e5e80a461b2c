/*
 * Keeps the autostart state in the file system alone: enabled() tests for the desktop entry and
 * writeDesktopFile() creates or deletes it. setEnabled() wraps the write between two such tests to
 * decide whether to signal. The Exec line passes through two layers of escaping, first the quoting
 * of a command argument and then the escaping of a desktop-entry string. The paths and the entry's
 * name come from QCoreApplication, so the application name has to be set before any of this is
 * used.
 */
#include "base/AutoStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace Base {

namespace {

const QString flag = QStringLiteral("--autostart");

// One argument of an Exec line: quoted in whole when it holds a reserved
// character, with `"`, `` ` ``, `$` and `\` escaped inside the quotes.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : argument) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    // Quotes and backslashes are added here at the Exec level only; entryValue() then doubles
    // those backslashes. A path /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" in the file,
    // which a reader undoes in the opposite order.
    QString result;
    if (needsQuotes) {
        result += QLatin1Char('"');
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                result += QLatin1Char('\\');
            result += c;
        }
        result += QLatin1Char('"');
    } else {
        result = argument;
    }
    // "%" starts a field code in Exec.
    result.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return result;
}

// A desktop-entry string value: backslashes and control characters escaped.
QString entryValue(const QString& text) {
    QString result;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else
            result += c;
    }
    return result;
}

}  // namespace

bool AutoStart::available() {
    return true;
}

bool AutoStart::autoStarted() {
    // Filled at the first call and kept, so that call needs the application object to exist:
    // without one Qt returns an empty list, which would then stay.
    static const QStringList arguments = QCoreApplication::arguments();
    for (const QString& argument : arguments) {
        if (argument.compare(flag, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool AutoStart::enabled() {
    return QFile::exists(desktopFilePath());
}

void AutoStart::setEnabled(bool value) {
    const bool before = enabled();
    writeDesktopFile(value);
    // The file is tested again instead of trusting the request, so a write that failed, or a
    // rewrite of an entry already there, sends no signal.
    if (enabled() == before) return;
    if (AutoStart* object = instance()) emit object->autoStartEnabledChanged();
}

QString AutoStart::desktopFilePath() {
    return QDir::homePath() + QStringLiteral("/.config/autostart/") +
           QCoreApplication::applicationName() + QStringLiteral(".desktop");
}

void AutoStart::writeDesktopFile(bool write) {
    if (!write) {
        QFile::remove(desktopFilePath());
        return;
    }
    if (!QDir().mkpath(QDir::homePath() + QStringLiteral("/.config/autostart"))) return;
    QFile file(desktopFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;

    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // The entry starts the script beside the binary: an executable named viewer-bin gives
    // viewer.sh in the same directory, while a name without "-bin" stays as completeBaseName()
    // returned it.
    name.replace(QStringLiteral("-bin"), QStringLiteral(".sh"));
    const QString executable = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    // The flag is appended after the escaping, outside the quotes, so it arrives as an argument of
    // its own, which autoStarted() compares whole.
    const QString command = entryValue(execArgument(executable)) + QLatin1Char(' ') + flag;

    QTextStream stream(&file);
    // Desktop entries are UTF-8 whatever the locale says.
    stream.setCodec("UTF-8");
    // Both values go into one arg() call, which fills the markers in a single pass; with chained
    // calls a "%2" inside the application name would be replaced too.
    stream << QStringLiteral(
                  "[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                  "X-GNOME-Autostart-enabled=true")
                  .arg(QCoreApplication::applicationName(), command);
}

}  // namespace Base
