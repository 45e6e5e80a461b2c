/*
 * Runs a command only while it is enabled, and lets a scope silence an object's signals.
 */
#include "base/Action.h"

#include <utility>

namespace Base {

Action::Action(QObject* parent) : QObject(parent) {}

Action::Action(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void Action::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit enabledChanged();
}

void Action::trigger() {
    if (!enabled_) return;
    if (handler_) handler_();
    emit triggered();
}

SignalBlocker::SignalBlocker(QObject* object) : object_(object) {
    if (object) wasBlocked_ = object->blockSignals(true);
}

SignalBlocker::~SignalBlocker() {
    // The guarded pointer turns null if the object is deleted first, and nothing is then restored.
    if (object_) object_->blockSignals(wasBlocked_);
}

}  // namespace Base
