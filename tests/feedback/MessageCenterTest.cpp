/*
 * Runs a MessageCenter against feeds that the tests put on a FeedServer, with the downloads going
 * through a real request pool. Helpers build the XML, a reload fetches it, and the tests compare
 * what comes out: the announced messages, the interval the timer is armed with, the log lines and
 * the shown flags in QSettings. Those flags are the state that outlives a centre, so the tests use
 * ids of their own and a message shown in one cannot be filtered in another. Answers arrive only
 * after the pool is drained and pending events are run, which is why most tests reload through
 * CentreUnderTest.
 */
#include "feedback/MessageCenter.h"

#include "base/SettingsFile.h"

#include "FeedServer.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSettings>

#include <memory>

using namespace corvane_test;
using Feedback::MessageCenter;

namespace {

// All arguments go into the XML unescaped, so an id or condition must already be valid markup. The
// permanent element is left out when false, which makes absence the ordinary case; an explicit
// other value is tried in the last test.
std::string messageEntry(const std::string& id, const std::string& conditions = "",
                         bool permanent = false) {
    return "<message>" + conditions + "<id>" + id + "</id><title>Title " + id +
           "</title><content>Content of " + id + "</content>" +
           (permanent ? "<permanent>TRUE</permanent>" : "") + "</message>";
}

std::string feed(const std::string& messages) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<messages>" + messages + "</messages>";
}

// The text has whole seconds only, and the centre compares it with the clock a little later.
// Offsets must therefore be well above the time a test takes; the cases use 60 seconds either way.
std::string rfc2822(qint64 secondsFromNow) {
    return QDateTime::currentDateTime()
        .addSecs(secondsFromNow)
        .toString(Qt::RFC2822Date)
        .toStdString();
}

// Reads through a new QSettings object, so it sees the application's stored value and not
// something the centre holds in memory. A missing key counts as not shown.
bool shown(const std::string& id) {
    return QSettings().value(QString::fromStdString("MessageCenter/" + id), false).toBool();
}

// Keeps the order of logging and drops records of other classes, channels and severities, so tests
// can compare the whole list with ElementsAre without noise from the pool or the network.
std::vector<std::string> centreLines(const LogCapture& capture, int severity) {
    std::vector<std::string> lines;
    for (const auto& record : capture.records())
        if (record.severity == severity && record.class_name == std::string("MessageCenter") &&
            record.channel == std::string("Feedback"))
            lines.push_back(record.message);
    return lines;
}

// A centre over a real request pool, recording what it announces.
class CentreUnderTest {
public:
    // The pool member is declared before the centre because the centre's initializer already uses
    // it. The connection has no receiver object to end it, and its lambda writes to ids_ through
    // this, so the wrapper must outlive the centre's last signal.
    explicit CentreUnderTest(const std::string& url, int runCount = 6)
        : centre_(std::make_unique<MessageCenter>(
              requests_.pool(), MessageCenter::Context{QString::fromStdString(url), "slideshow",
                                                       "2.0.1.1055", "ubuntu-64", runCount})) {
        QObject::connect(
            centre_.get(), &MessageCenter::messageReceived,
            [this](const Feedback::Message& m) { ids_.push_back(m.id.toStdString()); });
    }
    // The centre goes first, while ids_ still exists for its lambda; only then are requests still
    // under way waited for. By default the members would be destroyed in reverse order, ids_
    // before the centre.
    ~CentreUnderTest() {
        centre_.reset();
        requests_.drain();
    }

    MessageCenter& centre() { return *centre_; }
    // Leaves centre_ null, so centre() and reload() must not be called afterwards.
    void drop() { centre_.reset(); }
    TestRequestPool& requests() { return requests_; }

    // Reloads, lets the answer arrive and returns the ids announced by it
    // and the armed interval (-1 when the timer is idle).
    std::pair<std::vector<std::string>, int> reload() {
        // Without this the ids of earlier reloads would be returned again, and a test could not
        // tell which reload announced a message.
        ids_.clear();
        centre_->reload();
        // Draining finishes the request, and the events run next deliver what was posted to this
        // thread. The timer and ids_ are read after both, when the answer has been handled.
        EXPECT_TRUE(requests_.drain());
        QCoreApplication::processEvents();
        const int interval = centre_->timer().isActive() ? centre_->timer().interval() : -1;
        return {ids_, interval};
    }

private:
    TestRequestPool requests_;
    std::unique_ptr<MessageCenter> centre_;
    std::vector<std::string> ids_;
};

typedef std::vector<std::string> Ids;

}  // namespace

// Both messages are new, but the first reload announces A alone and arms the short interval
// because B still waits. The second announces B, and with nothing left the regular interval
// returns. The third finds both flags set and announces nothing.
TEST(MessageCenter, NewMessagesComeOnePerReloadThenAreFiltered) {
    FeedServer server;
    server.put("messages.xml", feed(messageEntry("A") + messageEntry("B")));
    CentreUnderTest centre(server.url("messages.xml"));
    {
        // The inner scope ends this capture before the second reload, so the exact list of lines
        // belongs to the first one.
        LogCapture capture;
        EXPECT_EQ(centre.reload(), std::make_pair(Ids{"A"}, MessageCenter::kPendingReloadMs));
        EXPECT_THAT(
            centreLines(capture, 2),
            ::testing::ElementsAre("downloaded", "extracting messages", "extracted 2 messages"));
    }
    EXPECT_EQ(centre.reload(), std::make_pair(Ids{"B"}, MessageCenter::kReloadMs));
    EXPECT_TRUE(shown("A") && shown("B"));
    LogCapture capture;
    EXPECT_EQ(centre.reload(), std::make_pair(Ids{}, MessageCenter::kReloadMs));
    EXPECT_THAT(
        centreLines(capture, 2),
        ::testing::ElementsAre("downloaded", "extracting messages", "extracted 2 messages",
                               "Filtered message \"Title A\" (shown=1 && !message.permanent=1)",
                               "Filtered message \"Title B\" (shown=1 && !message.permanent=1)"));
}

// The shown flags of messages whose ids are in other scripts or hold a line
// break are the application's own when the settings file is checked at the
// next start: it is read whole, and the messages stay shown.
TEST(MessageCenter, ShownFlagsOfIdsInAnyScriptAreKeptStartAfterStart) {
    const Ids ids{"caf\xc3\xa9", "\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd1\x8c-1",
                  "line\nbreak"};
    FeedServer server;
    server.put("messages.xml",
               feed(messageEntry(ids[0]) + messageEntry(ids[1]) + messageEntry(ids[2])));
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        // Writes pending changes out first, because the check that follows opens the file by its
        // name and would otherwise miss flags still held in memory.
        QSettings().sync();
        const Base::SettingsSalvage salvage = Base::checkSettingsFile(QSettings().fileName());
        EXPECT_TRUE(salvage.keptAs.isEmpty());
        EXPECT_TRUE(salvage.dropped.isEmpty()) << salvage.dropped.join('|').toStdString();
        CentreUnderTest centre(server.url("messages.xml"));
        // The first round needs three reloads, as one new message comes per reload, in feed order.
        // In the later rounds a single reload is enough to show that the stored flags filter all
        // three.
        if (start == 0) {
            for (const std::string& id : ids) EXPECT_EQ(centre.reload().first, Ids{id});
        } else {
            EXPECT_EQ(centre.reload(), std::make_pair(Ids{}, MessageCenter::kReloadMs));
        }
        for (const std::string& id : ids) EXPECT_TRUE(shown(id)) << id;
    }
}

// P is new on the first reload and holds N back. On the second, P is already marked shown, so it
// is announced again without using up the turn for a new message, and N comes with it. On the
// third only P is left.
TEST(MessageCenter, APermanentMessageComesOnEveryReload) {
    FeedServer server;
    server.put("messages.xml", feed(messageEntry("P", "", true) + messageEntry("N")));
    CentreUnderTest centre(server.url("messages.xml"));
    EXPECT_EQ(centre.reload(), std::make_pair(Ids{"P"}, MessageCenter::kPendingReloadMs));
    EXPECT_EQ(centre.reload(), std::make_pair(Ids{"P", "N"}, MessageCenter::kReloadMs));
    EXPECT_EQ(centre.reload(), std::make_pair(Ids{"P"}, MessageCenter::kReloadMs));
}

TEST(MessageCenter, ConditionsKeepOrDropAMessage) {
    FeedServer server;
    const struct {
        const char* id;
        std::string conditions;
        int runCount;
        bool kept;
    } cases[] = {
        {"platform-case", "<platforms><platform name=\"UBUNTU-64\"/></platforms>", 6, true},
        {"platform-other",
         "<platforms><platform name=\"windows-64\"/><platform name=\"ubuntu\"/></platforms>", 6,
         false},
        {"platforms-empty", "<platforms/>", 6, true},
        {"from-ahead", "<date from=\"" + rfc2822(60) + "\"/>", 6, false},
        {"from-past", "<date from=\"" + rfc2822(-60) + "\"/>", 6, true},
        {"to-past", "<date to=\"" + rfc2822(-60) + "\"/>", 6, false},
        {"to-ahead", "<date from=\"\" to=\"" + rfc2822(60) + "\"/>", 6, true},
        {"from-unreadable", "<date from=\"someday\"/>", 6, false},
        {"version-exact", "<version exact=\"2.0.1.1055\"/>", 6, true},
        {"version-exact-other", "<version exact=\"2.0.1\"/>", 6, false},
        {"version-bounds-equal", "<version minimum=\"2.0.1.1055\" maximum=\"2.0.1.1055\"/>", 6,
         true},
        {"version-minimum-above", "<version minimum=\"2.0.2\"/>", 6, false},
        {"version-maximum-below", "<version maximum=\"2.0.1.999\"/>", 6, false},
        {"launch-exact", "<launch exact=\"6\"/>", 6, true},
        {"launch-exact-other", "<launch exact=\"5\"/>", 6, false},
        {"launch-minimum", "<launch minimum=\"6\"/>", 6, true},
        {"launch-minimum-above", "<launch minimum=\"7\"/>", 6, false},
        {"launch-maximum", "<launch maximum=\"10\"/>", 9, true},
        {"launch-maximum-reached", "<launch maximum=\"10\"/>", 10, false},
        {"launch-each", "<launch each=\"3\"/>", 6, true},
        {"launch-each-other", "<launch each=\"4\"/>", 6, false},
        {"launch-each-zero", "<launch each=\"0\"/>", 6, false},
        {"launch-each-text", "<launch each=\"often\"/>", 6, false},
    };
    int number = 0;
    for (const auto& c : cases) {
        // A separate document per row, next to the separate ids, keeps rows from influencing one
        // another.
        const std::string name = "case-" + std::to_string(number++) + ".xml";
        server.put(name, feed(messageEntry(c.id, c.conditions)));
        CentreUnderTest centre(server.url(name), c.runCount);
        const auto result = centre.reload();
        EXPECT_EQ(result.first, c.kept ? Ids{c.id} : Ids{}) << c.id;
        // A dropped message is not counted as waiting, so the interval is the regular one in both
        // outcomes.
        EXPECT_EQ(result.second, MessageCenter::kReloadMs) << c.id;
        // A message dropped by its conditions must stay unmarked, or it could not appear once the
        // conditions are met.
        EXPECT_EQ(shown(c.id), c.kept) << c.id;
    }
}

TEST(MessageCenter, MessagesWithoutIdOrContentAreNeverAnnouncedNorMarked) {
    FeedServer server;
    // Four entries are left out, for a missing id, an empty id, missing content and a wrong
    // element name. They are not counted either, hence "extracted 1 messages" below.
    server.put("messages.xml", feed("<message><title>No id</title><content>Body</content></message>"
                                    "<message><id></id><content>Body</content></message>"
                                    "<message><id>no-content</id><title>T</title></message>"
                                    "<note><id>not-a-message</id><content>Body</content></note>" +
                                    messageEntry("kept")));
    LogCapture capture;
    CentreUnderTest centre(server.url("messages.xml"));
    EXPECT_EQ(centre.reload(), std::make_pair(Ids{"kept"}, MessageCenter::kReloadMs));
    EXPECT_FALSE(shown("no-content"));
    EXPECT_FALSE(shown(""));
    EXPECT_THAT(centreLines(capture, 2), ::testing::Contains("extracted 1 messages"));
}

// A failed reload arms the same interval as a successful one with nothing waiting; there is no
// quicker retry.
TEST(MessageCenter, FailuresArmSixHours) {
    FeedServer server;
    server.put("bad.xml", "<messages><message>");
    server.put("empty.xml", feed(""));
    // Only a failed connection is logged at severity 4. The other three did get an answer, so they
    // count as downloads that hold no messages and log at severity 2.
    const struct {
        std::string url;
        int severity;
        const char* line;
    } cases[] = {
        {closedPortUrl("/messages.xml"), 4, "failed to download"},
        // The status is not looked at: nginx's error page is read, and is no feed.
        {server.url("missing.xml"), 2, "extracted 0 messages"},
        {server.url("bad.xml"), 2, "extracted 0 messages"},
        {server.url("empty.xml"), 2, "extracted 0 messages"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        CentreUnderTest centre(c.url);
        EXPECT_EQ(centre.reload(), std::make_pair(Ids{}, MessageCenter::kReloadMs)) << c.url;
        EXPECT_THAT(centreLines(capture, c.severity), ::testing::Contains(c.line)) << c.url;
    }
}

// start() fetches nothing itself; it arms a single shot of 30000 ms for the first reload.
TEST(MessageCenter, StartArmsTheFirstReloadAndNoAddressStaysIdle) {
    LogCapture capture;
    CentreUnderTest centre("");
    EXPECT_FALSE(centre.centre().timer().isActive());
    centre.centre().start();
    EXPECT_TRUE(centre.centre().timer().isActive());
    EXPECT_TRUE(centre.centre().timer().isSingleShot());
    EXPECT_EQ(centre.centre().timer().interval(), 30000);
    // With an empty address reload() returns without arming the timer anew, so the interval set by
    // start() is still there instead of kReloadMs.
    EXPECT_EQ(centre.reload().second, 30000);
    // A second call, so that the count below proves the notice is logged once and not on each
    // reload.
    centre.reload();
    const auto info = centreLines(capture, 2);
    EXPECT_EQ(std::count(info.begin(), info.end(), "No messages feed address: nothing is fetched"),
              1);
}

TEST(MessageCenter, ACentreDeletedBeforeItsAnswerDropsIt) {
    FeedServer server;
    server.put("messages.xml", feed(messageEntry("late")));
    LogCapture capture;
    CentreUnderTest centre(server.url("messages.xml"));
    // Calls the centre directly, because the wrapper's reload() would wait for the answer and
    // leave nothing to drop.
    centre.centre().reload();
    centre.drop();
    ASSERT_TRUE(centre.requests().drain());
    QCoreApplication::processEvents();
    // Not even "downloaded" may appear: the answer is discarded before the centre handles it, and
    // the message stays unmarked for a later start.
    EXPECT_TRUE(centreLines(capture, 2).empty());
    EXPECT_FALSE(shown("late"));
}

// The feed entry also covers the less regular input: an escaped ampersand, a permanent value other
// than TRUE, which reads as false, an action with an empty address, which is kept, and a repeated
// attribute name, where the last value wins (blue, then red, gives red).
TEST(MessageCenter, AMessageCarriesItsFieldsActionsAndAttributes) {
    FeedServer server;
    server.put("messages.xml",
               feed("<message><id>full</id><title>Caf\xc3\xa9 &amp; more</title>"
                    "<content>Body</content><permanent>no</permanent>"
                    "<actions><action title=\"Open\" url=\"https://127.0.0.1:1/a\"/>"
                    "<action title=\"Later\" url=\"\"/></actions>"
                    "<attributes><attribute name=\"style\" value=\"blue\"/>"
                    "<attribute name=\"size\" value=\"1\"/>"
                    "<attribute name=\"style\" value=\"red\"/></attributes></message>"));
    // Declared before the centre so that it is destroyed after it.
    TestRequestPool requests;
    MessageCenter centre(requests.pool(),
                         {server.qurl("messages.xml"), "slideshow", "2.0.1.1055", "ubuntu-64", 1});
    std::vector<Feedback::Message> received;
    // Queued, so the message travels as a registered meta-type.
    QObject::connect(
        &centre, &MessageCenter::messageReceived, &centre,
        [&received](const Feedback::Message& m) { received.push_back(m); }, Qt::QueuedConnection);
    centre.reload();
    // A queued signal is delivered in a later turn of the event loop, so the test waits for the
    // message itself and not just for the end of the request.
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    const Feedback::Message& m = received[0];
    EXPECT_EQ(m.id, "full");
    EXPECT_EQ(m.title, QString::fromUtf8("Caf\xc3\xa9 & more"));
    EXPECT_EQ(m.content, "Body");
    EXPECT_FALSE(m.permanent);
    ASSERT_EQ(m.actions.size(), 2);
    EXPECT_EQ(m.actions[0].title, "Open");
    EXPECT_EQ(m.actions[0].url, "https://127.0.0.1:1/a");
    EXPECT_EQ(m.actions[1].title, "Later");
    EXPECT_EQ(m.attributes, (QMap<QString, QString>{{"style", "red"}, {"size", "1"}}));
    // Qt can queue an argument only if its type is known to the meta-type system; an unregistered
    // one would be dropped at run time with a warning, not refused by the compiler.
    for (const char* name : {"Feedback::Message", "Feedback::MessageAction", "Feedback::Ad"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}
