#include "softwareupdate/Folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace SoftwareUpdate {

bool isApplicationDirectoryReadOnly() {
    const QString folder = QCoreApplication::applicationDirPath();
    QFile check(folder + QStringLiteral("/check.write"));
    if (!check.open(QIODevice::WriteOnly)) return true;
    check.close();
    check.remove();
    return !isFolderSwappable(folder);
}

bool isFolderSwappable(const QString& folder) {
    const QFileInfo info(folder);
    // Missing folders on the way are made along with the new copy.
    QFileInfo existing(info.absolutePath());
    while (!existing.exists() && !existing.isRoot()) existing.setFile(existing.absolutePath());
    const QByteArray parent = QFile::encodeName(existing.absoluteFilePath());
    if (::access(parent.constData(), W_OK | X_OK) != 0) return false;
    struct stat parentStatus {};
    if (::stat(parent.constData(), &parentStatus) != 0) return false;
    if (!(parentStatus.st_mode & S_ISVTX)) return true;
    // In a sticky folder only the owner of an entry (or of the folder) may
    // rename it.
    struct stat status {};
    const uid_t self = ::geteuid();
    return self == 0 || parentStatus.st_uid == self ||
           ::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &status) != 0 ||
           status.st_uid == self;
}

}  // namespace SoftwareUpdate
