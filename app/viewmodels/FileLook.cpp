#include "app/viewmodels/FileLook.h"

#include "base/DetachedThread.h"

#include <corvane/image/file_watch.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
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

namespace shares = corvane::image::shares;

// A call waiting past the answer bound on a share that answers meanwhile
// is given up for its path alone after this many times the bound.
constexpr int kOneFileFactor = int(corvane::image::file_watch::kAnsweringShareFactor);

// The share `path` lives on, by the text of the path, which the look gives
// with its links resolved: the one the engine's reads of it count on.
shares::id shareOf(const QString& path) {
    return shares::of_path(
        QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path))).toStdString());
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
    // The path, its links resolved, that the file system is asked about now,
    // its share and since when (steady milliseconds).
    QString asking;
    shares::id askingShare = 0;
    std::int64_t askingSince = 0;
    // The thread waits for the verdict on a share under suspicion, asking
    // nothing.
    bool awaiting = false;
    bool done = false;
    // The caller went on without the look.
    bool abandoned = false;
    std::atomic<bool> stop{false};
    // The share of the call under way that the caller gave up, until the
    // call returns.
    shares::id heldOn = 0;
};

// Counts an answer; false once the caller went on without the look.
bool answered(Look& look) {
    shares::id returned = 0;
    shares::id share = 0;
    std::int64_t since = 0;
    bool going;
    {
        std::lock_guard<std::mutex> lock(look.mutex);
        ++look.answers;
        look.changed.notify_all();
        std::swap(returned, look.heldOn);
        share = look.askingShare;
        since = look.askingSince;
        going = !look.abandoned;
    }
    if (returned)
        shares::held_returned(returned);
    else
        shares::call_returned(share, since);
    return going;
}

// Notes what the file system is asked about next; false when that file
// system is silent (nothing is asked then) or the caller left. On a share
// under suspicion it first waits for the verdict.
bool asking(Look& look, const QString& real) {
    const shares::id share = shareOf(real);
    if (!shares::answering(share)) {
        {
            std::lock_guard<std::mutex> lock(look.mutex);
            look.awaiting = true;
        }
        const bool open = shares::await_verdict(share, look.stop);
        std::lock_guard<std::mutex> lock(look.mutex);
        look.awaiting = false;
        ++look.answers;
        look.changed.notify_all();
        if (!open) return false;
    }
    std::lock_guard<std::mutex> lock(look.mutex);
    look.asking = real;
    look.askingShare = share;
    look.askingSince = corvane::image::file_watch::steady_ms();
    return !look.abandoned;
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
    std::lock_guard<std::mutex> lock(look->mutex);
    look->done = true;
    look->changed.notify_all();
}

}  // namespace

std::vector<Found> look(const QStringList& paths, bool walk, int answerMs, int totalMs,
                        const LaterAnswers& later) {
    std::vector<std::vector<Found>> byPath(paths.size());
    const auto notAnswering = [&](int i) { byPath[i] = {{paths[i], NotAnswering}}; };
    using Clock = std::chrono::steady_clock;
    const auto deadline = totalMs < 0 ? Clock::time_point::max()
                                      : Clock::now() + std::chrono::milliseconds(totalMs);
    const auto bound = std::chrono::milliseconds(answerMs);

    // Paths whose text leads into a silent share are not asked, nor a file
    // whose given-up call still waits in the kernel: a new call would wait
    // behind it, and its answer tells when the file answers.
    std::vector<int> ask;
    for (int i = 0; i < paths.size(); ++i) {
        if (shares::silent(shareOf(paths[i])) ||
            shares::file_held(paths[i].toStdString()))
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
        bool late = false;
        // Whether the share of the call under way was found silent, or the
        // call alone stopped answering on a share that answers.
        bool silentShare = false;
        shares::id share = 0;
        while (!look->done) {
            const long seen = look->answers;
            const auto callSince = Clock::now();
            const auto changedSince = [&] { return look->done || look->answers != seen; };
            if (look->changed.wait_until(lock, std::min(deadline, callSince + bound), changedSince))
                continue;
            if (deadline <= callSince + bound) {
                // Still within its bound for an answer, the caller's time is
                // up.
                late = true;
                break;
            }
            if (look->awaiting) continue;
            // The call under way waited the bound: its share is looked at,
            // and the call waits on while the share answers.
            share = shareOf(look->asking.isEmpty() ? look->paths[look->found.size()]
                                                   : look->asking);
            if (look->heldOn == 0 && share != 0) {
                look->heldOn = share;
                shares::given_up(share, answerMs);
            }
            const auto lastChance = callSince + kOneFileFactor * bound;
            bool answeredMeanwhile = false;
            for (;;) {
                const auto next = std::min({deadline, lastChance, Clock::now() + bound / 2});
                if (look->changed.wait_until(lock, next, changedSince)) {
                    answeredMeanwhile = true;
                    break;
                }
                if (shares::silent(share)) {
                    silentShare = true;
                    break;
                }
                if (Clock::now() >= lastChance) break;
                if (Clock::now() >= deadline) {
                    late = true;
                    break;
                }
            }
            if (answeredMeanwhile) continue;
            break;
        }
        const std::size_t answeredPaths = look->found.size();
        for (std::size_t j = 0; j < answeredPaths; ++j) byPath[ask[j]] = look->found[j];
        if (look->done || answeredPaths == ask.size()) break;

        if (late && later) {
            // The rest goes on off the caller's thread; it is told there.
            look->abandoned = true;
            look->stop = true;
            lock.unlock();
            shares::wake_waiters();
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

        // The path looked at now does not answer: on a silent share, and so
        // do the later paths of that share; on a share that answers, only
        // that path.
        const int held = ask[answeredPaths];
        look->abandoned = true;
        look->stop = true;
        lock.unlock();
        shares::wake_waiters();
        notAnswering(held);
        std::vector<int> rest;
        for (std::size_t j = answeredPaths + 1; j < ask.size(); ++j) {
            if (silentShare && shareOf(paths[ask[j]]) == share)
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
