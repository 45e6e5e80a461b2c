// Drives a modal dialog from the event loop: retries a step until it holds.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace corvane_test {

// Retries `attempt` every 10 ms from the running event loop (also inside a
// nested one) until it returns true. After limitMs it records a failure and
// closes whatever modal widget or window is up, so the blocked call returns.
inline void whenReady(std::function<bool()> attempt, int limitMs) {
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, attempt, limitMs] {
        if (attempt()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (clock->elapsed() < limitMs) return;
        ADD_FAILURE() << "the awaited dialog did not come up";
        timer->stop();
        timer->deleteLater();
        if (QWidget* widget = QApplication::activeModalWidget()) widget->close();
        if (QWindow* window = QGuiApplication::modalWindow()) window->hide();
    });
    timer->start();
}

}  // namespace corvane_test
