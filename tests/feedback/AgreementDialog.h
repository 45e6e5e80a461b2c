// Acts on the agreement dialog while Agreement::Manager::show runs it.
#pragma once

#include "../support/WaitBound.h"
#include "agreement/AgreementView.h"

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace corvane_test {

// Runs `act` on the agreement dialog as soon as it is the active modal
// widget; gives up after the tests' hang bound (the dialog was never shown).
class WhenShown : public QObject {
public:
    explicit WhenShown(std::function<void(Agreement::AgreementView&)> act) : act_(std::move(act)) {
        deadline_ = std::chrono::steady_clock::now() + corvane_test::kRequestWaitBound;
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* view =
                    qobject_cast<Agreement::AgreementView*>(QApplication::activeModalWidget())) {
                timer_.stop();
                shown = true;
                act_(*view);
            } else if (std::chrono::steady_clock::now() > deadline_) {
                timer_.stop();
            }
        });
        timer_.start(5);
    }
    bool shown = false;

private:
    std::function<void(Agreement::AgreementView&)> act_;
    std::chrono::steady_clock::time_point deadline_;
    QTimer timer_;
};

}  // namespace corvane_test
