/*
 * Keeps one settings entry per application version, holding the folder that version last
 * registered, and finds the newest one still on disk. registerApplicationDirectory writes the
 * entry, applicationDirectories reads back one application's entries, and
 * latestApplicationDirectory filters and compares those. The Qt application's organization, name
 * and version must be set before registering, since they form the store and the key.
 */
#include "feedback/ApplicationDirectories.h"

#include "base/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace Feedback {

namespace {

const QString kDirectory = QStringLiteral("Directory");
const QString kStoreName = QStringLiteral("ApplicationDirectories");

}  // namespace

void registerApplicationDirectory() {
    QSettings settings(QCoreApplication::organizationName(), kStoreName);
    // Version 1.2.0 of App goes to "App/1.2.0/Directory"; registering the same version from
    // another folder overwrites it.
    settings.setValue(QStringLiteral("%1/%2/%3")
                          .arg(QCoreApplication::applicationName(),
                               QCoreApplication::applicationVersion(), kDirectory),
                      QCoreApplication::applicationDirPath());
}

QList<VersionDirectory> applicationDirectories(const QString& applicationName) {
    QSettings settings(QCoreApplication::organizationName(), kStoreName);
    QList<VersionDirectory> entries;
    if (!settings.childGroups().contains(applicationName, Qt::CaseSensitive)) return entries;
    settings.beginGroup(applicationName);
    for (const QString& version : settings.childGroups()) {
        entries.append(
            {version, settings.value(QStringLiteral("%1/%2").arg(version, kDirectory), QString())
                          .toString()});
    }
    return entries;
}

std::optional<VersionDirectory> latestApplicationDirectory(const QString& applicationName) {
    std::optional<VersionDirectory> latest;
    for (const VersionDirectory& entry : applicationDirectories(applicationName)) {
        if (entry.second.isEmpty() || !QDir(entry.second).exists()) continue;
        // isLess is strict, so of two versions that compare equal the first listed stays.
        if (!latest || Base::Version::isLess(latest->first, entry.first)) latest = entry;
    }
    return latest;
}

}  // namespace Feedback
