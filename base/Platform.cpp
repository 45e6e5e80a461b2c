/*
 * Tells the distribution from marker files under a given root and builds the name texts from it,
 * while the system and architecture tests return constants. The Platform methods pass an empty
 * root to the PlatformMarkers functions, and the marker tests ask Platform for Linux before they
 * touch the disk. The texts build on one another: platform takes its name from os, which takes it
 * from the marker tests.
 */
#include "base/Platform.h"

#include "base/PlatformMarkers.h"

#include <QFileInfo>
#include <QOperatingSystemVersion>

namespace Base {

namespace PlatformMarkers {

namespace {
bool exists(const QString& root, const char* path) {
    // The path brings its own leading slash, so root "/mnt/a" gives "/mnt/a/etc/lsb-release".
    return QFileInfo::exists(root + QLatin1String(path));
}
}  // namespace

bool isUbuntu(const QString& root) {
    return Platform::isLinux() && exists(root, "/etc/lsb-release");
}

bool isDebian(const QString& root) {
    return Platform::isLinux() &&
           (exists(root, "/etc/debian_release") || exists(root, "/etc/debian_version"));
}

bool isFedora(const QString& root) {
    return Platform::isLinux() && exists(root, "/etc/fedora-release");
}

QString os(const QString& root) {
    if (Platform::isWindows()) return QStringLiteral("windows");
    if (Platform::isMac()) return QStringLiteral("mac");
    // Ubuntu is asked before Debian because it also ships /etc/debian_version and would otherwise
    // be reported as debian.
    if (isUbuntu(root)) return QStringLiteral("ubuntu");
    if (isDebian(root)) return QStringLiteral("debian");
    if (isFedora(root)) return QStringLiteral("fedora");
    if (Platform::isAndroid()) return QStringLiteral("android");
    return QStringLiteral("unknown");
}

QString platform(const QString& root) {
    switch (Platform::architecture()) {
        case Platform::X86:
            return os(root) + QStringLiteral("-32");
        case Platform::X64:
            return os(root) + QStringLiteral("-64");
        case Platform::Armv7:
            return os(root) + QStringLiteral("-armv7");
        case Platform::Armv8:
            return os(root) + QStringLiteral("-armv8");
        default:
            return os(root) + QStringLiteral("-unknown");
    }
}

}  // namespace PlatformMarkers

bool Platform::isWindows() {
    return false;
}
bool Platform::isMac() {
    return false;
}
bool Platform::isLinux() {
    return true;
}
bool Platform::isUbuntu() {
    return PlatformMarkers::isUbuntu(QString());
}
bool Platform::isDebian() {
    return PlatformMarkers::isDebian(QString());
}
bool Platform::isFedora() {
    return PlatformMarkers::isFedora(QString());
}
bool Platform::isAndroid() {
    return false;
}
Platform::WindowsVersion Platform::windowsVersion() {
    return UnknownWindowsVersion;
}
Platform::MacVersion Platform::macVersion() {
    return UnknownMacVersion;
}
Platform::Architecture Platform::architecture() {
    return X64;
}
QString Platform::os() {
    return PlatformMarkers::os(QString());
}
QString Platform::platform() {
    return PlatformMarkers::platform(QString());
}
QString Platform::version() {
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    // One arg call with three texts fills the places in a single pass. Qt gives -1 for a part it
    // does not know, and that enters the text unchanged.
    return QStringLiteral("%1.%2.%3")
        .arg(QString::number(current.majorVersion()), QString::number(current.minorVersion()),
             QString::number(current.microVersion()));
}

}  // namespace Base
