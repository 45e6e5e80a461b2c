#include "base/FileSystem.h"

#include <QCoreApplication>
#include <QDir>

namespace Base {

QString FileSystem::location(QStandardPaths::StandardLocation location, bool isWritable,
                             bool makeDirectory) {
    QString path;
    if (isWritable) {
        path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty())
            path = QDir(path).absoluteFilePath(QCoreApplication::applicationName());
    } else {
        const QStringList paths = QStandardPaths::standardLocations(location);
        if (!paths.isEmpty()) path = paths.first();
    }
    if (makeDirectory && (path.isEmpty() || !QDir().mkpath(path))) return QString();
    return path;
}

QString FileSystem::location(Location location, const QString& subDirectory) {
    if (location != ResourcesLocation) return QString();
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cd(QStringLiteral("Resources"));
    if (!subDirectory.isEmpty()) dir.cd(subDirectory);
    return dir.absolutePath();
}

}  // namespace Base
