// Two small creatable types of the base QML module. GUI thread only.
//
// Screen follows the screen a window is shown on and announces every change
// of the window, of its screen and of that screen's geometry through
// devicePixelRatioChanged. SignalReturnValue is a map of named values that a
// signal's handlers fill for the emitter to read after the emission.
#pragma once

#include "base/MetaTypes.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QScreen;
class QWindow;

namespace Base {
namespace Qml {

class Screen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio NOTIFY devicePixelRatioChanged)

public:
    explicit Screen(QObject* parent = nullptr);

    // Null when none is followed or the window was destroyed.
    QWindow* window() const;
    // Follows `window` (may be null); nothing happens when it is the one
    // followed now.
    void setWindow(QWindow* window);
    // The tracked screen's ratio while it exists, else the application's,
    // else 1.0.
    double devicePixelRatio() const;

signals:
    void windowChanged();
    void devicePixelRatioChanged();

protected slots:
    void resetScreen();
    void updateProperties();

private:
    QPointer<QWindow> window_;
    QPointer<QScreen> screen_;
};

class SignalReturnValue : public QObject {
    Q_OBJECT

public:
    explicit SignalReturnValue(QObject* parent = nullptr);

    // Keys are compared exactly; a stored key's value is replaced.
    Q_INVOKABLE void set(const QString& key, const QVariant& value);
    // Invalid (undefined in QML) for a key that is not stored.
    Q_INVOKABLE QVariant get(const QString& key) const;
    Q_INVOKABLE void reset();

private:
    QSharedPointer<QVariantMap> values_;
};

}  // namespace Qml
}  // namespace Base
