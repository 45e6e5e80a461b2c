#include "base/SettingsFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVariantMap>
#include <QVector>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace Base {

namespace {

// The keys the application reads and writes, as Qt reads them back; a
// trailing "*" stands for any rest, whatever its characters (a message's id
// from the feed, an agreement's name and version character, a folder's
// encoded path).
const char* const knownKeys[] = {
    "locale",
    "AB Tesing/id",
    "Agreement/*",
    "Analytics/affiliateId",
    "Analytics/clientId",
    "Analytics/collectorUrl",
    "Analytics/googleCollectorUrl",
    "Crash/SendCrashAttachments",
    "CrashReport/uploadKey",
    "Dialog/dirDialogDirectory",
    "Dialog/mainWindowRect",
    "Dialog/openDialogDirectory",
    "Dialog/saveDialogDirectory",
    // A message whose id is only slashes: Qt folds the key into its group's.
    "MessageCenter",
    "MessageCenter/*",
    "Music/filePath",
    "Notification/lastVersion",
    "Notification/runCount",
    "Recommendation/serverUrl",
    "Sandbox/resources/*",
    "Settings/aspect",
    "Settings/betaAccessEnabled",
    "Settings/format",
    "Settings/needClarify",
    "Settings/notificationSoundEnabled",
    "Settings/outputFolder",
    "Settings/preventSleep",
    "Settings/quality",
    "Settings/recoStatSendingEnabled",
    "Settings/slideDuration",
    "Settings/slideshowName",
    "Settings/soundEnabled",
    "Settings/systemNotificationsEnabled",
    "Settings/transitionDuration",
    "Settings/useAudioDuration",
    "Settings/useFaceDetection",
    "Settings/useKenBurns",
    "SoftwareUpdate/autoUpdate",
    "SoftwareUpdate/skipVersion",
    "Storyboard/slides",
};

// True when a line's key, or a group header, is printable ASCII as Qt writes
// every key: it escapes any other character ("%E9", "%U043D", "%0A").
// Binary garbage read as a key is not.
bool writtenLikeAKey(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    const int equals = text.indexOf('=');
    const QByteArray key = text.startsWith('[') || equals < 0 ? text : text.left(equals);
    for (const char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

bool commentOrBlank(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    return text.isEmpty() || text.startsWith(';') || text.startsWith('#');
}

// At most this much of a line goes to the log.
constexpr int loggedLineBytes = 256;

// The length of the valid UTF-8 sequence at `i`, 0 when there is none.
int utf8Length(const QByteArray& bytes, int i) {
    const auto byte = [&](int at) { return static_cast<unsigned char>(bytes.at(at)); };
    const unsigned char lead = byte(i);
    const int length = lead >= 0xf0 && lead <= 0xf4  ? 4
                       : lead >= 0xe0                ? 3
                       : lead >= 0xc2 && lead < 0xe0 ? 2
                                                     : 0;
    if (length == 0 || i + length > bytes.size()) return 0;
    for (int k = 1; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    // Overlong, surrogate and out-of-range forms.
    if ((lead == 0xe0 && byte(i + 1) < 0xa0) || (lead == 0xed && byte(i + 1) >= 0xa0) ||
        (lead == 0xf0 && byte(i + 1) < 0x90) || (lead == 0xf4 && byte(i + 1) >= 0x90))
        return 0;
    return length;
}

}  // namespace

QString escapedSettingsLine(const QByteArray& line) {
    QString text;
    const int end = std::min(line.size(), loggedLineBytes);
    int i = 0;
    while (i < end) {
        const unsigned char c = static_cast<unsigned char>(line.at(i));
        if (c >= 0x20 && c < 0x7f) {
            text += QLatin1Char(char(c));
            ++i;
            continue;
        }
        if (const int length = c >= 0x80 ? utf8Length(line, i) : 0) {
            const QString decoded = QString::fromUtf8(line.constData() + i, length);
            const QVector<uint> code = decoded.toUcs4();
            if (code.size() == 1 && QChar::isPrint(code[0]) &&
                code[0] != QChar::ReplacementCharacter) {
                text += decoded;
                i += length;
                continue;
            }
        }
        text += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        ++i;
    }
    if (line.size() > end) text += QStringLiteral("... (%1 bytes)").arg(line.size());
    return text;
}

bool isKnownSettingsKey(const QString& key) {
    for (const char* known : knownKeys) {
        const QLatin1String pattern(known);
        if (pattern.endsWith(QLatin1Char('*'))) {
            const QLatin1String prefix = pattern.left(pattern.size() - 1);
            if (key.size() > prefix.size() && key.startsWith(prefix)) return true;
        } else if (key == pattern) {
            return true;
        }
    }
    return false;
}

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

// Why the file at `fileName` cannot be read into `content`; empty when it
// was read, or is not there (`content` then stays empty). Only a regular
// file is opened: a pipe in its place would hold the start.
QString readWhole(const QString& fileName, QByteArray* content, bool* present) {
    struct stat status;
    *present = false;
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT) return QString();
        *present = true;
        return QString::fromLocal8Bit(std::strerror(error));
    }
    *present = true;
    if (S_ISDIR(status.st_mode)) return QStringLiteral("it is a folder, not a file");
    if (!S_ISREG(status.st_mode)) return QStringLiteral("it is not a regular file");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    *content = file.readAll();
    if (file.error() != QFileDevice::NoError) return file.errorString();
    return QString();
}

// Where the default settings are kept while the user's file could not be
// read: a folder of this process, removed at its end.
struct SessionSettings {
    // The user's settings file and the folder Qt keeps it under.
    QString userFile;
    QString userFolder;
    std::unique_ptr<QTemporaryDir> folder;
};

SessionSettings& sessionSettings() {
    static SessionSettings session;
    return session;
}

void setSettingsFolder(const QString& folder) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

// The file of the default settings as the user has it, named without
// opening it (a settings object reads its file when made, and a pipe in its
// place would hold the start): the settings of a name no file has give the
// folder.
QString userSettingsFile() {
    const SessionSettings& session = sessionSettings();
    if (session.folder) return session.userFile;
    const QString application = QCoreApplication::applicationName();
    const QSettings probe(QSettings::NativeFormat, QSettings::UserScope,
                          QCoreApplication::organizationName(),
                          application + QStringLiteral(".name-probe"));
    const QFileInfo probed(probe.fileName());
    return probed.absolutePath() + QLatin1Char('/') + application + QLatin1Char('.') +
           probed.suffix();
}

// Sends the default settings to a folder of this session; false when none
// can be made.
bool useSessionSettings(const QString& userFile) {
    SessionSettings& session = sessionSettings();
    if (session.folder) return true;
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) return false;
    // userFile is <folder>/<organization>/<application>.conf, or
    // <folder>/<application>.conf without an organization.
    QString userFolder = QFileInfo(userFile).absolutePath();
    if (!QCoreApplication::organizationName().isEmpty())
        userFolder = QFileInfo(userFolder).absolutePath();
    session.userFile = userFile;
    session.userFolder = userFolder;
    session.folder = std::move(folder);
    setSettingsFolder(session.folder->path());
    return true;
}

void useUserSettings() {
    SessionSettings& session = sessionSettings();
    if (!session.folder) return;
    setSettingsFolder(session.userFolder);
    session.folder.reset();
}

}  // namespace

const SettingsSalvage& settingsSalvageAtStart() {
    return startSalvage();
}

SettingsSalvage salvageSettingsFile(const QString& path) {
    if (!path.isEmpty()) return checkSettingsFile(path);
    SettingsSalvage salvage = checkSettingsFile(userSettingsFile());
    if (salvage.unreadable.isEmpty())
        useUserSettings();
    else
        salvage.sessionOnly = useSessionSettings(salvage.fileName);
    startSalvage() = salvage;
    return salvage;
}

SettingsSalvage checkSettingsFile(const QString& path) {
    SettingsSalvage salvage;
    const QString fileName = path.isEmpty() ? userSettingsFile() : path;
    salvage.fileName = fileName;
    QByteArray content;
    bool present = false;
    salvage.unreadable = readWhole(fileName, &content, &present);
    if (!present || !salvage.unreadable.isEmpty()) return salvage;

    const QList<QByteArray> lines = logicalLines(content);
    // Qt ends every line it writes, the last too, with a line break: a file
    // without one was not written to its end (or was edited by hand), and
    // its last line may mean something else than what was written.
    const bool lastCut =
        !content.endsWith('\n') && !content.endsWith('\r') && !content.trimmed().isEmpty();
    int entries = 0;
    const bool keysWritten = std::all_of(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
        return commentOrBlank(line) || writtenLikeAKey(line);
    });
    // A file that is not empty yet holds no entry is no settings file; keys
    // of binary bytes are garbage read as entries.
    if (!lastCut && keysWritten && readAll(fileName, nullptr, &entries) &&
        (entries > 0 || content.trimmed().isEmpty()))
        return salvage;

    QVariantMap values;
    QByteArray header;
    bool headerWritten = true;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (lastCut && i == lines.size() - 1) {
            // Whatever the cut line would read as is not what was written.
            salvage.dropped << escapedSettingsLine(line);
            break;
        }
        if (line.trimmed().startsWith('[')) {
            header = line;
            headerWritten = writtenLikeAKey(line);
            continue;
        }
        if (commentOrBlank(line)) continue;
        QVariantMap read;
        switch (readLine(header, line, &read)) {
            case LineRead::Read: {
                // Only what the application reads is carried over, written
                // as Qt writes it.
                bool known = headerWritten && writtenLikeAKey(line);
                for (auto value = read.cbegin(); value != read.cend(); ++value)
                    known = known && isKnownSettingsKey(value.key());
                if (known) {
                    values.insert(read);
                    break;
                }
                salvage.dropped << escapedSettingsLine(line);
                salvage.unused << salvage.dropped.last();
                break;
            }
            case LineRead::Unreadable:
                salvage.dropped << escapedSettingsLine(line);
                break;
            case LineRead::CheckFailed:
                // Not the file's fault: it stays as it is.
                salvage.dropped.clear();
                salvage.unused.clear();
                salvage.checkFailed = true;
                return salvage;
        }
    }

    // Only comments stood in Qt's way: every entry reads.
    if (salvage.dropped.isEmpty() && !values.isEmpty()) return salvage;
    // Cut short, rather than damaged: every line before the cut reads.
    salvage.cut = lastCut && lines.size() > 1 && salvage.dropped.size() == 1;

    const QString keptAs = fileName + QDateTime::currentDateTime().toString(
                                          QStringLiteral("'.damaged-'yyyyMMdd-HHmmss"));
    if (::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(keptAs).constData()) !=
        0) {
        // Left where it is, it must not be written over either.
        salvage.unreadable = QStringLiteral("it is damaged and cannot be set aside: ") +
                             QString::fromLocal8Bit(std::strerror(errno));
        return salvage;
    }
    salvage.keptAs = keptAs;
    QSettings fresh(fileName, QSettings::IniFormat);
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        fresh.setValue(value.key(), value.value());
    fresh.sync();
    salvage.carried = values.keys();
    return salvage;
}

}  // namespace Base
