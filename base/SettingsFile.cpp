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

// Every value of the INI file at `path`; false when Qt cannot read them or
// finds lines that are no entries.
bool readAll(const QString& path, QVariantMap* values, int* count = nullptr) {
    try {
        const QSettings settings(path, QSettings::IniFormat);
        const QStringList keys = settings.allKeys();
        for (const QString& key : keys) {
            const QVariant value = settings.value(key);
            if (values) values->insert(key, value);
        }
        if (count) *count = keys.size();
        return settings.status() == QSettings::NoError;
    } catch (const std::exception&) {
        return false;
    }
}

enum class LineRead { Read, Unreadable, CheckFailed };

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

// The values of one line under its section header. The line is read from a
// temporary file; when that cannot be written the check itself failed.
LineRead readLine(const QByteArray& header, const QByteArray& line, QVariantMap* values) {
    QTemporaryFile file;
    if (!file.open()) return LineRead::CheckFailed;
    const QByteArray content = header + '\n' + line + '\n';
    if (file.write(content) != content.size() || !file.flush()) return LineRead::CheckFailed;
    file.close();
    QVariantMap read;
    if (!readAll(file.fileName(), &read)) return LineRead::Unreadable;
    for (auto value = read.cbegin(); value != read.cend(); ++value)
        values->insert(value.key(), value.value());
    return LineRead::Read;
}

SettingsSalvage& startSalvage() {
    static SettingsSalvage salvage;
    return salvage;
}

}  // namespace

const SettingsSalvage& settingsSalvageAtStart() {
    return startSalvage();
}

SettingsSalvage salvageSettingsFile(const QString& path) {
    SettingsSalvage salvage = checkSettingsFile(path);
    if (path.isEmpty()) startSalvage() = salvage;
    return salvage;
}

SettingsSalvage checkSettingsFile(const QString& path) {
    SettingsSalvage salvage;
    const QString fileName = path.isEmpty() ? QSettings().fileName() : path;
    if (!QFileInfo::exists(fileName)) return salvage;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return salvage;
    const QByteArray content = file.readAll();
    file.close();
    int entries = 0;
    // A file that is not empty yet holds no entry is no settings file.
    if (readAll(fileName, nullptr, &entries) && (entries > 0 || content.trimmed().isEmpty()))
        return salvage;

    QVariantMap values;
    QByteArray header;
    for (const QByteArray& line : logicalLines(content)) {
        if (line.trimmed().startsWith('[')) {
            header = line;
            continue;
        }
        if (line.trimmed().startsWith(';') || line.trimmed().startsWith('#')) continue;
        switch (readLine(header, line, &values)) {
            case LineRead::Read:
                break;
            case LineRead::Unreadable:
                salvage.dropped << QString::fromUtf8(line);
                break;
            case LineRead::CheckFailed:
                // Not the file's fault: it stays as it is.
                salvage.dropped.clear();
                salvage.checkFailed = true;
                return salvage;
        }
    }

    // Only comments stood in Qt's way: every entry reads.
    if (salvage.dropped.isEmpty() && !values.isEmpty()) return salvage;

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
