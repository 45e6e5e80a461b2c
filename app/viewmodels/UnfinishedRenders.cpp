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
#include <memory>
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

// A path is written as it is, unless it holds a line break: then the
// field is its bytes with "%", control characters and the leading "/"
// percent-encoded, so it starts with "%2F" where a plain one starts with
// "/" (which lines of earlier builds always do).
QByteArray pathField(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    // Earlier builds read any other path as it is written.
    if (!bytes.contains('\n')) return bytes;
    static const char hex[] = "0123456789ABCDEF";
    QByteArray field;
    field.reserve(bytes.size() + 16);
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7f || c == '%' || (i == 0 && c == '/')) {
            field += '%';
            field += hex[c >> 4];
            field += hex[c & 0xf];
        } else {
            field += static_cast<char>(c);
        }
    }
    return field;
}

bool isEncodedPath(const QByteArray& field) {
    return field.size() >= 3 && field.startsWith("%2") && (field[2] == 'F' || field[2] == 'f');
}

// Whether a field is a path, plain or encoded.
bool isPathField(const QByteArray& field) {
    return field.startsWith('/') || isEncodedPath(field);
}

QString pathOf(const QByteArray& field) {
    return QFile::decodeName(isEncodedPath(field) ? QByteArray::fromPercentEncoding(field) : field);
}

QByteArray lineOf(const Entry& entry) {
    return (entry.machine.isEmpty() ? QByteArray() : entry.machine.toUtf8() + '\t') +
           QByteArray::number(entry.process) + '\t' + pathField(entry.path);
}

// One line of the record, without its line break: "machine, process,
// path", or an earlier build's "process, path". False when it is neither.
bool parseLine(QByteArray line, Entry* entry) {
    int tab = line.indexOf('\t');
    if (tab > 0 && !isPathField(line.mid(tab + 1, 3))) {
        entry->machine = QString::fromUtf8(line.left(tab));
        line.remove(0, tab + 1);
        tab = line.indexOf('\t');
    }
    bool number = false;
    entry->process = tab > 0 ? line.left(tab).toLongLong(&number) : 0;
    const QByteArray field = line.mid(tab + 1);
    entry->path = pathOf(field);
    return number && entry->process > 0 && isPathField(field) &&
           QFileInfo(entry->path).isAbsolute();
}

// A line as read: its bytes, and the entry it names when it is one. A line
// that is none is written back as it was (a later build's may be one).
struct Line {
    QByteArray text;
    bool isEntry = false;
    Entry entry;
};

// What a read of the record found: the lines read, in order, and past the
// caps the rest, from `restAt` to `restEnd` (the end of its last whole
// line) in `file`, which a rewrite copies through unchanged.
struct Contents {
    std::vector<Line> lines;
    std::unique_ptr<QFile> file;
    qint64 restAt = 0;
    qint64 restEnd = 0;
};

constexpr qint64 kCopyChunk = 64 * 1024;

// The offset just past the last line break of `file` at or after `from`;
// `from` when there is none. Reads backwards a chunk at a time.
qint64 endOfLastLine(QFile& file, qint64 from) {
    qint64 end = file.size();
    while (end > from) {
        const qint64 at = std::max(from, end - kCopyChunk);
        if (!file.seek(at)) return from;
        const QByteArray chunk = file.read(end - at);
        if (chunk.size() != end - at) return from;
        const int last = chunk.lastIndexOf('\n');
        if (last >= 0) return at + last + 1;
        end = at;
    }
    return from;
}

// Under the record's lock. Reads at most kMaxEntries lines and
// kMaxRecordBytes; the lines after them wait in the file for a later read.
Contents readRecord(const QString& path) {
    Contents contents;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) return contents;
    const QByteArray text = file->read(kMaxRecordBytes);
    const bool whole = file->atEnd();
    int at = 0;
    bool full = false;
    while (at < text.size()) {
        const int end = text.indexOf('\n', at);
        if (end < 0) break;
        if (static_cast<int>(contents.lines.size()) == kMaxEntries) {
            full = true;
            break;
        }
        Line line;
        line.text = text.mid(at, end - at);
        at = end + 1;
        if (line.text.isEmpty()) continue;
        line.isEntry = parseLine(line.text, &line.entry);
        if (!line.isEntry)
            qWarning("Kept a line of the record of unfinished videos that names no video: %s",
                     line.text.left(200).constData());
        contents.lines.push_back(std::move(line));
    }
    if (full || !whole) {
        contents.restAt = at;
        contents.restEnd = endOfLastLine(*file, at);
        qWarning(
            "The record of unfinished videos has more than %d lines or %lld bytes; the "
            "rest waits",
            kMaxEntries, static_cast<long long>(kMaxRecordBytes));
        if (contents.restEnd < file->size())
            qWarning("The record of unfinished videos ends cut short; its last line is dropped");
        if (contents.restEnd > contents.restAt) contents.file = std::move(file);
    } else if (at < text.size()) {
        // A file written whole ends in a line break.
        qWarning("The record of unfinished videos ends cut short; its last line is dropped: %s",
                 text.mid(at, 200).constData());
    }
    return contents;
}

bool copyRest(const Contents& contents, QSaveFile& out) {
    if (!contents.file) return true;
    if (!contents.file->seek(contents.restAt)) return false;
    for (qint64 left = contents.restEnd - contents.restAt; left > 0;) {
        const QByteArray chunk = contents.file->read(std::min(left, kCopyChunk));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) return false;
        left -= chunk.size();
    }
    return true;
}

// Under the record's lock; an empty record is no file.
void writeRecord(const QString& path, const Contents& contents) {
    if (contents.lines.empty() && !contents.file) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Cannot write the record of unfinished videos %s", qPrintable(path));
        return;
    }
    for (const Line& line : contents.lines) file.write(line.text + '\n');
    if (!copyRest(contents, file)) {
        // Never a record without the lines it could not copy.
        file.cancelWriting();
        qWarning("Cannot copy the rest of the record of unfinished videos %s", qPrintable(path));
        return;
    }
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
    Contents contents = readRecord(path);
    // First, where every later read finds it whatever follows.
    Line line;
    line.isEntry = true;
    line.entry = {machine(), static_cast<qint64>(::getpid()), partial};
    line.text = lineOf(line.entry);
    contents.lines.insert(contents.lines.begin(), std::move(line));
    writeRecord(path, contents);
}

void remove(const QString& partial) {
    const QString path = recordPath();
    std::lock_guard<std::mutex> lock(record().mutex);
    record().own.erase(partial);
    if (path.isEmpty()) return;
    Contents contents = readRecord(path);
    const Entry mine{machine(), static_cast<qint64>(::getpid()), partial};
    const auto end =
        std::remove_if(contents.lines.begin(), contents.lines.end(),
                       [&](const Line& line) { return line.isEntry && line.entry == mine; });
    if (end == contents.lines.end()) return;
    contents.lines.erase(end, contents.lines.end());
    writeRecord(path, contents);
}

QStringList removeLeftovers() {
    const QString path = recordPath();
    if (path.isEmpty()) return {};
    const qint64 self = ::getpid();
    const QString here = machine();
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> lock(record().mutex);
        const Contents contents = readRecord(path);
        for (const Line& line : contents.lines) {
            if (!line.isEntry) continue;
            const Entry& entry = line.entry;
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
    Contents contents = readRecord(path);
    contents.lines.erase(std::remove_if(contents.lines.begin(), contents.lines.end(),
                                        [&](const Line& line) {
                                            return line.isEntry &&
                                                   std::find(done.begin(), done.end(),
                                                             line.entry) != done.end();
                                        }),
                         contents.lines.end());
    writeRecord(path, contents);
    return removed;
}

void removeLeftoversLater() {
    Base::DetachedThread::start([] { removeLeftovers(); });
}

}  // namespace UnfinishedRenders
}  // namespace ViewModel
