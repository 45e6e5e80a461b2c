// Whether the application's folder can be replaced by an update: asked by
// the update manager before it offers or unpacks one, and by the installer
// before it copies. Any thread.
#pragma once

#include <QString>

namespace SoftwareUpdate {

// True when the running executable's folder cannot be updated in place: a
// file cannot be made in it (a "check.write" made and removed again to find
// out), or it cannot be swapped for a new copy (see isFolderSwappable).
bool isApplicationDirectoryReadOnly();

// True when a new copy of `folder` can be built beside it and swapped in by
// renames: its parent is writable for this process and, when the parent is
// sticky, this process owns the folder or the parent.
bool isFolderSwappable(const QString& folder);

}  // namespace SoftwareUpdate
