/*
 * Gives QML the pixel ratio of the screen a window is on, and a keyed store for values. Screen
 * follows two levels of change: a new window or a window moving leads to resetScreen, which hooks
 * the current screen, and that screen's geometry signals lead to updateProperties.
 */
#include "base/QmlTypes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace Base {
namespace Qml {

Screen::Screen(QObject* parent) : QObject(parent) {}

QWindow* Screen::window() const {
    return window_.data();
}

void Screen::setWindow(QWindow* window) {
    if (window == window_.data()) return;
    // Otherwise the earlier window would still trigger resetScreen when it moves.
    if (window_) disconnect(window_.data(), &QWindow::screenChanged, this, &Screen::resetScreen);
    window_ = window;
    if (window) connect(window, &QWindow::screenChanged, this, &Screen::resetScreen);
    emit windowChanged();
    resetScreen();
}

double Screen::devicePixelRatio() const {
    // Without a screen the application's ratio serves, and without a QGuiApplication 1.0.
    if (screen_) return screen_->devicePixelRatio();
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return application->devicePixelRatio();
    return 1.0;
}

void Screen::resetScreen() {
    // The old screen is let go first; otherwise each reset on the same screen would add
    // connections and repeat the announcement.
    if (screen_) {
        disconnect(screen_.data(), &QScreen::geometryChanged, this, &Screen::updateProperties);
        disconnect(screen_.data(), &QScreen::virtualGeometryChanged, this,
                   &Screen::updateProperties);
    }
    screen_.clear();
    if (window_) {
        screen_ = window_->screen();
        if (screen_) {
            connect(screen_.data(), &QScreen::geometryChanged, this, &Screen::updateProperties);
            connect(screen_.data(), &QScreen::virtualGeometryChanged, this,
                    &Screen::updateProperties);
        }
    }
    updateProperties();
}

void Screen::updateProperties() {
    emit devicePixelRatioChanged();
}

SignalReturnValue::SignalReturnValue(QObject* parent)
    : QObject(parent), values_(QSharedPointer<QVariantMap>::create()) {}

void SignalReturnValue::set(const QString& key, const QVariant& value) {
    values_->insert(key, value);
}

QVariant SignalReturnValue::get(const QString& key) const {
    // An unknown key gives an invalid QVariant.
    return values_->value(key);
}

void SignalReturnValue::reset() {
    values_->clear();
}

}  // namespace Qml
}  // namespace Base
