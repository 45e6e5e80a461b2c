#include "base/SystemSleep.h"

#include <QMap>
#include <QSettings>

namespace Base {

namespace {

const QString preferenceKey = QStringLiteral("Settings/preventSleep");

struct SleepPreference {
    bool enabled = false;
    bool loaded = false;
};
SleepPreference& sleepPreference() {
    static SleepPreference preference;
    return preference;
}

struct SandboxBookmarks {
    QMap<QString, QByteArray> map;
    bool loaded = false;
};
SandboxBookmarks& sandboxBookmarks() {
    static SandboxBookmarks bookmarks;
    return bookmarks;
}

}  // namespace

bool SystemSleep::available() {
    return false;
}

void SystemSleep::loadPreference() {
    SleepPreference& preference = sleepPreference();
    preference.enabled = QSettings().value(preferenceKey, false).toBool();
    preference.loaded = true;
}

bool SystemSleep::enabled() {
    if (!sleepPreference().loaded) loadPreference();
    return sleepPreference().enabled;
}

void SystemSleep::setEnabled(bool value) {
    SleepPreference& preference = sleepPreference();
    if (!preference.loaded) loadPreference();
    if (value == preference.enabled) return;
    preference.enabled = value;
    if (SystemSleep* object = instance()) emit object->preventingEnabledChanged();
    QSettings().setValue(preferenceKey, value);
}

bool SystemSleep::isPreventing() {
    return available() && enabled();
}

bool SystemSleep::applyPreference() {
    if (!sleepPreference().loaded) loadPreference();
    return false;
}

bool SystemSleep::isPreferenceStored() {
    return QSettings().contains(preferenceKey);
}

Sandbox::Sandbox(QObject* parent) : QObject(parent) {}

bool Sandbox::startAccessingResource(const QString&) {
    SandboxBookmarks& bookmarks = sandboxBookmarks();
    if (!bookmarks.loaded) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("Sandbox/resources"));
        const QStringList keys = settings.childKeys();
        for (const QString& key : keys) {
            const QByteArray decoded = QByteArray::fromBase64(key.toLatin1());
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
