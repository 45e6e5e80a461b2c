#include "app/viewmodels/UnfinishedRenders.h"

#include "base/DetachedThread.h"
#include "base/FileSystem.h"

#include <corvane/slideshow2/slideshow_produce.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ViewModel {
namespace UnfinishedRenders {

namespace {

// A record longer than this is read this far only.
constexpr qint64 kMaxRecordBytes = 1 << 20;
constexpr int kMaxEntries = 4096;

// An earlier build's line of a file that changed more recently than this
// may be a render still under way on another machine.
constexpr qint64 kUnnamedMachineQuietSecs = 24 * 60 * 60;

struct Entry {
    // Empty in a line of an earlier build, which named no machine.
    QString machine;
    qint64 process = 0;
    QString path;
    bool operator==(const Entry& other) const {
        return machine == other.machine && process == other.process && path == other.path;
    }
};

// The first line of `path` when it is a machine id: hex digits only.
QString machineIdIn(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray id = file.read(256).split('\n').value(0).trimmed();
    if (id.size() < 16 || id.size() > 128) return QString();
    for (const char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return QString();
    return QString::fromLatin1(id.toLower());
}

QString findMachine() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QString id = machineIdIn(path);
        if (!id.isEmpty()) return id;
    }
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    QByteArray host(name);
    // Fields of the record are split at tabs, lines at line breaks.
    for (char& c : host)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    if (host.isEmpty()) host = "unknown";
    return QStringLiteral("host:") + QString::fromUtf8(host);
}

// The record's lock, and the partial files this process added and has not
// removed yet. Never destroyed: render threads may use it as the process
// ends.
struct Record {
    std::mutex mutex;
    std::set<QString> own;
};

Record& record() {
    static Record* const instance = new Record;
    return *instance;
}

// Under the record's lock.
std::vector<Entry> readEntries(const QString& path) {
    std::vector<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    const QByteArray text = file.read(kMaxRecordBytes);
    for (QByteArray line : text.split('\n')) {
        if (line.isEmpty()) continue;
        if (static_cast<int>(entries.size()) == kMaxEntries) {
            qWarning("The record of unfinished videos has more than %d lines; the rest waits",
                     kMaxEntries);
            break;
        }
        // "machine, process, path", or an earlier build's "process, path":
        // a path is absolute, a process id is not.
        int tab = line.indexOf('\t');
        Entry entry;
        if (tab > 0 && line.mid(tab + 1, 1) != "/") {
            entry.machine = QString::fromUtf8(line.left(tab));
            const int from = tab + 1;
            tab = line.indexOf('\t', from);
            line.remove(0, from);
            tab = tab < 0 ? -1 : tab - from;
        }
        bool number = false;
        entry.process = tab > 0 ? line.left(tab).toLongLong(&number) : 0;
        entry.path = QFile::decodeName(line.mid(tab + 1));
        if (!number || entry.process <= 0 || !QFileInfo(entry.path).isAbsolute()) {
            qWarning("Skipped a damaged line of the record of unfinished videos: %s",
                     (entry.machine.toUtf8() + '\t' + line).left(200).constData());
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

// Under the record's lock; an empty record is no file.
void writeEntries(const QString& path, const std::vector<Entry>& entries) {
    if (entries.empty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Cannot write the record of unfinished videos %s", qPrintable(path));
        return;
    }
    for (const Entry& entry : entries)
        file.write((entry.machine.isEmpty() ? QByteArray() : entry.machine.toUtf8() + '\t') +
                   QByteArray::number(entry.process) + '\t' + QFile::encodeName(entry.path) + '\n');
    if (!file.commit())
        qWarning("Cannot write the record of unfinished videos %s", qPrintable(path));
}

bool processRuns(qint64 process) {
    if (::kill(static_cast<pid_t>(process), 0) != 0 && errno != EPERM) return false;
    // A process that ended and waits for its parent to take its status
    // renders no more.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.read(4096);
    const int end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) != "Z";
}

enum Outcome {
    // The file was removed, or was gone already.
    Removed,
    // The file is not one to remove: its line goes, the file stays.
    LeftAlone,
    // It could not be removed now: its line stays.
    Kept
};

// Removes the file of `entry` where that is safe: for a line that names no
// machine, only once the file has been quiet for long.
Outcome removeFile(const Entry& entry) {
    const QByteArray local = QFile::encodeName(entry.path);
    if (!corvane::media::slideshow2::is_partial_output_name(
            QFile::encodeName(QFileInfo(entry.path).fileName()).toStdString())) {
        qWarning("Left %s alone: not the name of an unfinished video", local.constData());
        return LeftAlone;
    }
    struct stat info;
    if (::lstat(local.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? LeftAlone : Kept;
    if (!S_ISREG(info.st_mode)) {
        qWarning("Left %s alone: not a file", local.constData());
        return LeftAlone;
    }
    if (entry.machine.isEmpty() && info.st_mtime > ::time(nullptr) - kUnnamedMachineQuietSecs) {
        qInfo(
            "Kept the unfinished video %s: its record names no machine, and it changed "
            "within a day",
            local.constData());
        return Kept;
    }
    if (::unlink(local.constData()) == 0) {
        qInfo("Removed the unfinished video %s of an earlier run", local.constData());
        return Removed;
    }
    if (errno == ENOENT) return LeftAlone;
    qWarning("Cannot remove the unfinished video %s: %s", local.constData(), strerror(errno));
    return Kept;
}

}  // namespace

QString recordPath() {
    const QString folder =
        Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/unfinished-videos");
}

QString machine() {
    static const QString found = findMachine();
    return found;
}

void add(const QString& partial) {
    const QString path = recordPath();
    std::lock_guard<std::mutex> lock(record().mutex);
    record().own.insert(partial);
    if (path.isEmpty()) return;
    std::vector<Entry> entries = readEntries(path);
    entries.push_back({machine(), static_cast<qint64>(::getpid()), partial});
    writeEntries(path, entries);
}

void remove(const QString& partial) {
    const QString path = recordPath();
    std::lock_guard<std::mutex> lock(record().mutex);
    record().own.erase(partial);
    if (path.isEmpty()) return;
    std::vector<Entry> entries = readEntries(path);
    const Entry mine{machine(), static_cast<qint64>(::getpid()), partial};
    const auto end = std::remove(entries.begin(), entries.end(), mine);
    if (end == entries.end()) return;
    entries.erase(end, entries.end());
    writeEntries(path, entries);
}

QStringList removeLeftovers() {
    const QString path = recordPath();
    if (path.isEmpty()) return {};
    const qint64 self = ::getpid();
    const QString here = machine();
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> lock(record().mutex);
        for (const Entry& entry : readEntries(path)) {
            // Another machine's processes cannot be seen from here.
            if (entry.machine.isEmpty()) {
                // An earlier build's: never this process's.
                if (entry.process == self || !processRuns(entry.process)) left.push_back(entry);
                continue;
            }
            if (entry.machine != here) continue;
            const bool ours = entry.process == self;
            if (ours ? record().own.count(entry.path) == 0 : !processRuns(entry.process))
                left.push_back(entry);
        }
    }
    // The files are looked at without the lock: a disk that does not
    // answer holds no render's start or end.
    QStringList removed;
    std::vector<Entry> done;
    for (const Entry& entry : left) {
        const Outcome outcome = removeFile(entry);
        if (outcome == Kept) continue;
        done.push_back(entry);
        if (outcome == Removed) removed << entry.path;
    }
    if (done.empty()) return removed;
    std::lock_guard<std::mutex> lock(record().mutex);
    std::vector<Entry> entries = readEntries(path);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& entry) {
                                     return std::find(done.begin(), done.end(), entry) !=
                                            done.end();
                                 }),
                  entries.end());
    writeEntries(path, entries);
    return removed;
}

void removeLeftoversLater() {
    Base::DetachedThread::start([] { removeLeftovers(); });
}

}  // namespace UnfinishedRenders
}  // namespace ViewModel
