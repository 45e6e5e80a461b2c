#include "app/viewmodels/FileLook.h"

#include "base/DetachedThread.h"
#include "base/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ViewModel {
namespace FileLook {

namespace {

// File systems, by device, that a look waits on, with how many looks wait
// there. A bind mount shows the same device at another place: it is the
// same stuck file system. Never destroyed: the waiting threads outlive main.
struct Stuck {
    std::mutex mutex;
    QHash<QString, int> devices;
};

Stuck& stuck() {
    static Stuck* const instance = new Stuck;
    return *instance;
}

bool anyStuck() {
    std::lock_guard<std::mutex> lock(stuck().mutex);
    return !stuck().devices.isEmpty();
}

bool isStuck(const QString& device) {
    std::lock_guard<std::mutex> lock(stuck().mutex);
    return stuck().devices.contains(device);
}

void setStuck(const QString& device, bool waiting) {
    std::lock_guard<std::mutex> lock(stuck().mutex);
    int& count = stuck().devices[device];
    count += waiting ? 1 : -1;
    if (count <= 0) stuck().devices.remove(device);
}

// The file system `path` lives on, by the text of the path, which the look
// gives with its links resolved: the device of its deepest mount point, or
// its folder when the table cannot be read.
QString deviceOf(const QString& path, const std::vector<Base::FileSystem::Mount>& mounts) {
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const Base::FileSystem::Mount* best = nullptr;
    for (const Base::FileSystem::Mount& mount : mounts) {
        const QString& point = mount.point;
        const bool under = point == QLatin1String("/") || clean == point ||
                           clean.startsWith(point + QLatin1Char('/'));
        if (under && (!best || point.size() > best->point.size())) best = &mount;
    }
    return best ? best->device : QFileInfo(clean).path();
}

// One look, shared by the caller and the thread that looks.
struct Look {
    std::mutex mutex;
    std::condition_variable changed;
    QStringList paths;
    bool walk = false;
    std::vector<Base::FileSystem::Mount> mounts;
    // What each path gave, for the paths looked at so far.
    std::vector<std::vector<Found>> found;
    // Grows with every answer of the file system.
    long answers = 0;
    // The path, its links resolved, that the file system is asked about now.
    QString asking;
    bool done = false;
    // The caller went on without the look, which waits on `device`.
    bool abandoned = false;
    QString device;
};

// Counts an answer; false once the caller went on without the look.
bool answered(Look& look) {
    std::lock_guard<std::mutex> lock(look.mutex);
    ++look.answers;
    look.changed.notify_all();
    return !look.abandoned;
}

// Notes what the file system is asked about next; false when that file
// system is known to be stuck (nothing is asked then) or the caller left.
bool asking(Look& look, const QString& real) {
    const bool stuckThere = anyStuck() && isStuck(deviceOf(real, look.mounts));
    std::lock_guard<std::mutex> lock(look.mutex);
    look.asking = real;
    return !stuckThere && !look.abandoned;
}

enum Resolved { Resolved_, Missing_, Stuck_ };

// `path` made absolute with every link resolved, asking one name at a time
// so that a stuck file system is known by the name that waits.
Resolved resolve(Look& look, const QString& path, QString& real) {
    QStringList rest =
        QDir::cleanPath(QDir::current().absoluteFilePath(path)).split('/', Qt::SkipEmptyParts);
    QString done;
    int links = 0;
    while (!rest.isEmpty()) {
        const QString name = rest.takeFirst();
        if (name == QLatin1String("..")) {
            done = QFileInfo(done).path();
            if (done == QLatin1String("/")) done.clear();
            continue;
        }
        const QString next = done + QLatin1Char('/') + name;
        if (!asking(look, next)) return Stuck_;
        const QByteArray local = QFile::encodeName(next);
        struct stat info;
        const int result = ::lstat(local.constData(), &info);
        if (!answered(look)) return Stuck_;
        if (result != 0) return Missing_;
        if (!S_ISLNK(info.st_mode)) {
            done = next;
            continue;
        }
        if (++links > 40) return Missing_;
        char target[PATH_MAX];
        const ssize_t size = ::readlink(local.constData(), target, sizeof target - 1);
        if (!answered(look)) return Stuck_;
        if (size <= 0) return Missing_;
        const QString to = QFile::decodeName(QByteArray(target, int(size)));
        const QStringList more = QDir::cleanPath(to).split('/', Qt::SkipEmptyParts);
        if (to.startsWith(QLatin1Char('/'))) done.clear();
        rest = more + rest;
    }
    real = done.isEmpty() ? QStringLiteral("/") : done;
    return Resolved_;
}

void lookAt(Look& look, const QString& path, QSet<QString>& walkedFolders,
            std::vector<Found>& found, bool inWalk);

// The entries of `folder` (its links resolved), each looked at; false when
// the file system stopped answering part-way.
bool walkFolder(Look& look, const QString& folder, QSet<QString>& walkedFolders,
                std::vector<Found>& found) {
    if (!asking(look, folder)) return false;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!answered(look)) {
        if (dir) ::closedir(dir);
        return false;
    }
    if (!dir) return true;
    QStringList names;
    // Each batch of names is an answer of its own.
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!answered(look)) {
            ::closedir(dir);
            return false;
        }
        // Hidden entries, "." and ".." are left out.
        if (name.startsWith('.')) continue;
        names << QFile::decodeName(name);
    }
    ::closedir(dir);
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    for (const QString& name : names) {
        lookAt(look, prefix + name, walkedFolders, found, true);
        std::lock_guard<std::mutex> lock(look.mutex);
        if (look.abandoned) return false;
    }
    return true;
}

void lookAt(Look& look, const QString& path, QSet<QString>& walkedFolders,
            std::vector<Found>& found, bool inWalk) {
    QString real;
    switch (resolve(look, path, real)) {
        case Stuck_:
            found.push_back({path, NotAnswering});
            return;
        case Missing_:
            // A link of a folder that leads nowhere is no file of it.
            if (!inWalk) found.push_back({path, NotThere});
            return;
        case Resolved_:
            break;
    }
    if (!asking(look, real)) {
        found.push_back({path, NotAnswering});
        return;
    }
    const QByteArray local = QFile::encodeName(real);
    struct stat info;
    const bool exists = ::stat(local.constData(), &info) == 0;
    const bool readable = exists && ::access(local.constData(), R_OK) == 0;
    if (!answered(look)) {
        found.push_back({path, NotAnswering});
        return;
    }
    if (!exists) {
        if (!inWalk) found.push_back({path, NotThere});
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        const Kind kind = S_ISREG(info.st_mode) && readable ? File : Other;
        // A folder's files are given by their real paths, the unreadable
        // ones left out.
        if (inWalk && !readable) return;
        found.push_back({inWalk ? real : path, kind});
        return;
    }
    if (!look.walk) {
        found.push_back({path, Folder});
        return;
    }
    if (inWalk && !readable) return;
    // A link back to an enclosing folder would otherwise walk for ever.
    if (walkedFolders.contains(real)) return;
    walkedFolders.insert(real);
    if (!walkFolder(look, real, walkedFolders, found)) {
        found.clear();
        found.push_back({path, NotAnswering});
    }
}

void run(const std::shared_ptr<Look>& look) {
    for (const QString& path : look->paths) {
        QSet<QString> walkedFolders;
        std::vector<Found> found;
        lookAt(*look, path, walkedFolders, found, false);
        std::lock_guard<std::mutex> lock(look->mutex);
        if (look->abandoned) break;
        look->found.push_back(std::move(found));
        look->changed.notify_all();
    }
    QString device;
    {
        std::lock_guard<std::mutex> lock(look->mutex);
        look->done = true;
        look->changed.notify_all();
        if (look->abandoned) device = look->device;
    }
    if (!device.isEmpty()) setStuck(device, false);
}

}  // namespace

std::vector<Found> look(const QStringList& paths, bool walk, int answerMs, int totalMs,
                        const LaterAnswers& later) {
    std::vector<std::vector<Found>> byPath(paths.size());
    const std::vector<Base::FileSystem::Mount> mounts = Base::FileSystem::mounts();
    const auto notAnswering = [&](int i) { byPath[i] = {{paths[i], NotAnswering}}; };
    const auto clock = std::chrono::steady_clock::now;
    const auto deadline = totalMs < 0 ? std::chrono::steady_clock::time_point::max()
                                      : clock() + std::chrono::milliseconds(totalMs);

    // Paths whose text leads into a stuck file system are not asked again.
    std::vector<int> ask;
    const bool someStuck = anyStuck();
    for (int i = 0; i < paths.size(); ++i) {
        if (someStuck && isStuck(deviceOf(paths[i], mounts)))
            notAnswering(i);
        else
            ask.push_back(i);
    }
    while (!ask.empty()) {
        const auto look = std::make_shared<Look>();
        for (int i : ask) look->paths << paths[i];
        look->walk = walk;
        look->mounts = mounts;
        Base::DetachedThread::start([look] { run(look); });

        std::unique_lock<std::mutex> lock(look->mutex);
        bool late = false;
        while (!look->done) {
            const long seen = look->answers;
            const auto answerBy = clock() + std::chrono::milliseconds(answerMs);
            const auto until = std::min(deadline, answerBy);
            if (look->changed.wait_until(
                    lock, until, [&] { return look->done || look->answers != seen; }))
                continue;
            // No answer in time: the file system is stuck, or, still within
            // its bound for an answer, the caller's time is up.
            late = deadline < answerBy;
            break;
        }
        const std::size_t answeredPaths = look->found.size();
        for (std::size_t j = 0; j < answeredPaths; ++j) byPath[ask[j]] = look->found[j];
        if (look->done || answeredPaths == ask.size()) break;

        if (late && later) {
            // The rest goes on off the caller's thread; it is told there.
            look->abandoned = true;
            lock.unlock();
            QStringList rest;
            for (std::size_t j = answeredPaths; j < ask.size(); ++j) {
                rest << paths[ask[j]];
                byPath[ask[j]] = {{paths[ask[j]], Later}};
            }
            Base::DetachedThread::start([rest, walk, answerMs, later] {
                // A few paths at a time, so that they are told as they answer.
                constexpr int kChunk = 8;
                for (int from = 0; from < rest.size(); from += kChunk) {
                    const QStringList chunk = rest.mid(from, kChunk);
                    later(chunk, FileLook::look(chunk, walk, answerMs));
                }
            });
            break;
        }

        // The file system of the path looked at now stopped answering.
        const int held = ask[answeredPaths];
        const QString device =
            deviceOf(look->asking.isEmpty() ? paths[held] : look->asking, mounts);
        look->abandoned = true;
        look->device = device;
        setStuck(device, true);
        lock.unlock();
        notAnswering(held);
        std::vector<int> rest;
        for (std::size_t j = answeredPaths + 1; j < ask.size(); ++j) {
            if (deviceOf(paths[ask[j]], mounts) == device)
                notAnswering(ask[j]);
            else
                rest.push_back(ask[j]);
        }
        ask.swap(rest);
    }

    std::vector<Found> result;
    for (std::vector<Found>& found : byPath)
        result.insert(result.end(), found.begin(), found.end());
    return result;
}

}  // namespace FileLook
}  // namespace ViewModel
