// Looks at files without letting a file system that stopped answering (a
// network share whose server went away) hold the caller.
//
// The looking runs on a thread of its own, which nothing waits for once it
// stops answering: the caller waits while answers keep coming, and no longer
// than `answerMs` for any one of them before the share itself is asked. Every
// name of a path is asked on its own, its links followed, so that a share is
// the one the file really lives on, known as the engine's reads know it
// (corvane::image::shares: a bind mount of it is the same one). A call that
// waits past the bound is given up on the share's own evidence only: when
// neither a look at the share nor another read of it answers within the
// bound, the share is silent, and that path, every later path of the share
// and every path of it that later looks are given are NotAnswering without
// being asked; a share that answers meanwhile is slow, and the call waits on,
// for its path alone up to a few times the bound. A folder walk counts each
// answer as it comes.
//
// Any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ViewModel {
namespace FileLook {

enum Kind {
    NotThere,
    // A regular file that can be read.
    File,
    Folder,
    // Something else: a file that cannot be read, a device, a pipe.
    Other,
    NotAnswering,
    // Not answered within the caller's time; told to `later`.
    Later
};

struct Found {
    QString path;
    Kind kind;
};

// How long one answer may take before its file system counts as stuck:
// long, since a slow share answers its requests one after another, and the
// reads of photos being opened may stand in line before a look's.
constexpr int kAnswerMs = 10000;

// The kind of each of `paths`, in their order. With `walk`, a folder gives
// instead the files of its tree, each by its canonical path, in the order the
// file system lists them (hidden and unreadable entries are left out, links
// followed, each folder walked once); a folder that stops answering part-way
// is NotAnswering as a whole.
// The paths of a look that were not answered within its time, and what they
// gave, as look() would give it; on a thread of its own.
using LaterAnswers = std::function<void(const QStringList& paths, const std::vector<Found>& found)>;

// As above, waiting no longer than `totalMs` in all (none: no bound): the
// paths not answered by then are Later, and are looked at on, off the
// caller's thread, and given to `later` a few at a time as they answer.
std::vector<Found> look(const QStringList& paths, bool walk, int answerMs = kAnswerMs,
                        int totalMs = -1, const LaterAnswers& later = LaterAnswers());

}  // namespace FileLook
}  // namespace ViewModel
