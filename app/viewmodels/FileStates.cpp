/*
 * Keeps one state per path and emits changed only for paths whose stored state was replaced. What
 * callers learn comes in through the two tell() overloads; the timer's own looks run on a detached
 * thread and pass through onLooked, which drops answers nobody waits for any more before calling
 * tell(). The timer runs while some client has a list, and look() returns early when none of the
 * listed paths needs looking for.
 */
#include "app/viewmodels/FileStates.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"

#include <corvane/image/file_watch.h>

#include <QSet>

namespace ViewModel {

FileStates::FileStates(int intervalMs, QObject* parent) : QObject(parent) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &FileStates::look);
}

FileStates::State FileStates::state(const QString& path) const {
    return states_.value(path, Looking);
}

FileStates::State FileStates::stateOf(FileLook::Kind kind) {
    switch (kind) {
        case FileLook::NotThere:
            return Missing;
        case FileLook::NotAnswering:
            return NotAnswering;
        case FileLook::Later:
            return Looking;
        case FileLook::File:
        case FileLook::Folder:
        case FileLook::Other:
            break;
    }
    // There; whether it opens is the opener's to say.
    return Ready;
}

// Empty lists are never stored, so update() can take an empty watched_ to mean that no client
// waits.
void FileStates::setWatched(const QObject* client, const QStringList& paths) {
    if (paths.isEmpty())
        watched_.remove(client);
    else
        watched_.insert(client, paths);
    update();
}

// A path that two clients wait on is given once. The order between clients is that of the hash, so
// callers cannot rely on it.
QStringList FileStates::watched() const {
    QStringList paths;
    QSet<QString> seen;
    for (const QStringList& list : watched_) {
        for (const QString& path : list) {
            const State now = state(path);
            if ((now == Missing || now == NotAnswering) && !seen.contains(path)) {
                seen.insert(path);
                paths << path;
            }
        }
    }
    return paths;
}

void FileStates::update() {
    if (watched_.isEmpty())
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
}

void FileStates::tell(const QString& path, State state) {
    if (path.isEmpty()) return;
    const auto known = states_.find(path);
    if (known != states_.end() && known.value() == state) return;
    states_.insert(path, state);
    update();
    emit changed({path});
}

void FileStates::tell(const std::vector<FileLook::Found>& found) {
    QStringList news;
    for (const FileLook::Found& one : found) {
        // Not answered yet: nothing is known.
        if (one.kind == FileLook::Later) continue;
        const State now = stateOf(one.kind);
        const auto known = states_.find(one.path);
        if (known != states_.end() && known.value() == now) continue;
        states_.insert(one.path, now);
        news << one.path;
    }
    // One signal goes out after the whole batch is stored, so a slot that reads state() for any
    // path of it sees the new value.
    update();
    if (!news.isEmpty()) emit changed(news);
}

void FileStates::look() {
    const QStringList paths = watched();
    if (looking_ || paths.isEmpty()) return;
    looking_ = true;
    const auto report =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&FileStates::onLooked, this));
    Base::DetachedThread::start([paths, report] {
        std::vector<FileLook::Found> found = FileLook::look(paths, false);
        // The kernel may answer for the names of a share whose reads the
        // engine knows do not answer: such a file waits for its share.
        namespace shares = corvane::image::shares;
        for (FileLook::Found& one : found)
            if (one.kind == FileLook::File &&
                shares::silent(shares::of_path(one.path.toStdString())))
                one.kind = FileLook::NotAnswering;
        report(found);
    });
}

// The flag is cleared first, so even a look that found nothing new lets the next tick start
// another.
void FileStates::onLooked(const std::vector<FileLook::Found>& found) {
    looking_ = false;
    // A file told of meanwhile keeps what it was told.
    const QStringList waited = watched();
    // The list is computed afresh: a path told Ready while the look ran is no longer in watched(),
    // so a late Missing for it is dropped here and cannot overwrite the newer state.
    const QSet<QString> still(waited.cbegin(), waited.cend());
    std::vector<FileLook::Found> news;
    for (const FileLook::Found& one : found)
        if (still.contains(one.path)) news.push_back(one);
    tell(news);
}

}  // namespace ViewModel
