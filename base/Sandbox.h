// Access to resources (file and folder paths) through stored bookmarks, one
// per path under "Sandbox/resources". Every path is accessible on this
// platform; the bookmarks are read once. GUI thread; no locks.
#pragma once

#include "base/MetaTypes.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

namespace Base {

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
