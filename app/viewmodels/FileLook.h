// Looks at files for the GUI thread without letting a file system that
// stopped answering (a network share whose server went away) hold it.
//
// The looking runs on a thread of its own, which nothing waits for once it
// stops answering: the caller waits while answers keep coming, and no longer
// than `answerMs` for any one of them. A path whose answer does not come in
// that time is NotAnswering, and so, without being asked, is every later
// path of the same file system, and every path of it that later looks are
// given while that look still waits: one thread at most waits on each file
// system.
//
// Any thread; meant for the GUI thread.
#pragma once

#include <QString>
#include <QStringList>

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
    NotAnswering
};

struct Found {
    QString path;
    Kind kind;
};

// How long one answer may take before its file system counts as stuck.
constexpr int kAnswerMs = 1000;

// The kind of each of `paths`, in their order. With `walk`, a folder gives
// instead the files of its tree, each by its canonical path, in the order the
// file system lists them (hidden and unreadable entries are left out, links
// followed, each folder walked once); a folder that stops answering part-way
// is NotAnswering as a whole.
std::vector<Found> look(const QStringList& paths, bool walk, int answerMs = kAnswerMs);

}  // namespace FileLook
}  // namespace ViewModel
