// Helpers for the update dialogs in tests: widgets of a form by object name,
// the message box answered from a timer while it runs modally, and the
// top-level windows on screen.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace softwareupdate_test {

template <class T = QWidget>
T* part(const QWidget* form, const char* name) {
    T* found = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline QString labelText(const QWidget* form, const char* name) {
    const QLabel* label = part<QLabel>(form, name);
    return label ? label->text() : QString();
}

// Visible top-level widgets of type T.
template <class T>
QList<T*> shownWindows() {
    QList<T*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget))
            if (window->isVisible()) shown << window;
    return shown;
}

// Answers every message box that runs modally while it lives: records what
// the box said, then presses the button with `press` as its text, or
// Escape when `press` is empty.
class BoxAnswer : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QString informativeText;
        QStringList buttons;
    };

    explicit BoxAnswer(const QString& press = QString()) : press_(press) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == answered_) return;
            answered_ = box;
            Seen box_seen{box->windowTitle(), box->text(), box->informativeText(), {}};
            for (QAbstractButton* button : box->buttons()) box_seen.buttons << button->text();
            seen << box_seen;
            // Answered from the box's own loop, after this timer's turn.
            QTimer::singleShot(0, box, [this, box] { answer(box); });
        });
        timer_.start(5);
    }

    QList<Seen> seen;

private:
    void answer(QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (!press_.isEmpty() && button->text() == press_) {
                button->click();
                return;
            }
        }
        QTest::keyClick(box, Qt::Key_Escape);
    }

    QString press_;
    QPointer<QMessageBox> answered_;
    QTimer timer_;
};

}  // namespace softwareupdate_test
