// Notifications, their actions and close reasons, and the two list views.
#include "base/Action.h"
#include "base/NotifyList.h"
#include "base/NotifyListModel.h"
#include "notification/Filters.h"
#include "notification/Notification.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSharedPointer>
#include <QSignalSpy>

using Notification::Action;
using Notification::NotificationData;
using NotificationObject = Notification::Notification;

namespace {

// An action whose close condition answers `closes`; `runs` counts its
// function's calls.
Action* makeAction(const QString& title, bool closes, int* runs = nullptr) {
    // The notification action takes over the inner one, so deleting the outer is enough. The
    // counter is captured as a pointer and must outlive the action; null means that calls are not
    // counted.
    return new Action(title, new Base::Action([runs] {
                          if (runs) ++*runs;
                      }),
                      [closes] { return closes; });
}

// As the centre wires its actions: the Base::Action's triggered reaches the
// notification action.
void wire(Action* action) {
    // Without this connection a trigger would still run the function, but the notification would
    // never hear of it and would neither report nor close.
    QObject::connect(action->action(), &Base::Action::triggered, action, &Action::actionTriggered);
}

// Takes the timestamp from the caller, so that sorting does not depend on the clock.
QSharedPointer<NotificationObject> notificationAt(const QString& title, qint64 timestamp,
                                                  const QString& status = QString()) {
    NotificationData data;
    data.title = title;
    data.timestamp = timestamp;
    data.status = status;
    return QSharedPointer<NotificationObject>::create(std::move(data));
}

// Reads through the given model, so the result shows a view's own filtering and order. Each row
// must hold an object, since the pointer is used unchecked.
QStringList titles(const QAbstractItemModel& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0)
                      .data(Base::NotifyListModel::ObjectRole)
                      .value<QObject*>()
                      ->property("title")
                      .toString();
    return result;
}

}  // namespace

TEST(NotificationActions, TriggeringReportsTheIndexAndClosesByItsCondition) {
    struct Case {
        bool first;
        bool closes;
        // The value reported by the signal: 1 for the first action and 0 for the second.
        int index;
    };
    for (const Case& c :
         {Case{true, true, 1}, Case{false, true, 0}, Case{true, false, 1}, Case{false, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "first " << c.first << ", closes " << c.closes);
        // Declared before the notification, so it outlives the actions that count into it.
        int runs = 0;
        NotificationData data;
        // The action not under test always agrees to close and has no counter. In the case {true,
        // false, 1} only "One" refuses, so asking the wrong action's condition would close the
        // notification and fail the test.
        data.firstAction = makeAction("One", c.first ? c.closes : true, c.first ? &runs : nullptr);
        data.secondAction = makeAction("Two", c.first ? true : c.closes, c.first ? nullptr : &runs);
        wire(data.firstAction);
        wire(data.secondAction);
        NotificationObject notification(std::move(data));
        QSignalSpy triggered(&notification, &NotificationObject::actionTriggered);
        QSignalSpy closing(&notification, &NotificationObject::aboutToClose);

        Action* action = c.first ? notification.firstAction() : notification.secondAction();
        action->action()->trigger();

        EXPECT_EQ(runs, 1);
        ASSERT_EQ(triggered.count(), 1);
        EXPECT_EQ(triggered.at(0).at(0).toInt(), c.index);
        // The trigger is reported either way; the condition decides only whether the close
        // follows.
        ASSERT_EQ(closing.count(), c.closes ? 1 : 0);
        if (c.closes) {
            EXPECT_EQ(closing.at(0).at(0).toString(), "ActionTriggered");
        }
    }
}

TEST(NotificationActions, ADisabledActionDoesNothing) {
    NotificationData data;
    data.firstAction = makeAction("One", true);
    wire(data.firstAction);
    NotificationObject notification(std::move(data));
    QSignalSpy triggered(&notification, &NotificationObject::actionTriggered);
    notification.firstAction()->action()->setEnabled(false);
    // The disabled inner action swallows the trigger, so nothing travels along the wired
    // connection.
    notification.firstAction()->action()->trigger();
    EXPECT_EQ(triggered.count(), 0);
}

TEST(NotificationActions, TheRecordAndThenTheNotificationOwnTheActions) {
    QPointer<Action> kept;
    QPointer<Base::Action> keptInner;
    {
        NotificationData data;
        data.firstAction = makeAction("Dropped", true);
        QPointer<Action> dropped = data.firstAction;
        QPointer<Base::Action> droppedInner = data.firstAction->action();
        // Assigning an empty record deletes the actions of the old one, the inner action included.
        data = NotificationData();
        EXPECT_TRUE(dropped.isNull());
        EXPECT_TRUE(droppedInner.isNull());

        data.secondAction = makeAction("Kept", true);
        kept = data.secondAction;
        keptInner = kept->action();
        NotificationObject notification(std::move(data));
        // Reads the moved-from record on purpose: its pointer must be null, or record and
        // notification would both delete the action.
        EXPECT_EQ(data.secondAction, nullptr);
        EXPECT_EQ(notification.secondAction(), kept.data());
    }
    EXPECT_TRUE(kept.isNull());
    EXPECT_TRUE(keptInner.isNull());
}

TEST(NotificationReasons, EachCallAnnouncesItsReasonAndChangesNothing) {
    struct Case {
        // A pointer to member, so that one loop can run the three calls alike.
        void (NotificationObject::*call)();
        const char* reason;
    };
    for (const Case& c : {Case{&NotificationObject::close, "CloseClicked"},
                          Case{&NotificationObject::remove, "RemoveClicked"},
                          Case{&NotificationObject::forceClose, "ForceClosed"}}) {
        SCOPED_TRACE(c.reason);
        const auto notification = notificationAt("Alone", 1000);
        QSignalSpy closing(notification.data(), &NotificationObject::aboutToClose);
        (notification.data()->*c.call)();
        ASSERT_EQ(closing.count(), 1);
        EXPECT_EQ(closing.at(0).at(0).toString(), c.reason);
        // The call only announces. Marking a notification irrelevant is the centre's work, and
        // there is no centre here.
        EXPECT_EQ(notification->status(), "");
        EXPECT_EQ(notification->timestamp(), 1000);
    }
}

TEST(NotificationRecord, DefaultsAndProperties) {
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    NotificationData data;
    EXPECT_EQ(data.type, Notification::NotificationType::Information);
    EXPECT_FALSE(data.pin);
    // The default time is taken between two readings of the clock, so the range holds even if the
    // second turns meanwhile.
    EXPECT_GE(data.timestamp, before);
    EXPECT_LE(data.timestamp, QDateTime::currentSecsSinceEpoch());

    data.type = Notification::NotificationType::Error;
    data.pin = true;
    data.timestamp = 1700000000;
    NotificationObject notification(std::move(data));
    EXPECT_EQ(notification.property("type").toInt(), 3);
    EXPECT_TRUE(notification.property("pin").toBool());
    EXPECT_EQ(notification.property("time").toDateTime().toSecsSinceEpoch(), 1700000000);
    // The property converts to local time but names the same instant, as the seconds above show.
    EXPECT_EQ(notification.property("time").toDateTime().timeSpec(), Qt::LocalTime);
    notification.setTimestamp(1700000100);
    EXPECT_EQ(notification.timestamp(), 1700000100);
}

TEST(NotificationRecord, SystemNotificationIsTheOwnRecordOrTitleAndDescription) {
    NotificationData data;
    data.title = "Saved";
    data.description = "The video is ready";
    NotificationObject notification(std::move(data));

    // With no record of its own set, the notification builds one from its title and description
    // and leaves the rest at the defaults, such as -1 for delay and expiration.
    const Gui::SystemNotification built = notification.systemNotification();
    EXPECT_EQ(built.identifier, "");
    EXPECT_EQ(built.title, "Saved");
    EXPECT_EQ(built.subtitle, "");
    EXPECT_EQ(built.description, "The video is ready");
    EXPECT_TRUE(built.picture.isNull());
    EXPECT_FALSE(built.soundEnabled);
    EXPECT_EQ(built.deliveryDelay, -1.0);
    EXPECT_EQ(built.expiration, -1.0);

    Gui::SystemNotification own;
    own.identifier = "own";
    own.expiration = 5.0;
    notification.setSystemNotification(own);
    EXPECT_EQ(notification.systemNotification().identifier, "own");
    // The own record is used whole and not merged: its title is empty although the notification is
    // called "Saved".
    EXPECT_EQ(notification.systemNotification().title, "");
    EXPECT_EQ(notification.systemNotification().expiration, 5.0);
}

TEST(NotificationFilters, AllAreNewestFirstWithEqualTimesInListOrder) {
    Base::NotifyList list;
    Base::NotifyListModel model(&list);
    Notification::NotificationsFilter all;
    all.setSourceModel(&model);
    // A sort proxy keeps the source order until sort() is called. The filter's comparison puts
    // later times first, so ascending here means newest on top.
    all.sort(0, Qt::AscendingOrder);

    list.append(notificationAt("old", 100));
    list.prepend(notificationAt("new", 300));
    list.prepend(notificationAt("same-first", 200));
    // The list now reads same-second, same-first, new, old. The two with time 200 tie and keep
    // that order in the view.
    list.prepend(notificationAt("same-second", 200));
    EXPECT_EQ(titles(all), QStringList({"new", "same-second", "same-first", "old"}));

    // Last in the list but first in the view: rows added later are sorted in without another
    // sort() call.
    list.append(notificationAt("newest", 400));
    EXPECT_EQ(titles(all), QStringList({"newest", "new", "same-second", "same-first", "old"}));
}

TEST(NotificationFilters, NewOnesDropExactlyTheIrrelevantStatus) {
    Base::NotifyList list;
    Base::NotifyListModel model(&list);
    Notification::NewNotificationsFilter fresh;
    // No sort() here, so the rows keep the list's order.
    fresh.setSourceModel(&model);

    list.append(notificationAt("empty", 1));
    list.append(notificationAt("irrelevant", 1, "irrelevant"));
    list.append(notificationAt("Irrelevant", 1, "Irrelevant"));
    list.append(notificationAt("IRRELEVANT", 1, "IRRELEVANT"));
    list.append(notificationAt("other", 1, "seen"));
    // Only the exact lower-case word is dropped, so four of the five rows remain. An empty status
    // counts as new.
    EXPECT_EQ(titles(fresh), QStringList({"empty", "Irrelevant", "IRRELEVANT", "other"}));

    // Rows that are no notification are dropped.
    list.append(QSharedPointer<QObject>::create());
    // The plain QObject was a sixth source row, yet the count stays at 4.
    EXPECT_EQ(fresh.rowCount(), 4);
}
