// The registry of application folders: per user, the folder each version of
// an application was started from, kept in a settings store that every
// application of the organisation shares ("ApplicationDirectories").
// GUI thread; each call opens the store anew.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace Feedback {

// (version, directory)
typedef QPair<QString, QString> VersionDirectory;

// Records the running application's folder under its name and version.
void registerApplicationDirectory();
// The recorded entries of an application (name compared with case), in the
// store's order.
QList<VersionDirectory> applicationDirectories(const QString& applicationName);
// The entry of the highest version (by numbers) whose folder still exists.
std::optional<VersionDirectory> latestApplicationDirectory(const QString& applicationName);

}  // namespace Feedback
