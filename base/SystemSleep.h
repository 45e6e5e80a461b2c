// The preference to keep the computer awake ("Settings/preventSleep") and
// resource access through stored bookmarks ("Sandbox/resources"). Neither
// does anything more on this platform. GUI thread; no locks.
#pragma once

#include "base/SafeSingleton.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

namespace Base {

class SystemSleep : public SafeSingleton<SystemSleep> {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY preventingEnabledChanged)

public:
    static bool available();
    // The preference, read from the settings once.
    static bool enabled();
    // On a change: cache, announce on the instance, store.
    static void setEnabled(bool value);
    static void loadPreference();
    static bool isPreventing();
    static bool applyPreference();
    static bool isPreferenceStored();

signals:
    void preventingEnabledChanged();

protected:
    SystemSleep() = default;
};

class Sandbox : public QObject {
    Q_OBJECT

public:
    explicit Sandbox(QObject* parent = nullptr);

    // Every path is accessible here; the first call reads the stored
    // bookmarks once.
    Q_INVOKABLE static bool startAccessingResource(const QString& resource);
    Q_INVOKABLE static void stopAccessingResource(const QString& resource);
    // The bookmarks read by the first startAccessingResource.
    static QMap<QString, QByteArray> bookmarks();
};

}  // namespace Base
