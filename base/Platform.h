// What the application knows of the operating system: fixed answers for the
// x86-64 Linux build, the distribution from its marker files under /etc, and
// the texts built from them. Stateless; nothing is cached.
#pragma once

#include "base/MetaTypes.h"

#include <QObject>
#include <QString>

namespace Base {

class Platform : public QObject {
    Q_OBJECT

public:
    enum Architecture { UnknownArchitecture = 0, X86 = 1, X64 = 2, Armv7 = 3, Armv8 = 4 };
    Q_ENUM(Architecture)
    enum WindowsVersion {
        UnknownWindowsVersion = 0,
        WindowsXP = 1,
        WindowsVista = 2,
        Windows7 = 3,
        Windows8 = 4,
        Windows10 = 5
    };
    Q_ENUM(WindowsVersion)
    enum MacVersion {
        UnknownMacVersion = 0,
        Mac10_6 = 1,
        Mac10_7 = 2,
        Mac10_8 = 3,
        Mac10_9 = 4,
        Mac10_10 = 5,
        Mac10_11 = 6,
        Mac10_12 = 7,
        Mac10_13 = 8,
        Mac10_14 = 9,
        Mac10_15 = 10
    };
    Q_ENUM(MacVersion)

    Q_INVOKABLE static bool isWindows();
    Q_INVOKABLE static bool isMac();
    Q_INVOKABLE static bool isLinux();
    Q_INVOKABLE static bool isUbuntu();
    Q_INVOKABLE static bool isDebian();
    Q_INVOKABLE static bool isFedora();
    Q_INVOKABLE static bool isAndroid();
    Q_INVOKABLE static WindowsVersion windowsVersion();
    Q_INVOKABLE static MacVersion macVersion();
    Q_INVOKABLE static Architecture architecture();
    // "ubuntu", "debian", "fedora", ... or "unknown".
    Q_INVOKABLE static QString os();
    // os() and the architecture's suffix, e.g. "debian-64".
    Q_INVOKABLE static QString platform();
    // "major.minor.micro" as Qt reports them.
    Q_INVOKABLE static QString version();
};

}  // namespace Base
