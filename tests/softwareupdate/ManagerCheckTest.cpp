/*
 * Runs update checks against real local HTTP servers and compares what the manager reports, stores
 * and remembers. The feeds are served by one nginx shared by the suite, while settings and the
 * event log start afresh for each test. A test builds a rig on a feed address, attaches a signal
 * log, runs a check until the manager leaves CheckingState and compares the recorded lines. In
 * those lines "state 0" is NoUpdateState, "state 1" CheckingState and "state 2"
 * UpdateAvailableState. A held-back server covers what happens while a check is still under way.
 */
#include "softwareupdate/Manager.h"

#include "AppcastText.h"
#include "ManagerTestSupport.h"
#include "http/HttpTestServers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

using SoftwareUpdate::Manager;
using softwareupdate_test::appcastFeed;
using softwareupdate_test::EventLog;
using softwareupdate_test::ManagerRig;
using Signals = softwareupdate_test::SignalLog;
using softwareupdate_test::waitFor;

// The filled enclosure makes this an automatic release; the manual feed below has an empty one.
// Title and notes carry the version, so a test can tell which item a text came from.
std::string releaseItem(const std::string& version, const std::string& extra = "") {
    return "<item><title>Release " + version + "</title><description>notes " + version +
           "</description><link>https://example.invalid/" + version + "</link>" + extra +
           "<sparkle:version>" + version +
           "</sparkle:version><enclosure url=\"https://example.invalid/p.zip\" md5=\"00\"/></item>";
}

class ManagerCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once for the suite: the tests only read the feeds, so they can share them.
        nginx_ = new corvane_test::Nginx("    location = /missing { return 404; }\n");
        corvane_test::writeFile(
            nginx_->file("manual.xml"),
            appcastFeed("<item><title>Manual</title><link>https://example.invalid/m</link>"
                        "<sparkle:version>9.0</sparkle:version><enclosure/></item>"));
        // Two releases above the running version: the offer names 2.2 but gathers the notes of
        // both.
        corvane_test::writeFile(nginx_->file("newer.xml"),
                                appcastFeed(releaseItem("2.2") + releaseItem("2.1")));
        corvane_test::writeFile(nginx_->file("current.xml"),
                                appcastFeed(releaseItem("2.0.1.1055")));
        // The plain version 2.0 is below the 2.0.1.1055 of current.xml, so without beta access
        // nothing is newer. With it the conditional version counts and 3.0 is offered.
        corvane_test::writeFile(
            nginx_->file("beta.xml"),
            appcastFeed(
                "<item><title>Beta</title><link>https://example.invalid/b</link>"
                "<sparkle:conditionalVersion sparkle:beta=\"1\">3.0</sparkle:conditionalVersion>"
                "<sparkle:version>2.0</sparkle:version><enclosure "
                "url=\"https://example.invalid/u\" md5=\"m\"/></item>"));
        // This one breaks off inside open elements and fails as XML. The next is well formed but
        // has no channel, which gives the other error text.
        corvane_test::writeFile(nginx_->file("broken.xml"), "<rss><channel>");
        corvane_test::writeFile(nginx_->file("nochannel.xml"), "<rss><item/></rss>");
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }

    void SetUp() override {
        // A skipped version or an automatic update setting left by an earlier test would change
        // what a silent check reports.
        QSettings().remove(QStringLiteral("SoftwareUpdate"));
        events_ = std::make_unique<EventLog>();
    }
    void TearDown() override { events_.reset(); }
    QStringList& sentEvents() { return events_->sent; }

    static QString url(const std::string& path) {
        return QString::fromStdString(nginx_->url(path));
    }

    // Runs one check to its end.
    static void checkAndWait(Manager& manager, bool silent) {
        // The wait ends when the state leaves CheckingState. In the expected lists the outcome
        // signal follows that state change, so callers that compare at once rely on both being
        // emitted before control comes back here. A failed assertion leaves only this helper, not
        // the calling test.
        manager.check(silent);
        ASSERT_TRUE(waitFor([&] { return manager.state() != Manager::CheckingState; }));
    }

    static corvane_test::Nginx* nginx_;
    std::unique_ptr<EventLog> events_;
};

corvane_test::Nginx* ManagerCheck::nginx_ = nullptr;

TEST_F(ManagerCheck, ACheckEndsInItsSignalsInOrder) {
    struct Row {
        const char* what;
        std::string path;
        bool silent;
        bool beta;
        // The full sequence, compared in order: a missing, extra or misplaced signal fails the
        // row. Asked checks add "checkStarted", silent ones leave it out.
        QStringList expected;
    };
    const Row rows[] = {
        {"asked, newer",
         "/newer.xml",
         false,
         false,
         {"state 1", "checkStarted", "state 2", "updateAvailable 2.2"}},
        {"silent, newer", "/newer.xml", true, false, {"state 1", "state 2", "updateAvailable 2.2"}},
        {"asked, nothing newer",
         "/current.xml",
         false,
         false,
         {"state 1", "checkStarted", "state 0", "updateNotAvailable"}},
        {"silent, nothing newer", "/current.xml", true, false, {"state 1", "state 0"}},
        {"beta release without beta access",
         "/beta.xml",
         false,
         false,
         {"state 1", "checkStarted", "state 0", "updateNotAvailable"}},
        {"beta release with beta access",
         "/beta.xml",
         false,
         true,
         {"state 1", "checkStarted", "state 2", "updateAvailable 3.0"}},
        {"a manual update",
         "/manual.xml",
         false,
         false,
         {"state 1", "checkStarted", "state 2", "updateAvailable 9.0"}},
        {"unreadable XML",
         "/broken.xml",
         false,
         false,
         {"state 1", "checkStarted", "state 0", "updateFailed 2 can't read xml data"}},
        {"no channel",
         "/nochannel.xml",
         true,
         false,
         {"state 1", "state 0", "updateFailed 2 invalid xml data"}},
        {"an HTTP error status",
         "/missing",
         false,
         false,
         {"state 1", "checkStarted", "state 0", "updateFailed 1 code 404"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ManagerRig rig(url(row.path));
        Manager& manager = *rig.manager;
        manager.setBetaAccessEnabled(row.beta);
        // Attached after the beta setting and before the check, so the log begins with the check's
        // own "state 1".
        Signals spy(manager);
        checkAndWait(manager, row.silent);
        EXPECT_EQ(spy.seen, row.expected);
    }
}

TEST_F(ManagerCheck, AnOfferKeepsItsPatch) {
    ManagerRig rig(url("/newer.xml"));
    checkAndWait(*rig.manager, false);
    const SoftwareUpdate::Patch& patch = rig.manager->patch();
    EXPECT_EQ(patch.version, QStringLiteral("2.2"));
    EXPECT_EQ(patch.title, QStringLiteral("Release 2.2"));
    // Newest first, following the order of the items in the feed.
    EXPECT_EQ(patch.descriptions, QStringList({"notes 2.2", "notes 2.1"}));
    EXPECT_EQ(patch.compression, QStringLiteral("zip"));
    EXPECT_FALSE(patch.manual);
    // A check from the offer starts again.
    Signals spy(*rig.manager);
    checkAndWait(*rig.manager, false);
    EXPECT_EQ(spy.seen, QStringList({"state 1", "checkStarted", "state 2", "updateAvailable 2.2"}));
}

TEST_F(ManagerCheck, AScheduledCheckStartsNoDownloadPromptWhenUpdatesAreAutomatic) {
    ManagerRig rig(url("/newer.xml"));
    Manager& manager = *rig.manager;
    manager.setAutoUpdateEnabled(true);
    Signals spy(manager);
    checkAndWait(manager, true);
    // With automatic updates on, the find shows in the state alone: updateAvailable, which would
    // prompt the user, is held back.
    EXPECT_EQ(spy.seen, QStringList({"state 1", "state 2"}));

    // Not when the application cannot update itself, nor for a manual update.
    manager.setAutoUpdateAvailable(false);
    // The log keeps growing over checks, so it is emptied to compare the second one alone.
    spy.seen.clear();
    checkAndWait(manager, true);
    EXPECT_EQ(spy.seen, QStringList({"state 1", "state 2", "updateAvailable 2.2"}));

    ManagerRig manual(url("/manual.xml"));
    manual.manager->setAutoUpdateEnabled(true);
    Signals manualSpy(*manual.manager);
    checkAndWait(*manual.manager, true);
    EXPECT_EQ(manualSpy.seen, QStringList({"state 1", "state 2", "updateAvailable 9.0"}));
}

TEST_F(ManagerCheck, AFailedRequestIsReportedOnlyWhenTheUserAsked) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(corvane_test::freePort());
    // The description carries the system's error number, which differs between platforms, so the
    // expected text is built from the constant.
    const QString refused = QStringLiteral("code %1").arg(ECONNREFUSED);
    {
        ManagerRig rig(QString::fromStdString(closed + "/appcast.xml"));
        Signals spy(*rig.manager);
        checkAndWait(*rig.manager, false);
        EXPECT_EQ(spy.seen,
                  QStringList({"state 1", "checkStarted", "state 0", "updateFailed 1 " + refused}));
        EXPECT_EQ(sentEvents(),
                  QStringList({"Update/Failed/SoftwareUpdate::Manager: failed, error: 1, "
                               "description: " +
                               refused}));
    }
    // Emptied so that the last expectation speaks for the silent check only.
    sentEvents().clear();
    ManagerRig rig(QString::fromStdString(closed + "/appcast.xml"));
    Signals spy(*rig.manager);
    checkAndWait(*rig.manager, true);
    // Only a failed request stays quiet like this. A feed that arrives but is invalid is reported
    // even by a silent check, as the "no channel" row above shows.
    EXPECT_EQ(spy.seen, QStringList({"state 1", "state 0"}));
    EXPECT_TRUE(sentEvents().isEmpty());
}

// An appcast server that answers only when the test lets it.
class LateServer {
public:
    // The handler blocks until the promise is fulfilled. The future is shared, so a further
    // connection could wait on it too, or pass straight through once it is ready.
    LateServer()
        : released_(release_.get_future().share()),
          peer_([this](boost::asio::ip::tcp::socket& socket, const std::string&) {
              // After 20 seconds without a release the handler gives up and sends nothing, so a
              // stuck test cannot hold it forever.
              if (released_.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return;
              const std::string body = appcastFeed(releaseItem("2.2"));
              const std::string response =
                  "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body;
              // The client may have dropped the connection after a cancel, so a failed write does
              // not matter here.
              boost::system::error_code ignored;
              boost::asio::write(socket, boost::asio::buffer(response), ignored);
          }) {}
    // Frees a handler that is still waiting before the members are destroyed; otherwise it would
    // sit out its 20 seconds.
    ~LateServer() { answer(); }

    QString url() const { return QString::fromStdString(peer_.url("/appcast.xml")); }
    std::size_t requests() const { return peer_.requests().size(); }
    void answer() {
        // Setting a promise twice throws, and both the test and the destructor come through here.
        if (!answered_) release_.set_value();
        answered_ = true;
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    bool answered_ = false;
    // Declared last, so the future exists before a handler can run, and the peer is destroyed
    // before the future its handler waits on.
    corvane_test::RawPeer peer_;
};

TEST_F(ManagerCheck, WhileTheAnswerIsLate) {
    struct Row {
        const char* what;
        void (*during)(Manager&);
        QStringList expected;
        int failedEvents;
    };
    const Row rows[] = {
        {"a second check sends nothing",
         [](Manager& manager) {
             // Both calls come during CheckingState and are dropped. The request count stays at 1
             // and the log shows a single check.
             manager.check(false);
             manager.check(true);
         },
         {"state 1", "checkStarted", "state 2", "updateAvailable 2.2"},
         0},
        {"cancel ends the check in CancelError",
         [](Manager& manager) {
             // Cancelling does not change the state at once: the check ends later, through
             // updateFailed with CancelError (0) and an empty description.
             manager.cancel();
             EXPECT_EQ(manager.state(), Manager::CheckingState);
         },
         {"state 1", "checkStarted", "state 0", "updateFailed 0 "},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sentEvents().clear();
        LateServer server;
        ManagerRig rig(server.url());
        Manager& manager = *rig.manager;
        Signals spy(manager);
        manager.check(false);
        // The request must have reached the server first, so that the row acts on a check whose
        // answer is really pending.
        ASSERT_TRUE(waitFor([&] { return server.requests() == 1; }));
        row.during(manager);
        server.answer();
        ASSERT_TRUE(waitFor([&] { return manager.state() != Manager::CheckingState; }));
        EXPECT_EQ(server.requests(), 1u);
        EXPECT_EQ(spy.seen, row.expected);
        EXPECT_EQ(sentEvents().size(), row.failedEvents);
        // A cancelled check leaves no patch behind, even though the server sent its answer; the
        // other row keeps 2.2.
        EXPECT_EQ(manager.patch().version.isEmpty(), row.failedEvents == 1);
    }
}

TEST_F(ManagerCheck, SkipAndLaterAreRememberedForScheduledChecks) {
    const QString skipKey = QStringLiteral("SoftwareUpdate/skipVersion");
    ManagerRig rig(url("/newer.xml"));
    Manager& manager = *rig.manager;
    checkAndWait(manager, false);

    // Puts the question off: the offer stays open and an empty skip version is stored.
    manager.later();
    EXPECT_EQ(manager.state(), Manager::UpdateAvailableState);
    EXPECT_EQ(QSettings().value(skipKey), QVariant(QString()));

    // Stores the offered version, then drops the patch and leaves the offer, so a new check is
    // needed before 2.2 can be offered again.
    manager.skip();
    EXPECT_EQ(QSettings().value(skipKey), QVariant(QStringLiteral("2.2")));
    EXPECT_EQ(manager.state(), Manager::NoUpdateState);
    EXPECT_TRUE(manager.patch().version.isEmpty());

    // A scheduled check passes over the skipped version; an asked one offers it.
    Signals spy(manager);
    checkAndWait(manager, true);
    EXPECT_EQ(spy.seen, QStringList({"state 1", "state 0"}));
    spy.seen.clear();
    checkAndWait(manager, false);
    EXPECT_EQ(spy.seen, QStringList({"state 1", "checkStarted", "state 2", "updateAvailable 2.2"}));

    // Later forgets the skipped version.
    manager.later();
    // Silent like the check that passed over 2.2 above, but it finds the offer again because
    // later() replaced the stored version.
    checkAndWait(manager, true);
    EXPECT_EQ(manager.state(), Manager::UpdateAvailableState);
}

}  // namespace
