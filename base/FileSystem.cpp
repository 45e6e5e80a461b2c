/*
 * Builds file names and paths, copies and removes trees, hands paths to the desktop and reads the
 * kernel's mount table. Path builders clean a name with filterInvalidSymbols and pass the result
 * to validatePath, which shortens the last component through cropBaseName. copy and remove list
 * folders with entriesOf and rely on isRealFolder to treat a link as a leaf. show and open share
 * askDesktop, which inspects the path on a separate thread and launches from the application's
 * thread. No state is kept between calls.
 */
#include "base/FileSystem.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"
#include "base/Launcher.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegExp>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <limits>

namespace Base {
namespace {

// Every entry of a folder, hidden ones and broken links included.
QFileInfoList entriesOf(const QString& folder) {
    // System is what lets broken links through on Unix; NoDotAndDotDot keeps a recursive walk from
    // entering the folder itself or its parent.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
}

// isDir follows links, so the second test is what stops copy and remove from descending through a
// link into a tree elsewhere.
bool isRealFolder(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink();
}

bool copyEntry(const QFileInfo& source, const QString& target, bool overwrite) {
    const QFileInfo existing(target);
    // exists follows links and is false for a broken one, which would still block the new file;
    // isSymLink catches that case.
    if (overwrite && (existing.exists() || existing.isSymLink())) {
        // Links are left out because a permission change would act on the file they point to.
        if (!existing.isSymLink() && !existing.isWritable()) {
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteUser);
        }
        // QFile::copy and QFile::link both refuse an existing target, so overwriting means
        // removing first.
        if (!QFile::remove(target)) return false;
    }
    if (source.isSymLink()) {
        // symLinkTarget gives an absolute path. Cutting the source's folder off makes the copied
        // link refer to its new neighbours: /a/x pointing to /a/b/f is recreated as a link to
        // "b/f".
        QString linkTarget = source.symLinkTarget();
        const QString folder = source.absolutePath() + QLatin1Char('/');
        if (linkTarget.startsWith(folder)) linkTarget.remove(0, folder.size());
        return QFile::link(linkTarget, target);
    }
    return QFile::copy(source.absoluteFilePath(), target);
}

}  // namespace

// Only the part after the last dot counts as the suffix, and ext brings its own dot: "/d/a.tar.gz"
// with ".mp4" gives "/d/a.tar.mp4". A relative path comes back absolute.
QString FileSystem::changeFilePathExt(const QString& filepath, const QString& ext) {
    const QFileInfo info(filepath);
    return info.absoluteDir().absoluteFilePath(info.completeBaseName() + ext);
}

QString FileSystem::generateFileName(const QString& ext) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + ext;
}

QString FileSystem::generateFilePath(const QString& directory, const QString& filename,
                                     const QString& ext) {
    // Only filename is cleaned; ext is appended as it comes.
    return validatePath(QDir(directory).absoluteFilePath(filterInvalidSymbols(filename) + ext));
}

QString FileSystem::generateUniqueFilePath(const QString& directory, const QString& filename,
                                           const QString& ext, const QStringList& excludePaths) {
    const QDir dir(directory);
    QString baseName = filename.isEmpty() ? generateFileName() : filterInvalidSymbols(filename);
    const auto isFree = [&excludePaths](const QString& path) {
        return !QFileInfo::exists(path) && !excludePaths.contains(path, Qt::CaseSensitive);
    };
    const QString first = validatePath(dir.absoluteFilePath(baseName + ext));
    if (isFree(first)) return first;
    // Numbering starts at 2 because the plain name counts as the first.
    for (int n = 2; n <= 9999; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // The whole path including the suffix is measured, in 64 bits because the limit may be the
        // largest int. A cropped baseName stays cropped for later rounds, so it is shortened again
        // only when the suffix grows, as from " (9)" to " (10)".
        const qint64 excess = static_cast<qint64>(dir.absoluteFilePath(baseName + ext).size()) +
                              suffix.size() - maxPathLength();
        if (excess > 0) baseName = cropBaseName(baseName, static_cast<int>(excess));
        const QString candidate = dir.absoluteFilePath(baseName + suffix + ext);
        if (isFree(candidate)) return candidate;
    }
    return QString();
}

QString FileSystem::generatePartFilePath(const QString& path) {
    const QFileInfo info(path);
    const QString baseName = filterInvalidSymbols(info.completeBaseName());
    // Each call draws a new UUID, so the fallback in the temporary folder has a different name
    // from the first candidate. "/d/film.mp4" gives "/d/film.<uuid>.part".
    const auto partName = [&baseName] {
        return baseName + QLatin1Char('.') + generateFileName(QStringLiteral(".part"));
    };
    QString candidate = info.absoluteDir().absoluteFilePath(partName());
    if (candidate.size() > maxPathLength()) {
        candidate = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                        .absoluteFilePath(partName());
    }
    return validatePath(candidate);
}

QString FileSystem::filterInvalidSymbols(const QString& name, bool directory) {
    Q_UNUSED(directory)
    // QRegExp keeps match state: one per call, for callers on any thread.
    QString result = name;
    // Removal comes first so that the characters around a removed one join into a single run:
    // "a*?|b" becomes "a*|b" and then "a b", where the reverse order would leave two blanks.
    result.remove(QRegExp(QStringLiteral("[:?]")));
    result.replace(QRegExp(QStringLiteral("[*/|\"<>\n\t\r\\\\]+")), QStringLiteral(" "));
    return result.trimmed();
}

QString FileSystem::validatePath(const QString& basename, bool isFile) {
    const qint64 excess = static_cast<qint64>(basename.size()) - maxPathLength();
    if (excess <= 0) return basename;
    const QFileInfo info(basename);
    const int extra = static_cast<int>(excess);
    // For a file the suffix is kept and only the base name pays: three units over, "film_long.mp4"
    // becomes "film_~.mp4". A folder's name is cropped whole, dots included.
    if (isFile) {
        QString name = cropBaseName(info.completeBaseName(), extra);
        if (!info.suffix().isEmpty()) name += QLatin1Char('.') + info.suffix();
        return info.absoluteDir().absoluteFilePath(name);
    }
    return QDir(info.absolutePath()).absoluteFilePath(cropBaseName(info.fileName(), extra));
}

QString FileSystem::validateDirBaseName(const QString& basename) {
    return filterInvalidSymbols(basename, true);
}

QString FileSystem::cropBaseName(const QString& baseName, int extraSymbols) {
    // One more unit than asked is dropped to make room for "~": "abcdef" less 2 is "abc~". The
    // name is left alone when not even one of its own units would remain, as for "abc" less 2, so
    // callers cannot count on the result fitting.
    if (extraSymbols <= 0 || extraSymbols + 1 >= baseName.size()) return baseName;
    return baseName.left(baseName.size() - extraSymbols - 1) + QLatin1Char('~');
}

int FileSystem::countExtraSymbols(const QString& path, const QStringList& fileNames) {
    if (!isLengthLimitExists()) return 0;
    const QDir dir(path);
    int extra = 0;
    for (const QString& name : fileNames)
        extra = std::max(extra, dir.absoluteFilePath(name).size() - maxPathLength());
    return extra;
}

bool FileSystem::isLengthLimitExists() {
    return false;
}
// No QString can be longer than this, so the excess computed in validatePath is never positive and
// names pass through uncropped.
int FileSystem::maxPathLength() {
    return std::numeric_limits<int>::max();
}
int FileSystem::maxSelectablePathLength() {
    return std::numeric_limits<int>::max();
}
int FileSystem::recommendedMaxPathLength() {
    return std::numeric_limits<int>::max();
}

QString FileSystem::location(QStandardPaths::StandardLocation location, bool isWritable,
                             bool makeDirectory) {
    QString path;
    if (isWritable) {
        path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty())
            path = QDir(path).absoluteFilePath(QCoreApplication::applicationName());
    } else {
        const QStringList paths = QStandardPaths::standardLocations(location);
        if (!paths.isEmpty()) path = paths.first();
    }
    // Without makeDirectory the path is returned whether or not the folder exists. mkpath also
    // succeeds for a folder that is already there.
    if (makeDirectory && (path.isEmpty() || !QDir().mkpath(path))) return QString();
    return path;
}

QString FileSystem::location(Location location, const QString& subDirectory) {
    if (location != ResourcesLocation) return QString();
    QDir dir(QCoreApplication::applicationDirPath());
    // A failed cd leaves dir where it was, which gives the fallback to the folder above.
    dir.cd(QStringLiteral("Resources"));
    if (!subDirectory.isEmpty()) dir.cd(subDirectory);
    return dir.absolutePath();
}

bool FileSystem::copy(const QString& source, const QString& target, bool overwrite,
                      bool recursive) {
    const QFileInfo info(source);
    if (!info.exists()) return false;
    if (!isRealFolder(info)) return copyEntry(info, target, overwrite);
    // mkpath accepts an existing folder, so copying onto one merges the trees, and overwrite then
    // decides for each file inside.
    if (!QDir().mkpath(target)) return false;
    const QDir targetDir(target);
    for (const QFileInfo& entry : entriesOf(source)) {
        // Skipped sub-folders do not count as failures; a link to a folder is still copied, as a
        // link.
        if (!recursive && isRealFolder(entry)) continue;
        if (!copy(entry.absoluteFilePath(), targetDir.absoluteFilePath(entry.fileName()), overwrite,
                  recursive))
            return false;
    }
    return true;
}

bool FileSystem::remove(const QString& path, bool contentOnly, bool recursive) {
    const QFileInfo info(path);
    // A link goes as a link, whatever it points to.
    if (!isRealFolder(info)) return (info.exists() || info.isSymLink()) && QFile::remove(path);
    // Sub-folders are set aside until the files and links are gone, so a file that cannot be
    // removed ends the call before any sub-folder is touched.
    QFileInfoList folders;
    for (const QFileInfo& entry : entriesOf(path)) {
        if (isRealFolder(entry))
            folders.append(entry);
        else if (!QFile::remove(entry.absoluteFilePath()))
            return false;
    }
    if (recursive) {
        // contentOnly is false here whatever the caller passed: sub-folders belong to the content
        // and must go themselves.
        for (const QFileInfo& folder : folders)
            if (!remove(folder.absoluteFilePath(), false, true)) return false;
    }
    // rmdir takes only an empty folder, so sub-folders left by a non-recursive call make it fail.
    // With contentOnly it is not tried.
    return contentOnly || QDir().rmdir(path);
}

namespace {

// Looks at `path` on a thread of its own, then, on the application's
// thread, opens the folder it names (`showFolder`: the path itself when it
// is a real folder, else the folder holding it) or the path.
bool askDesktop(const QString& path, bool showFolder, QObject* context,
                std::function<void(int)> done) {
    // A desktop that cannot open anything is told at once.
    if (path.isEmpty() || !Launcher::canOpenUrls()) return false;
    QObject* application = QCoreApplication::instance();
    if (!application) return false;
    // A null QPointer looks the same for a context never given and one since destroyed; this flag
    // tells them apart, and only the second cancels the request.
    const bool hasContext = context != nullptr;
    const auto opened = [guard = QPointer<QObject>(context), hasContext, done = std::move(done)](
                            bool exists, const QString& target) {
        if (hasContext && !guard) return;
        if (!exists) {
            Log::warning(QStringLiteral("FileSystem"),
                         QStringLiteral("Nothing to show or open at %1").arg(target));
            if (done) done(ENOENT);
            return;
        }
        // ENOENT tells a path gone; the opener missing from the search
        // path is told as a program that could not be executed.
        const bool asked =
            Launcher::openUrl(QUrl::fromLocalFile(target), guard.data(), [done](int error) {
                if (done) done(error == ENOENT ? ENOEXEC : error);
            });
        // Refused at once: no opener, or no launcher.
        if (!asked && done) done(Launcher::available() ? ENOEXEC : EPIPE);
    };
    const auto report =
        DetachedThread::delivering(Dispatch::executableInContextThread(application, opened));
    // Everything is captured by value because askDesktop returns while the thread is still
    // running.
    DetachedThread::start([path, showFolder, report] {
        const QFileInfo info(path);
        const bool exists = info.exists();
        // For "/d/a.txt" show targets "/d". Existence is judged on the path itself, so a missing
        // file is reported even when its folder is there.
        const QString target =
            showFolder && !isRealFolder(info) ? info.absolutePath() : info.absoluteFilePath();
        report(exists, target);
    });
    // True means only that the look has started; what came of it reaches the caller through done.
    return true;
}

}  // namespace

bool FileSystem::show(const QString& path) {
    return askDesktop(path, true, nullptr, {});
}

bool FileSystem::open(const QString& path) {
    return askDesktop(path, false, nullptr, {});
}

bool FileSystem::show(const QString& path, QObject* context, std::function<void(int)> done) {
    return askDesktop(path, true, context, std::move(done));
}

bool FileSystem::open(const QString& path, QObject* context, std::function<void(int)> done) {
    return askDesktop(path, false, context, std::move(done));
}

QStringList FileSystem::mountPoints() {
    QStringList points;
    for (const Mount& mount : mounts()) points << mount.point;
    return points;
}

std::vector<FileSystem::Mount> FileSystem::mounts() {
    std::vector<Mount> mounts;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) return mounts;
    // A bounded read: the table of a busy machine is a few hundred lines.
    for (const QByteArray& line : table.read(16 << 20).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Also passes over the empty piece after the last line feed.
        if (fields.size() < 5) continue;
        // Blanks, tabs, line feeds and backslashes come as octal escapes.
        const QByteArray& field = fields[4];
        QByteArray point;
        for (int i = 0; i < field.size(); ++i) {
            // Three digits must follow the backslash: "\040" is octal for 32, a blank. When they
            // are not octal the backslash is kept as an ordinary character.
            if (field[i] == '\\' && i + 3 < field.size()) {
                bool ok = false;
                const int code = field.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    point += char(code);
                    // Together with the loop's own step this passes the backslash and its three
                    // digits.
                    i += 3;
                    continue;
                }
            }
            point += field[i];
        }
        mounts.push_back({QFile::decodeName(point), QString::fromLatin1(fields[2])});
    }
    return mounts;
}

}  // namespace Base
