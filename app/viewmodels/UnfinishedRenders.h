// The partial files of the renders under way (the hidden files a render
// writes before its video is whole), recorded in the application's data
// folder while they may exist, so that one left by a process that ended
// before its render could remove it is removed at a later start.
//
// The record, "unfinished-videos", holds a line per render: the id of the
// process that rendered, a tab, the partial file's path. A recorded file is
// removed only while its name has the form of a partial file, it is a
// regular file and the process that rendered it is gone: never a file of
// the user's, nor one a running render writes.
//
// Any thread; the record changes under a lock of the process. A record that
// cannot be written costs only the later clean-up.
#pragma once

#include <QString>
#include <QStringList>

namespace ViewModel {
namespace UnfinishedRenders {

// The record's path; empty when there is no data folder.
QString recordPath();

// Before the render that writes `partial` starts.
void add(const QString& partial);
// Once that render has ended and removed or renamed its file.
void remove(const QString& partial);

// Removes the recorded files whose process has ended, and their lines; the
// lines of running processes' renders stay. Entries of this process that it
// did not add are a former process's, which had the same id. The files
// removed. Waits on the files' disks: never on the GUI thread.
QStringList removeLeftovers();
// As removeLeftovers, on a thread of its own, which nothing waits for.
void removeLeftoversLater();

}  // namespace UnfinishedRenders
}  // namespace ViewModel
