/*
 * Both functions work from the frame rectangle, because QWidget::move places the frame's top left
 * corner, not that of the contents. centerOnScreen computes this corner directly, while
 * centerOnActiveWindow asks targetFrame for a rectangle and shifts the widget by the distance
 * between the two centres. A null widget is ignored by both.
 */
#include "gui/WindowCentering.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace Gui {

namespace {

// Midpoint of two ints without overflow, rounded toward negative infinity
// like QRect::center.
int midpoint(int low, int high) {
    return static_cast<int>((static_cast<qint64>(low) + static_cast<qint64>(high)) >> 1);
}

std::optional<QRect> targetFrame() {
    if (QWidget* active = QApplication::activeWindow()) return active->frameGeometry();
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->type() != Qt::Popup) return focus->frameGeometry();
    if (QWindow* modal = QGuiApplication::modalWindow()) return modal->frameGeometry();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget)) return widget->frameGeometry();
    }
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) return window->frameGeometry();
    }
    return std::nullopt;
}

}  // namespace

void centerOnScreen(QWidget* widget, bool force) {
    if (!widget) return;
    const QRect frame = widget->frameGeometry();
    if (!force) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            // One screen has to hold the whole frame; a widget straddling two screens is moved.
            if (screen->geometry().contains(frame)) return;
        }
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize size = screen->size();
    // A 400 x 300 frame on a 1920 x 1080 screen goes to (760, 390); one much larger than the
    // screen gets negative coordinates.
    widget->move((size.width() - frame.width()) / 2, (size.height() - frame.height()) / 2);
}

bool centerOnActiveWindow(QWidget* widget, bool useSizeHint) {
    if (!widget) return false;
    const std::optional<QRect> target = targetFrame();
    if (!target) return false;
    const QRect frame = widget->frameGeometry();
    const QSize size = useSizeHint ? widget->sizeHint() : frame.size();
    const QPoint reference = frame.topLeft() + QPoint(size.width() / 2, size.height() / 2);
    const QPoint centre(midpoint(target->left(), target->right()),
                        midpoint(target->top(), target->bottom()));
    // The old position cancels out: for a target from 100 to 299 the middle is 199, so a widget
    // 100 wide ends up at 149.
    widget->move(frame.topLeft() + (centre - reference));
    return true;
}

}  // namespace Gui
