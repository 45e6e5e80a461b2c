// Keeps one shown view in step with its root item: the title and full-screen
// state follow the root's properties, the window follows the root's size,
// the root's "dialogCloseRequested()" closes the window, and the window's
// show, hide, close and state changes reach the root. Made as a child of its
// view, so it lives exactly as long as the view. GUI thread.
#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickView;
class QWindow;

namespace Mvvm {
namespace Qml {

class DialogCallbacks : public QObject {
    Q_OBJECT

public:
    // Connects to the view's root object; with no root it only filters the
    // view's events.
    explicit DialogCallbacks(QQuickView* view);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void onTitleChanged();
    void onViewFullScreenChanged();
    void onWidthChanged();
    void onHeightChanged();
    void onDockIconClicked();

private:
    QObject* root() const;
    void followRootSize(bool width);
    bool closeAllowed() const;

    // Held as a plain window: the view's own types are gone once its
    // destructor has begun, while the window still sends events.
    QPointer<QWindow> view_;
    QPointer<QQuickItem> root_;
};

// Lifts a window's size limits, back to the platform's own.
void liftSizeLimits(QWindow* window);
// Lifts them, then fixes the window at its current size.
void fixWindowSize(QWindow* window);

}  // namespace Qml
}  // namespace Mvvm
