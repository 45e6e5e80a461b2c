/*
 * Builds a notification from a moved record and turns button presses and close requests into
 * signals. Ownership of the two actions passes from the record to the notification, and whichever
 * holds them last deletes them. Nothing here removes a notification: close, remove, forceClose and
 * a closing action only emit aboutToClose with a reason string, and the receivers act on it.
 */
#include "notification/Notification.h"

#include "base/Action.h"

#include <utility>

namespace Notification {

const QString irrelevantStatus = QStringLiteral("irrelevant");

Action::Action(const QString& title, Base::Action* action, CloseCondition closeCondition)
    : title_(title), action_(action), closeCondition_(std::move(closeCondition)) {}

Action::~Action() {
    delete action_;
}

// Starts at the current time in seconds; a caller with an older time overwrites the field before
// handing the record over.
NotificationData::NotificationData() : timestamp(QDateTime::currentSecsSinceEpoch()) {}

NotificationData::~NotificationData() {
    delete firstAction;
    delete secondAction;
}

// Emptying the source's action pointers leaves a single owner, since both destructors run and each
// deletes what it still points to.
NotificationData::NotificationData(NotificationData&& other) noexcept
    : type(other.type),
      title(std::move(other.title)),
      description(std::move(other.description)),
      pin(other.pin),
      status(std::move(other.status)),
      id(std::move(other.id)),
      timestamp(other.timestamp),
      firstAction(std::exchange(other.firstAction, nullptr)),
      secondAction(std::exchange(other.secondAction, nullptr)) {}

NotificationData& NotificationData::operator=(NotificationData&& other) noexcept {
    // Without this check a self-move would delete the actions and then keep pointers to them.
    if (this != &other) {
        delete firstAction;
        delete secondAction;
        type = other.type;
        title = std::move(other.title);
        description = std::move(other.description);
        pin = other.pin;
        status = std::move(other.status);
        id = std::move(other.id);
        timestamp = other.timestamp;
        firstAction = std::exchange(other.firstAction, nullptr);
        secondAction = std::exchange(other.secondAction, nullptr);
    }
    return *this;
}

// The record arrives by value and dies when construction ends, so its action pointers are nulled
// here; otherwise its destructor would delete the actions just taken over.
Notification::Notification(NotificationData data, QObject* parent)
    : QObject(parent),
      type_(data.type),
      title_(std::move(data.title)),
      description_(std::move(data.description)),
      pin_(data.pin),
      status_(std::move(data.status)),
      id_(std::move(data.id)),
      timestamp_(data.timestamp),
      firstAction_(std::exchange(data.firstAction, nullptr)),
      secondAction_(std::exchange(data.secondAction, nullptr)) {
    for (Action* action : {firstAction_, secondAction_})
        if (action)
            connect(action, &Action::actionTriggered, this, &Notification::actionHasTriggered);
}

Notification::~Notification() {
    for (Action* action : {firstAction_, secondAction_}) {
        // Cuts the connection first, so nothing the action emits while being deleted reaches a
        // half-destroyed notification.
        if (action) disconnect(action, nullptr, this, nullptr);
        delete action;
    }
}

void Notification::setId(const QString& id) {
    if (id_ != id) id_ = id;
}

void Notification::setStatus(const QString& status) {
    if (status_ != status) status_ = status;
}

void Notification::setTimestamp(quint32 secondsSinceEpoch) {
    if (timestamp_ != secondsSinceEpoch) timestamp_ = secondsSinceEpoch;
}

Gui::SystemNotification Notification::systemNotification() const {
    if (systemNotification_) return *systemNotification_;
    Gui::SystemNotification notification;
    notification.title = title_;
    notification.description = description_;
    return notification;
}

void Notification::setSystemNotification(const Gui::SystemNotification& notification) {
    systemNotification_ = notification;
}

void Notification::close() {
    emit aboutToClose(QStringLiteral("CloseClicked"));
}

void Notification::remove() {
    emit aboutToClose(QStringLiteral("RemoveClicked"));
}

void Notification::forceClose() {
    emit aboutToClose(QStringLiteral("ForceClosed"));
}

void Notification::actionHasTriggered() {
    // sender() is set only while a signal is being delivered; a plain call gets null and does
    // nothing.
    auto* action = qobject_cast<Action*>(sender());
    if (!action) return;
    emit actionTriggered(action == firstAction_ ? 1 : 0);
    // The condition is evaluated after directly connected listeners have handled actionTriggered,
    // so it sees their effects. An action without a condition leaves the notification open.
    if (action->closes()) emit aboutToClose(QStringLiteral("ActionTriggered"));
}

}  // namespace Notification
