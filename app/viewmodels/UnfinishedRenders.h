// The partial files of the renders under way (the hidden files a render
// writes before its video is whole), recorded in the application's data
// folder while they may exist, so that one left by a process that ended
// before its render could remove it is removed at a later start.
//
// The record, "unfinished-videos", holds a line per render: the machine
// that rendered, a tab, the id of its process, a tab, the partial file's
// path. A path that holds a line break is written percent-encoded ("%",
// control characters and its leading "/"), so it starts with "%2F"; any
// other path is written as it is. A read takes the first 4,096 lines of
// at most 1 MiB; a rewrite copies the lines after them through unchanged,
// and a line it cannot read stays as it was. The record lives in the user's home, which machines may share: a
// recorded file is removed only while its name has the form of a partial
// file, it is a regular file and the process that rendered it, on this very
// machine, is gone: never a file of the user's, one a running render writes,
// nor one of a render on another machine, which no look from here can tell
// ended (its lines are left for that machine's own start).
//
// Lines of earlier builds name no machine (the id, a tab, the path). Such a
// file is removed as this machine's only once its process is gone here and
// the file has not changed for a day: a render writes its file as it goes,
// so one still under way elsewhere has changed within that time; until
// then the file and its line stay.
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

// This machine as the record names it: its machine id (/etc/machine-id, or
// D-Bus's copy), which stays the same when the machine is renamed or its
// address changes, else "host:" and its host name. Never empty, and free of
// tabs and line breaks.
QString machine();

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
