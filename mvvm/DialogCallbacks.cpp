/*
 * Ties a QML root item and its window together by name: properties, signals and methods such as
 * "dialogTitle" or "dialogClosed()" are looked up through Qt's meta-object, so a root that lacks
 * one goes without that feature. Root to window runs through the slots the constructor connects,
 * which read the property again and apply it to the view. Window to root runs through
 * eventFilter(), which calls the root's methods and asks closeAllowed() before a close goes on.
 * Both ways get the item from root(), which is null once the view or the item is gone.
 */
#include "mvvm/DialogCallbacks.h"

#include "mvvm/Dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickView>
#include <QWindowStateChangeEvent>

#include <limits>

namespace Mvvm {
namespace Qml {

namespace {

// Calls a method without arguments that the root declares; nothing else.
void invokeIfDeclared(QObject* root, const char* signature) {
    if (!root) return;
    const int index = root->metaObject()->indexOfMethod(signature);
    if (index < 0) return;
    // A direct call when the root lives in the calling thread, a queued one otherwise.
    root->metaObject()->method(index).invoke(root, Qt::AutoConnection);
}

// The property's notify signal as a method to connect, invalid when the
// object lacks the property or it has none.
QMetaMethod notifySignal(const QObject* object, const char* name) {
    const int index = object->metaObject()->indexOfProperty(name);
    if (index < 0) return QMetaMethod();
    return object->metaObject()->property(index).notifySignal();
}

// An undeclared property reads as an invalid QVariant and does not count as false, so a root
// without "dialogResizable" is resizable.
bool isFalse(const QVariant& value) {
    return value.isValid() && !value.toBool();
}

}  // namespace

void liftSizeLimits(QWindow* window) {
    window->setMinimumSize(QSize(-1, -1));
    window->setMaximumSize(QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
}

void fixWindowSize(QWindow* window) {
    // The old limits go first, or a new minimum could land above the old maximum.
    liftSizeLimits(window);
    window->setMinimumSize(window->size());
    window->setMaximumSize(window->size());
}

DialogCallbacks::DialogCallbacks(QQuickView* view)
    : QObject(view), view_(view), root_(view->rootObject()) {
    QObject* root = this->root();
    if (root) {
        // The slots below are found by signature text, so renaming one or taking it out of the
        // slots section must be matched here.
        const QMetaMethod title = notifySignal(root, "dialogTitle");
        if (title.isValid())
            connect(root, title, this,
                    metaObject()->method(metaObject()->indexOfSlot("onTitleChanged()")));
        const QMetaMethod fullScreen = notifySignal(root, "dialogFullScreen");
        if (fullScreen.isValid())
            connect(root, fullScreen, this,
                    metaObject()->method(metaObject()->indexOfSlot("onViewFullScreenChanged()")));
        const int closeRequested = root->metaObject()->indexOfSignal("dialogCloseRequested()");
        if (closeRequested >= 0)
            connect(root, root->metaObject()->method(closeRequested), view,
                    view->metaObject()->method(view->metaObject()->indexOfSlot("close()")));
        if (auto* item = qobject_cast<QQuickItem*>(root)) {
            connect(item, &QQuickItem::widthChanged, this, &DialogCallbacks::onWidthChanged);
            connect(item, &QQuickItem::heightChanged, this, &DialogCallbacks::onHeightChanged);
        }
    }
    view->installEventFilter(this);
}

// Null when either object is gone, which is why the slots may use view_ unchecked after a non-null
// result.
QObject* DialogCallbacks::root() const {
    return view_ ? root_.data() : nullptr;
}

void DialogCallbacks::onTitleChanged() {
    QObject* root = this->root();
    if (!root) return;
    const QVariant title = root->property("dialogTitle");
    if (title.isValid()) view_->setTitle(title.toString());
}

void DialogCallbacks::onViewFullScreenChanged() {
    QObject* root = this->root();
    if (!root) return;
    const QVariant fullScreen = root->property("dialogFullScreen");
    if (!fullScreen.isValid()) return;
    if (fullScreen.toBool())
        view_->showFullScreen();
    else
        view_->showNormal();
}

void DialogCallbacks::onWidthChanged() {
    followRootSize(true);
}

void DialogCallbacks::onHeightChanged() {
    followRootSize(false);
}

void DialogCallbacks::followRootSize(bool width) {
    QObject* root = this->root();
    if (!root) return;
    const QVariant value = root->property(width ? "width" : "height");
    if (!value.isValid()) return;
    const int size = qRound(value.toDouble());
    const bool fixed = isFalse(root->property("dialogResizable"));
    // A window fixed at 400x300 has both limits at that size. When the root's width becomes 500.4,
    // the limits are lifted, the width is set to 500 and the window is fixed again at 500x300.
    if (fixed) liftSizeLimits(view_);
    if (width)
        view_->setWidth(size);
    else
        view_->setHeight(size);
    if (fixed) fixWindowSize(view_);
    view_->requestUpdate();
}

void DialogCallbacks::onDockIconClicked() {
    if (!view_) return;
    const QWindow::Visibility visibility = view_->visibility();
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) view_->show();
    view_->raise();
}

bool DialogCallbacks::closeAllowed() const {
    QObject* root = this->root();
    if (!root) return true;
    // An application that outlives its last window closes without asking the root while one of its
    // windows has the focus; with no focus window the root is still asked.
    if (!QGuiApplication::quitOnLastWindowClosed() && QGuiApplication::focusWindow()) return true;
    return Dialog::dialogCanClose(root);
}

bool DialogCallbacks::eventFilter(QObject* watched, QEvent* event) {
    if (!view_ || watched != view_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Close)) {
                // The Close event this leads to passes through this filter too, so closeAllowed()
                // still decides.
                view_->close();
                event->accept();
                return true;
            }
            break;
        case QEvent::Show:
            invokeIfDeclared(root(), "dialogShowed()");
            break;
        case QEvent::Hide:
            invokeIfDeclared(root(), "dialogClosed()");
            // Deletion is deferred because the view is still handling this event. Only the main
            // window of an application that outlives its last window is kept, so it can be shown
            // again.
            if (!(Dialog::isMainWindow(view_) && !QGuiApplication::quitOnLastWindowClosed()))
                view_->deleteLater();
            break;
        case QEvent::Close: {
            if (!closeAllowed()) {
                // Ignoring the event keeps the window open, and returning true keeps the view from
                // handling it.
                event->ignore();
                return true;
            }
            if (Dialog::isMainWindow(view_)) {
                QObject* root = this->root();
                const bool fixed = root && isFalse(root->property("dialogResizable"));
                // A fixed window hands over an invalid rectangle in place of its geometry;
                // Dialog::saveSettings() writes only valid ones.
                Dialog::setMainWindowRect(fixed ? QRect() : view_->geometry());
            }
            break;
        }
        case QEvent::WindowStateChange: {
            const Qt::WindowStates state = view_->windowStates();
            const Qt::WindowStates previous =
                static_cast<QWindowStateChangeEvent*>(event)->oldState();
            // Restoring is told by the old state: minimized to normal calls "dialogRestored()",
            // while full screen to normal calls none of the three.
            if (state == Qt::WindowMinimized)
                invokeIfDeclared(root(), "dialogMinimized()");
            else if (state == Qt::WindowMaximized)
                invokeIfDeclared(root(), "dialogMaximized()");
            else if (previous & (Qt::WindowMinimized | Qt::WindowMaximized))
                invokeIfDeclared(root(), "dialogRestored()");
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace Qml
}  // namespace Mvvm
