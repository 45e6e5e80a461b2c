/*
 * Keeps one process-wide map from resource path to stored bookmark, filled from QSettings by the
 * first access request and copied out by bookmarks(), which loads nothing itself and so gives an
 * empty map before that request.
 */
#include "base/Sandbox.h"

#include <QSettings>

namespace Base {

namespace {

struct SandboxBookmarks {
    QMap<QString, QByteArray> map;
    bool loaded = false;
};
SandboxBookmarks& sandboxBookmarks() {
    static SandboxBookmarks bookmarks;
    return bookmarks;
}

}  // namespace

Sandbox::Sandbox(QObject* parent) : QObject(parent) {}

bool Sandbox::startAccessingResource(const QString&) {
    SandboxBookmarks& bookmarks = sandboxBookmarks();
    if (!bookmarks.loaded) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("Sandbox/resources"));
        const QStringList keys = settings.childKeys();
        for (const QString& key : keys) {
            const QByteArray decoded = QByteArray::fromBase64(key.toLatin1());
            // The key is the path in Base64, and anything from the first zero byte on is dropped:
            // "L3RtcA==" gives "/tmp".
            const QString path =
                QString::fromUtf8(decoded.constData(),
                                  static_cast<int>(qstrnlen(decoded.constData(), decoded.size())));
            bookmarks.map[path] = settings.value(key).toByteArray();
        }
        settings.endGroup();
        bookmarks.loaded = true;
    }
    return true;
}

void Sandbox::stopAccessingResource(const QString&) {}

QMap<QString, QByteArray> Sandbox::bookmarks() {
    return sandboxBookmarks().map;
}

}  // namespace Base
