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

namespace ViewModel {
namespace FileLook {

namespace {

// File systems, by mount point, that a look waits on, with how many looks
// wait there. Never destroyed: the waiting threads outlive main.
struct Stuck {
    std::mutex mutex;
    QHash<QString, int> mounts;
};

Stuck& stuck() {
    static Stuck* const instance = new Stuck;
    return *instance;
}

bool isStuck(const QString& mount) {
    std::lock_guard<std::mutex> lock(stuck().mutex);
    return stuck().mounts.contains(mount);
}

void setStuck(const QString& mount, bool waiting) {
    std::lock_guard<std::mutex> lock(stuck().mutex);
    int& count = stuck().mounts[mount];
    count += waiting ? 1 : -1;
    if (count <= 0) stuck().mounts.remove(mount);
}

// The file system `path` lives on, by the text of the path: its deepest
// mount point, or its folder when the table cannot be read.
QString mountOf(const QString& path, const QStringList& points) {
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString best;
    for (const QString& point : points) {
        const bool under = point == QLatin1String("/") || clean == point ||
                           clean.startsWith(point + QLatin1Char('/'));
        if (under && point.size() > best.size()) best = point;
    }
    return best.isEmpty() ? QFileInfo(clean).path() : best;
}

// One look, shared by the caller and the thread that looks.
struct Look {
    std::mutex mutex;
    std::condition_variable changed;
    QStringList paths;
    bool walk = false;
    // What each path gave, for the paths looked at so far.
    std::vector<std::vector<Found>> found;
    // Grows with every answer of the file system.
    long answers = 0;
    bool done = false;
    // The caller went on without the look, which waits on `mount`.
    bool abandoned = false;
    QString mount;
};

// Counts an answer; false once the caller went on without the look.
bool answered(Look& look) {
    std::lock_guard<std::mutex> lock(look.mutex);
    ++look.answers;
    look.changed.notify_all();
    return !look.abandoned;
}

void lookAt(Look& look, const QString& path, QSet<QString>& walkedFolders,
            std::vector<Found>& found) {
    const QFileInfo info(path);
    const bool exists = info.exists();
    if (!answered(look)) return;
    if (!exists) {
        found.push_back({path, NotThere});
        return;
    }
    if (!info.isDir()) {
        found.push_back({path, info.isFile() && info.isReadable() ? File : Other});
        return;
    }
    if (!look.walk) {
        found.push_back({path, Folder});
        return;
    }
    // A link back to an enclosing folder would otherwise walk for ever.
    const QString folder = info.canonicalFilePath();
    if (walkedFolders.contains(folder)) return;
    walkedFolders.insert(folder);
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::Files | QDir::AllDirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString canonical = entry.canonicalFilePath();
        if (!answered(look)) return;
        lookAt(look, canonical, walkedFolders, found);
    }
}

void run(const std::shared_ptr<Look>& look) {
    for (const QString& path : look->paths) {
        QSet<QString> walkedFolders;
        std::vector<Found> found;
        lookAt(*look, path, walkedFolders, found);
        std::lock_guard<std::mutex> lock(look->mutex);
        if (look->abandoned) break;
        look->found.push_back(std::move(found));
        look->changed.notify_all();
    }
    QString mount;
    {
        std::lock_guard<std::mutex> lock(look->mutex);
        look->done = true;
        look->changed.notify_all();
        if (look->abandoned) mount = look->mount;
    }
    if (!mount.isEmpty()) setStuck(mount, false);
}

}  // namespace

std::vector<Found> look(const QStringList& paths, bool walk, int answerMs) {
    std::vector<std::vector<Found>> byPath(paths.size());
    QStringList points;
    bool pointsRead = false;
    const auto mountOfPath = [&](const QString& path) {
        if (!pointsRead) points = Base::FileSystem::mountPoints();
        pointsRead = true;
        return mountOf(path, points);
    };
    const auto notAnswering = [&](int i) { byPath[i] = {{paths[i], NotAnswering}}; };

    bool anyStuck;
    {
        std::lock_guard<std::mutex> lock(stuck().mutex);
        anyStuck = !stuck().mounts.isEmpty();
    }
    std::vector<int> ask;
    for (int i = 0; i < paths.size(); ++i) {
        if (anyStuck && isStuck(mountOfPath(paths[i])))
            notAnswering(i);
        else
            ask.push_back(i);
    }
    while (!ask.empty()) {
        const auto look = std::make_shared<Look>();
        for (int i : ask) look->paths << paths[i];
        look->walk = walk;
        Base::DetachedThread::start([look] { run(look); });

        std::unique_lock<std::mutex> lock(look->mutex);
        while (!look->done) {
            const long seen = look->answers;
            if (!look->changed.wait_for(lock, std::chrono::milliseconds(answerMs),
                                        [&] { return look->done || look->answers != seen; }))
                break;
        }
        const std::size_t answeredPaths = look->found.size();
        for (std::size_t j = 0; j < answeredPaths; ++j) byPath[ask[j]] = look->found[j];
        if (look->done || answeredPaths == ask.size()) break;

        // The file system of the path looked at now stopped answering.
        const int held = ask[answeredPaths];
        const QString mount = mountOfPath(paths[held]);
        look->abandoned = true;
        look->mount = mount;
        setStuck(mount, true);
        lock.unlock();
        notAnswering(held);
        std::vector<int> rest;
        for (std::size_t j = answeredPaths + 1; j < ask.size(); ++j) {
            if (mountOfPath(paths[ask[j]]) == mount)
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
