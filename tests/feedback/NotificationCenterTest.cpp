// The notification centre: close timers, the unseen counter, messages shown
// as notifications, the views under a model tester, analytics events and the
// store. Each test runs in a process of its own, so each meets a new centre.
#include "AnalyticsCollector.h"
#include "UrlRecorder.h"
#include "base/Action.h"
#include "feedback/Message.h"
#include "feedback/UrlParams.h"
#include "notification/Center.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>

#include <map>

using Notification::Center;
using Notification::NotificationData;
using Notification::StoredNotification;
using NotificationObject = Notification::Notification;
using namespace corvane_test;
using ::testing::ElementsAre;

namespace {

// Seven days in seconds, 604800, the unit of the record timestamps it is subtracted from. A record
// exactly this old is kept and one a second older is dropped.
constexpr qint64 kWeek = 7 * 24 * 60 * 60;

// Hands out the process's centre with its close delay cut to 30 ms, so that a test can wait for a
// real timer. The delay is set again on each call, also through listed() and listedTitles(), so a
// test that sets a delay of its own loses it at the next helper call.
Center& centre() {
    Center* center = Center::instance();
    center->setCloseDelay(std::chrono::milliseconds(30));
    return *center;
}

// The timestamp stays at the record's default, the current second. Without pin the notification
// gets a close timer when it is pushed.
QSharedPointer<NotificationObject> make(const QString& title, bool pin = false) {
    NotificationData data;
    data.title = title;
    data.pin = pin;
    return QSharedPointer<NotificationObject>::create(std::move(data));
}

// Index 0 is the latest push, because the centre puts new notifications at the front. The raw
// pointer owns nothing and an index shifts with every push or removal, so look the notification up
// again after the list changes.
NotificationObject* listed(int index) {
    return qobject_cast<NotificationObject*>(centre().notificationList()->at(index).data());
}

// Gives the list's own order, not that of the sorted views. The cast is used unchecked, so every
// entry must be a notification.
QStringList listedTitles() {
    QStringList titles;
    for (const auto& item : *centre().notificationList())
        titles << qobject_cast<NotificationObject*>(item.data())->title();
    return titles;
}

// Actions count from zero: with three of them the titles run from "Open 0" to "Open 2". The id is
// repeated in title and content, which lets a test tell messages apart by either.
Feedback::Message message(const QString& id, int actions = 1) {
    Feedback::Message result;
    result.id = id;
    result.title = "Title " + id;
    result.content = "Content " + id;
    for (int i = 0; i < actions; ++i)
        result.actions.append(
            {QString("Open %1").arg(i), QString("https://example.test/%1").arg(i)});
    return result;
}

// Every reason a notification announced, in order.
class Reasons {
public:
    // Hears only what is announced after construction, so create it before events are processed or
    // the notification is closed.
    explicit Reasons(NotificationObject* notification) {
        QObject::connect(notification, &NotificationObject::aboutToClose, &context_,
                         [this](const QString& reason) { reasons_ << reason; });
    }
    const QStringList& list() const { return reasons_; }

private:
    // The connection's context: it ends the connection when this object goes, so the lambda never
    // runs with a dangling this. Being a QObject, it also makes the class impossible to copy,
    // which keeps the captured pointer right.
    QObject context_;
    QStringList reasons_;
};

// An in-memory store.
class MemoryStorage : public Notification::NotificationStorage {
public:
    // Stores a copy under a fresh id and returns that id, which the tests later find on the
    // notification. Records are appended, so the store runs from oldest insert to newest while the
    // centre's list runs the other way.
    boost::uuids::uuid insert(const StoredNotification& notification) override {
        StoredNotification record = notification;
        record.id = generator_();
        records.push_back(record);
        ++inserts;
        return *record.id;
    }
    // Returns a copy, so a caller may call remove() while walking the result.
    std::vector<StoredNotification> loadAll() override { return records; }
    // Updates are dropped: a status changed after the insert does not show in the records.
    void update(const StoredNotification&) override {}
    // Counts the call even if no record matches, so a count of 0 proves that the store was never
    // asked. The remaining records keep their order, which the ElementsAre checks rely on.
    void remove(const boost::uuids::uuid& id) override {
        ++removes;
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const StoredNotification& r) { return r.id == id; }),
                      records.end());
    }
    // Counted apart from remove(), so that a test can tell one bulk clear from single deletions.
    void clear() override {
        ++clears;
        records.clear();
    }

    // Only builds a record. The caller puts it into records itself, which bypasses insert() and
    // leaves the insert count alone. Type and description are fixed so that a test can check that
    // they survive loading.
    StoredNotification record(const std::string& title, qint64 timestamp) {
        StoredNotification r;
        r.id = generator_();
        r.title = title;
        r.description = title + " text";
        r.type = 2;
        r.timestamp = timestamp;
        return r;
    }

    std::vector<StoredNotification> records;
    int inserts = 0;
    int removes = 0;
    int clears = 0;

private:
    boost::uuids::random_generator generator_;
};

std::vector<std::string> storedTitles(const MemoryStorage& storage) {
    std::vector<std::string> titles;
    for (const auto& record : storage.records) titles.push_back(record.title);
    return titles;
}

// The query of a collector hit, decoded.
std::map<std::string, std::string> queryOf(const CollectorHit& hit) {
    // Full decoding below turns percent escapes back into characters, so labels with spaces and
    // bars compare as plain text. If a key came twice, its last value would win.
    const QUrlQuery query(QUrl(QString::fromStdString(hit.uri)).query());
    std::map<std::string, std::string> result;
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        result[item.first.toStdString()] = item.second.toStdString();
    return result;
}

// The process's link parameters for one test.
struct LinkParams {
    // These values come back in the opened links as the source and redirect-locale parameters.
    LinkParams() {
        Feedback::UrlParams::create(QStringLiteral("vellumo"), QStringLiteral("de"), QString());
    }
    // Releasing in the destructor also covers a test that a failed ASSERT leaves early.
    ~LinkParams() { Feedback::UrlParams::release(); }
};

}  // namespace

TEST(NotificationTimers, UnpinnedCloseOnceAfterTheDelayPinnedAndDestroyedNever) {
    Center& center = centre();
    const auto pinned = make("pinned", true);
    center.pushNotification(pinned);
    // Pushed from a temporary, so the test keeps no reference, and the clear on the next line
    // takes it off the list long before its 30 ms are over.
    center.pushNotification(make("destroyed"));
    // This also unlists the pinned one, but the local pointer keeps that alive, so its reasons can
    // still be recorded.
    center.clearNotifications();
    const auto first = make("first");
    center.pushNotification(first);
    // Attached after the push but before any event is processed, so no timer can have ended
    // unheard.
    Reasons pinnedReasons(pinned.data());
    Reasons firstReasons(first.data());
    ASSERT_TRUE(processEventsUntil([&] { return !firstReasons.list().isEmpty(); }));

    // A later push's timer ends after every earlier one.
    const auto sentinel = make("sentinel");
    // Waiting for one more full delay gives a second announcement from "first", or a timer wrongly
    // started for "pinned", the time to appear. Without it the checks for once and never would
    // come too early.
    center.pushNotification(sentinel);
    Reasons sentinelReasons(sentinel.data());
    ASSERT_TRUE(processEventsUntil([&] { return !sentinelReasons.list().isEmpty(); }));
    EXPECT_EQ(firstReasons.list(), QStringList({"TimerEnd"}));
    EXPECT_EQ(sentinelReasons.list(), QStringList({"TimerEnd"}));
    EXPECT_TRUE(pinnedReasons.list().isEmpty());
}

TEST(NotificationCounter, PushesAddOneAndOnlyCloseAndActionSubtract) {
    struct Case {
        const char* reason;
        std::function<void(NotificationObject&)> announce;
        // The unseen count expected after the announcement, starting from 1. A 0 also means that
        // exactly one change signal is due.
        int after;
    };
    // TimerEnd is emitted by hand because message notifications are pinned and get no timer. The
    // reason serves as message id too, so no case is swallowed as a repeat of an earlier one.
    const Case cases[] = {
        {"CloseClicked", [](NotificationObject& n) { n.close(); }, 0},
        {"ActionTriggered", [](NotificationObject& n) { n.firstAction()->action()->trigger(); }, 0},
        {"RemoveClicked", [](NotificationObject& n) { n.remove(); }, 1},
        {"ForceClosed", [](NotificationObject& n) { n.forceClose(); }, 1},
        {"TimerEnd", [](NotificationObject& n) { emit n.aboutToClose("TimerEnd"); }, 1},
    };
    Center& center = centre();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Needed in each round, since the cases that do not subtract leave the count at 1.
        center.setUnseenNotificationsCount(0);
        center.showMessage(message(c.reason));
        EXPECT_EQ(center.unseenNotificationsCount(), 1);
        // Created after the message is shown, so the signal for the push itself is not counted.
        QSignalSpy changed(&center, &Center::unseenNotificationsCountChanged);
        c.announce(*listed(0));
        EXPECT_EQ(center.unseenNotificationsCount(), c.after);
        EXPECT_EQ(changed.count(), c.after == 0 ? 1 : 0);
    }

    // At 0 a close still announces the count.
    center.setUnseenNotificationsCount(0);
    QSignalSpy changed(&center, &Center::unseenNotificationsCountChanged);
    // The count stops at 0 rather than going to -1, yet the signal is still sent.
    listed(0)->close();
    EXPECT_EQ(center.unseenNotificationsCount(), 0);
    EXPECT_EQ(changed.count(), 1);
}

TEST(NotificationCounter, AGoneOwnerForceClosesItsNotification) {
    Center& center = centre();
    auto owner = std::make_unique<QObject>();
    // Pinned, so that no TimerEnd can mix with the reason under test.
    center.pushNotification(make("owned", true), QString(), owner.get());
    Reasons reasons(listed(0));
    // The destruction announces the reason at once, without the event loop. As with any
    // ForceClosed, the unseen count stays at 1.
    owner.reset();
    EXPECT_EQ(reasons.list(), QStringList({"ForceClosed"}));
    EXPECT_EQ(center.unseenNotificationsCount(), 1);
}

TEST(NotificationMessages, OneNotificationPerMessageUntilItCloses) {
    Center& center = centre();
    center.showMessage(message("a"));
    // The id is still in use by the open notification, so this second call adds nothing.
    center.showMessage(message("a"));
    EXPECT_EQ(center.notificationList()->count(), 1);
    EXPECT_TRUE(center.hasMessageNotification("a"));

    NotificationObject* shown = listed(0);
    EXPECT_EQ(shown->type(), Notification::NotificationType::Web);
    EXPECT_EQ(shown->title(), "Title a");
    EXPECT_EQ(shown->description(), "Content a");
    EXPECT_TRUE(shown->pin());

    // Closing frees the id, here through the centre.
    Reasons reasons(shown);
    center.closeMessageNotification("a");
    EXPECT_EQ(reasons.list(), QStringList({"ForceClosed"}));
    EXPECT_FALSE(center.hasMessageNotification("a"));
    center.showMessage(message("a"));
    // Two, not one: closing frees the id but leaves the closed notification in the list.
    EXPECT_EQ(center.notificationList()->count(), 2);

    // A cleared list keeps the ids: those messages stay hidden.
    center.clearNotifications();
    // "a" was shown again just above and never closed, so its id is still taken although its
    // notification is no longer listed.
    center.showMessage(message("a"));
    EXPECT_EQ(center.notificationList()->count(), 0);
    center.showMessage(message("b"));
    EXPECT_EQ(center.notificationList()->count(), 1);
}

TEST(NotificationMessages, TheFirstOfThreeActionsOpensItsLinkAndCloses) {
    // The link parameters must exist before an action is triggered, because they are added to the
    // link as it opens.
    LinkParams params;
    UrlRecorder recorder;
    {
        Center& center = centre();
        center.showMessage(message("m", 3));
        NotificationObject* shown = listed(0);
        ASSERT_NE(shown->firstAction(), nullptr);
        EXPECT_EQ(shown->firstAction()->title(), "Open 0");
        // Only the first of the message's three actions becomes a button; the others are left out.
        EXPECT_EQ(shown->secondAction(), nullptr);

        Reasons reasons(shown);
        QSignalSpy triggered(shown, &NotificationObject::actionTriggered);
        shown->firstAction()->action()->trigger();
        ASSERT_EQ(recorder.opened().size(), 1u);
        EXPECT_EQ(recorder.opened()[0].url.toString(),
                  "https://example.test/0?source=vellumo&redirect-locale=de");
        ASSERT_EQ(triggered.count(), 1);
        // The signal reports 1 for the first action, although its title counts from zero.
        EXPECT_EQ(triggered.at(0).at(0).toInt(), 1);
        EXPECT_EQ(reasons.list(), QStringList({"ActionTriggered"}));
    }
}

TEST(NotificationMessages, OnlyWebLinksOpen) {
    LinkParams params;
    // Every scheme tried below is named here, so that a link the centre wrongly let through would
    // be recorded as well.
    UrlRecorder recorder({"http", "https", "file", "mailto", "javascript"});
    Center& center = centre();
    const QStringList links = {"file:///etc/passwd", "mailto:x@example.test", "javascript:alert(1)",
                               "http://example.test/ok"};
    for (const QString& link : links) {
        // The link doubles as message id, which gives each round a notification of its own at
        // index 0.
        Feedback::Message m = message(link);
        m.actions[0].url = link;
        center.showMessage(m);
        listed(0)->firstAction()->action()->trigger();
    }
    // Four actions were triggered and one link opened: the file, mail and script links left no
    // entry.
    ASSERT_EQ(recorder.opened().size(), 1u);
    EXPECT_EQ(recorder.opened()[0].url.host(), "example.test");
}

TEST(NotificationViews, TheModelTesterStaysSilentWhileRowsComeAndGo) {
    Center& center = centre();
    // Static because a Qt message handler is a plain function pointer, and a lambda that becomes
    // one cannot capture a local.
    static QStringList complaints;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { complaints << text; });
    // The testers are created after the handler is installed, so that what they report on their
    // first look is collected too. In Warning mode they log a broken rule instead of ending the
    // process.
    QAbstractItemModelTester allTester(center.userNotificationList(),
                                       QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester newTester(center.newNotifications(),
                                       QAbstractItemModelTester::FailureReportingMode::Warning);
    // The list now reads n3, n2, n1, n0. All are pinned, so no timer changes a row in between.
    for (int i = 0; i < 4; ++i) center.pushNotification(make(QString("n%1").arg(i), true));
    // Closes n2. It turns irrelevant and leaves the view of new ones, 4 rows to 3, but stays in
    // the full view.
    emit listed(1)->closeTriggered();
    EXPECT_EQ(center.newNotifications()->rowCount(), 3);
    EXPECT_EQ(center.userNotificationList()->rowCount(), 4);
    EXPECT_EQ(listed(1)->status(), "irrelevant");
    // Removes n1, which unlike a close takes the row out of the list and so out of both views.
    emit listed(2)->removeRequested();
    EXPECT_EQ(listedTitles(), QStringList({"n3", "n2", "n0"}));
    EXPECT_EQ(center.userNotificationList()->rowCount(), 3);
    center.pushNotification(make("n4", true));
    center.clearNotifications();
    EXPECT_EQ(center.userNotificationList()->rowCount(), 0);
    EXPECT_EQ(center.newNotifications()->rowCount(), 0);
    // Checks that the views still follow the list after it was emptied in one go.
    center.pushNotification(make("n5", true));
    EXPECT_EQ(center.newNotifications()->rowCount(), 1);
    // Put back before the checks, so that later log output no longer lands in complaints.
    qInstallMessageHandler(previous);
    // The base list model calls its root enabled, which the tester's first
    // look reports once per view; nothing else may come.
    for (const QString& complaint : complaints)
        EXPECT_TRUE(complaint.contains("flags == Qt::ItemIsDropEnabled || flags == 0"))
            << complaint.toStdString();
}

TEST(NotificationAnalytics, ShowCloseTriggeredMessageShowAndClearOutdatedEvents) {
    AnalyticsCollector collector;
    AnalyticsUnderTest analytics(collector.collectUrl());
    // Both settings are written before the centre is first asked for, so it starts with them on.
    // The "sound" part of the first Show label depends on this.
    QSettings().setValue("Settings/systemNotificationsEnabled", true);
    QSettings().setValue("Settings/notificationSoundEnabled", true);
    Center& center = centre();

    center.pushNotification(make("Plain", true));
    listed(0)->close();
    // Switched off between the two pushes, which is why the second Show label lacks "sound".
    center.setNotificationSoundEnabled(false);
    center.showMessage(message("m7"));
    listed(0)->firstAction()->action()->trigger();
    // Setting a store drops outdated records and reports how many. This one is empty, hence the
    // closing 0.
    center.setStorage(std::make_shared<MemoryStorage>());

    // Two events come from "Plain", four from the message and one from the store, seven in all.
    const auto hits = collector.waitForHits(7);
    ASSERT_EQ(hits.size(), 7u);
    std::vector<std::string> events;
    for (const auto& hit : hits) {
        auto query = queryOf(hit);
        EXPECT_EQ(query["ec"], "Notification");
        std::string event = query["ea"] + " [" + query["el"] + "]";
        // Asks with count() first, because operator[] would add an empty entry. This keeps an
        // event without a value apart from one whose value is 0.
        if (query.count("ev")) event += " " + query["ev"];
        events.push_back(event);
    }
    // No window has the focus offscreen: the pushes count as system ones.
    EXPECT_THAT(events,
                ElementsAre("Show [Plain|pinned|sound|system]", "Close [Plain|CloseClicked|]",
                            "MessageShow [Title m7|m7]", "Show [Title m7|pinned|system|m7]",
                            "Triggered [Title m7|1|m7]", "Close [Title m7|ActionTriggered|m7]",
                            "Clear Outdated [Count] 0"));
}

TEST(NotificationSettings, SwitchesWriteTheirSettingsButSystemOnesNeedAService) {
    Center& center = centre();
    EXPECT_FALSE(center.systemNotificationsAvailable());
    EXPECT_FALSE(center.systemNotificationsEnabled());
    QSignalSpy systemChanged(&center, &Center::systemNotificationsEnabledChanged);
    // Without a service the switch is refused as a whole: no new state, no signal and no key in
    // the settings.
    center.setSystemNotificationsEnabled(true);
    EXPECT_FALSE(center.systemNotificationsEnabled());
    EXPECT_EQ(systemChanged.count(), 0);
    EXPECT_FALSE(QSettings().contains("Settings/systemNotificationsEnabled"));

    QSignalSpy soundChanged(&center, &Center::notificationSoundEnabledChanged);
    center.setNotificationSoundEnabled(true);
    // Repeating the same value must not signal again, so the count below stays at 1.
    center.setNotificationSoundEnabled(true);
    EXPECT_TRUE(center.notificationSoundEnabled());
    EXPECT_EQ(soundChanged.count(), 1);
    EXPECT_TRUE(QSettings().value("Settings/notificationSoundEnabled").toBool());
    // No sound file: the push goes on silently.
    center.pushNotification(make("quiet"));
    EXPECT_EQ(center.notificationList()->count(), 1);
}

TEST(NotificationStore, SetStorageSavesReloadsAndDropsTheOutdated) {
    Center& center = centre();
    // Pushed while there is no store, so both are still unsaved when setStorage() is called.
    center.pushNotification(make("older", true));
    center.pushNotification(make("newer", true));
    ASSERT_EQ(center.unseenNotificationsCount(), 2);
    const auto storage = std::make_shared<MemoryStorage>();

    // "week" must be exactly seven days old when the centre looks; retried
    // when the second turned meanwhile.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Replaces whatever an earlier attempt left. Along with the reset insert count, this makes
        // the checks below see the last attempt alone.
        storage->records = {storage->record("week", now - kWeek),
                            storage->record("stale", now - kWeek - 1)};
        storage->inserts = 0;
        center.setStorage(storage);
        // If the second is still the same, the centre's own look at the clock fell within it too,
        // and "week" was exactly 604800 seconds old.
        if (QDateTime::currentSecsSinceEpoch() == now) break;
    }
    // Only "older" and "newer" went through insert(); the two seeded records were placed directly.
    EXPECT_EQ(storage->inserts, 2);
    EXPECT_EQ(storage->clears, 0);
    // The unsaved ones were stored in list order, the stale record deleted.
    EXPECT_THAT(storedTitles(*storage), ElementsAre("week", "newer", "older"));
    EXPECT_EQ(listedTitles(), QStringList({"week", "newer", "older"}));
    // Pairing list and store by index works only because both have the same order at this point.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listed(i)->status(), "irrelevant");
        EXPECT_FALSE(listed(i)->pin());
        EXPECT_EQ(listed(i)->id(),
                  QString::fromStdString(boost::uuids::to_string(*storage->records[i].id)));
    }
    EXPECT_EQ(listed(0)->type(), 2);
    EXPECT_EQ(listed(0)->description(), "week text");
    // Counter and view are separate: all three are irrelevant and gone from the view of new ones,
    // yet the two unseen pushes still count.
    EXPECT_EQ(center.unseenNotificationsCount(), 2);
    EXPECT_EQ(center.newNotifications()->rowCount(), 0);

    // A push is stored at once; a removal deletes its record.
    center.pushNotification(make("pushed", true));
    // The new one is last in the store but first in the list.
    EXPECT_EQ(storage->records.back().title, "pushed");
    EXPECT_EQ(listed(0)->id(),
              QString::fromStdString(boost::uuids::to_string(*storage->records.back().id)));
    // Index 1 is now "week", pushed down by the new arrival. It must vanish from list and store
    // alike.
    emit listed(1)->removeRequested();
    EXPECT_THAT(storedTitles(*storage), ElementsAre("newer", "older", "pushed"));
    EXPECT_EQ(listedTitles(), QStringList({"pushed", "newer", "older"}));
}

TEST(NotificationStore, ClearingFromQmlClearsTheStoreUnlessToldNot) {
    Center& center = centre();
    const auto storage = std::make_shared<MemoryStorage>();
    center.setStorage(storage);
    center.pushNotification(make("a", true));
    // With false only the list is emptied, and the record of "a" stays.
    center.clearNotifications(false);
    EXPECT_EQ(storage->clears, 0);
    EXPECT_EQ(storage->records.size(), 1u);

    center.pushNotification(make("b", true));
    // Called by name and without an argument, as QML would do it. This works only while the
    // parameter has a default, which here means clearing the store too.
    ASSERT_TRUE(QMetaObject::invokeMethod(&center, "clearNotifications"));
    EXPECT_EQ(storage->clears, 1);
    EXPECT_TRUE(storage->records.empty());
    EXPECT_EQ(center.notificationList()->count(), 0);
}

TEST(NotificationStore, AMalformedIdIsLoggedAndTheEntryStillGoes) {
    LogCapture capture;
    Center& center = centre();
    const auto storage = std::make_shared<MemoryStorage>();
    center.setStorage(storage);
    center.pushNotification(make("a", true));
    const QString good = listed(0)->id();
    // Five near misses: plain text, upper case, braces, one character too many and no hyphens.
    // Only the exact lower-case form with hyphens counts as an id.
    for (const QString& bad : {QString("not-an-id"), good.toUpper(), "{" + good + "}", good + "0",
                               QString(good).remove('-')}) {
        SCOPED_TRACE(bad.toStdString());
        center.pushNotification(make("b", true));
        // Changed after the push, so the record was stored under a valid id and only the later
        // removal meets the bad one.
        listed(0)->setId(bad);
        emit listed(0)->removeRequested();
        EXPECT_EQ(listedTitles(), QStringList({"a"}));
    }
    // No deletion reached the store, so the records of all five "b" entries are still there.
    EXPECT_EQ(storage->removes, 0);
    int logged = 0;
    for (const auto& record : capture.records())
        if (record.message.find("Error during lexical cast") != std::string::npos) ++logged;
    EXPECT_EQ(logged, 5);
}

TEST(NotificationShutdown, ThePostRoutineDestroysTheCentreWithNotificationsAndTimers) {
    // Left for the application object's end: listed notifications, one of
    // them with its close timer pending, and a store.
    Center& center = *Center::instance();
    center.setStorage(std::make_shared<MemoryStorage>());
    center.pushNotification(make("pinned", true));
    center.pushNotification(make("waiting"));
    center.showMessage(message("m"));
    // Only confirms what is left behind. The teardown runs after the test body, so trouble there
    // shows in how the process ends, not in a failed check.
    EXPECT_EQ(center.notificationList()->count(), 3);
}
