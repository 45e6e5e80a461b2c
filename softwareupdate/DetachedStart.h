// Starting a program that outlives this process: the install command of the
// update manager and the restart of the installer mode.
#pragma once

#include <QString>
#include <QStringList>

namespace SoftwareUpdate {

// Starts `program` (looked up in PATH) with `arguments` as they are (no
// shell reads them), in a session of its own, with its standard streams on
// /dev/null. Spawned rather than forked: other threads may still run here,
// and a forked child that allocates before exec can hang on their locks.
// False when it could not be started. Any thread.
bool startDetached(const QString& program, const QStringList& arguments);

}  // namespace SoftwareUpdate
