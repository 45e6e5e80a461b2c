// Shared helpers of the window-service tests: QML view files in a scratch
// folder, a driver that acts on a dialog once it is up (the call that shows
// it blocks in its own event loop), and bounded waits.
#pragma once

#include "mvvm/Dialog.h"

#include "GeometryPrinters.h"
#include "support/QtPrinters.h"
#include "support/ScratchFolder.h"
#include "support/WhenReady.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace mvvm_test {

// Bound of every wait: a dialog that never comes up or never goes fails
// the test instead of hanging it.
constexpr int waitMs = 60000;

// Retries `attempt` from the event loop until it holds; see WhenReady.h.
inline void whenReady(std::function<bool()> attempt) {
    corvane_test::whenReady(std::move(attempt), waitMs);
}

// Runs `action` on the active modal widget of type T once it is up.
template <class T>
void whenModalWidget(std::function<void(T*)> action) {
    whenReady([action] {
        T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!widget || !widget->isVisible()) return false;
        action(widget);
        return true;
    });
}

// The shown views of the service: every visible QQuickView.
inline QList<QQuickView*> visibleViews() {
    QList<QQuickView*> views;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* view = qobject_cast<QQuickView*>(window);
        if (view && view->isVisible()) views.append(view);
    }
    return views;
}

// Runs `action` on the first visible view once there is one.
inline void whenView(std::function<void(QQuickView*)> action) {
    whenReady([action] {
        const QList<QQuickView*> views = visibleViews();
        if (views.isEmpty()) return false;
        action(views.first());
        return true;
    });
}

// True once `condition` holds, processing events (deferred deletions too)
// while waiting; false after waitMs.
inline bool waitFor(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(waitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// QML view files written for one test.
class ViewFiles {
public:
    ViewFiles() : folder_("mvvm-views") {}

    // A file URL of `name` holding `qml` (the imports are added here).
    QString write(const QString& name, const QString& qml) const {
        const QString path = QString::fromStdString(folder_.file(name.toStdString()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("import QtQuick 2.15\n");
        file.write(qml.toUtf8());
        return QUrl::fromLocalFile(path).toString();
    }
    QString path(const QString& name) const {
        return QString::fromStdString(folder_.file(name.toStdString()));
    }

private:
    corvane_test::ScratchFolder folder_;
};

// Every test starts from empty settings and no remembered rectangle, and
// ends with no window left.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        Mvvm::Qml::Dialog::setMainWindowRect(QRect());
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    void TearDown() override {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (qobject_cast<QQuickView*>(window)) delete window;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ViewFiles views;
};

}  // namespace mvvm_test
