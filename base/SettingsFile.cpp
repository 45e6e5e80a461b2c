#include "base/SettingsFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QVariantMap>

#include <exception>

namespace Base {

namespace {

// Every value of the INI file at `path`; false when Qt cannot read them.
bool readAll(const QString& path, QVariantMap* values) {
    try {
        const QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys()) {
            const QVariant value = settings.value(key);
            if (values) values->insert(key, value);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The file's lines as Qt's reader sees them: a backslash before a line
// break carries the line on.
QList<QByteArray> logicalLines(const QByteArray& content) {
    QList<QByteArray> lines;
    QByteArray line;
    for (int i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c == '\\' && i + 1 < content.size()) {
            line += c;
            line += content.at(++i);
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (!line.isEmpty()) lines << line;
            line.clear();
            continue;
        }
        line += c;
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

// The values of one line under its section header; false when it does not read.
bool readLine(const QByteArray& header, const QByteArray& line, QVariantMap* values) {
    QTemporaryFile file;
    if (!file.open()) return false;
    file.write(header + '\n' + line + '\n');
    file.close();
    return readAll(file.fileName(), values);
}

}  // namespace

SettingsSalvage salvageSettingsFile(const QString& path) {
    SettingsSalvage salvage;
    const QString fileName = path.isEmpty() ? QSettings().fileName() : path;
    if (!QFileInfo::exists(fileName) || readAll(fileName, nullptr)) return salvage;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return salvage;
    QVariantMap values;
    QByteArray header;
    for (const QByteArray& line : logicalLines(file.readAll())) {
        if (line.trimmed().startsWith('[')) {
            header = line;
            continue;
        }
        if (!readLine(header, line, &values)) salvage.dropped << QString::fromUtf8(line);
    }
    file.close();

    const QString keptAs =
        fileName + QDateTime::currentDateTime().toString(QStringLiteral("'.damaged-'yyyyMMdd-HHmmss"));
    if (!QFile::rename(fileName, keptAs)) return salvage;
    salvage.keptAs = keptAs;
    QSettings fresh(fileName, QSettings::IniFormat);
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        fresh.setValue(value.key(), value.value());
    fresh.sync();
    return salvage;
}

}  // namespace Base
