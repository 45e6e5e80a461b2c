// The update on offer: what the appcast reader chose, carried to the update
// manager, its controller and the update dialog. A copyable value; travels
// through queued signals as the meta-type "SoftwareUpdate::Patch".
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

namespace SoftwareUpdate {

class Patch {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QStringList descriptions MEMBER descriptions CONSTANT)
    Q_PROPERTY(QDateTime date MEMBER date CONSTANT)
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(bool manual MEMBER manual CONSTANT)
    Q_PROPERTY(QString manualUrl MEMBER manualUrl CONSTANT)
    Q_PROPERTY(QString autoUrl MEMBER autoUrl CONSTANT)
    Q_PROPERTY(QString compression MEMBER compression CONSTANT)
    Q_PROPERTY(QString hash MEMBER hash CONSTANT)
    Q_PROPERTY(QString minimumSystemVersion MEMBER minimumSystemVersion CONSTANT)

public:
    // The chosen item's "title".
    QString title;
    // The "description" of the chosen item and of every later qualifying one.
    QStringList descriptions;
    // The chosen item's "pubDate" (RFC 2822); invalid when missing or malformed.
    QDateTime date;
    QString version;
    // Only the download page (manualUrl) leads to this update.
    bool manual = false;
    QString manualUrl;
    // The package of the automatic route, its format ("lzma" for 7z, or
    // "zip") and the MD5 text the feed gives for it.
    QString autoUrl;
    QString compression;
    QString hash;
    // Shown to the user; never compared with the running system.
    QString minimumSystemVersion;

    // Registers the meta-type; safe to call more than once.
    static void registerMetaType();
};

}  // namespace SoftwareUpdate

Q_DECLARE_METATYPE(SoftwareUpdate::Patch)
