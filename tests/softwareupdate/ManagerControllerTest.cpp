/*
 * Drives the controller with a real manager and looks at what the user would see: the offer, the
 * progress window, message boxes, opened pages and stored settings. A test builds a Rig on a feed,
 * starts a check on its manager and waits through CheckEnd until the controller has dealt with the
 * outcome; then it inspects the controller's views. Message boxes block until they are answered,
 * so whatever answers them has to be in place before the check or call that opens one. Closed
 * dialogs go through deleteLater and vanish only when deferred deletes are processed.
 */
#include "softwareupdate/ManagerController.h"

#include "base/Launcher.h"
#include "softwareupdate/DownloadView.h"
#include "softwareupdate/UpdateView.h"

#include "AppcastText.h"
#include "DialogTestSupport.h"
#include "ManagerTestSupport.h"
#include "http/HttpTestServers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QMap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <sstream>
#include <string>

namespace {

using SoftwareUpdate::DownloadView;
using SoftwareUpdate::Manager;
using SoftwareUpdate::ManagerController;
using SoftwareUpdate::UpdateView;
using softwareupdate_test::appcastFeed;
using softwareupdate_test::BoxAnswer;
using softwareupdate_test::labelText;
using softwareupdate_test::ManagerRig;
using softwareupdate_test::part;
using softwareupdate_test::shownWindows;
using softwareupdate_test::waitFor;

const QString siteLink = QStringLiteral("https://site.example.invalid/home");
// The scheme is in mixed case on purpose of the test: the failure text expected below shows the
// bare address, without it.
const QString supportLink = QStringLiteral("MailTo:support@example.invalid");
// Three hours, in milliseconds, for both the first check and the interval, so that only checks
// started by a test run.
const ManagerController::Schedule noScheduledCheck{10800000, 10800000};

// Takes the place of the desktop browser for http, https and file
// addresses: records what the application opens.
class Browser : public QObject {
    Q_OBJECT

public:
    Browser() {
        // URL handlers are registered for the whole process, one per scheme, and are called by
        // slot name. That is why this class needs Q_OBJECT and a slot called "open".
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // Gives the schemes back, since the registration would otherwise outlast the object it points
    // to.
    ~Browser() override {
        for (const char* scheme : {"http", "https", "file"})
            Base::Launcher::restoreUrlHandler(QLatin1String(scheme));
    }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

// Set once the controller has handled the manager's report of a check: a
// queued marker posted after the controller's own queued slot.
class CheckEnd : public QObject {
public:
    explicit CheckEnd(Manager& manager) {
        // Posted events for one thread are delivered in the order they were posted. A CheckEnd
        // must therefore be connected after the controller, or its marker would be queued ahead of
        // the controller's slot.
        const auto mark = [this] {
            QMetaObject::invokeMethod(
                this, [this] { ++ended; }, Qt::QueuedConnection);
        };
        // A silent check that finds nothing emits none of these three signals, so waiting here for
        // its end would time out; such tests watch the state.
        connect(&manager, &Manager::updateAvailable, this, mark);
        connect(&manager, &Manager::updateNotAvailable, this, mark);
        connect(&manager, &Manager::updateFailed, this, mark);
    }
    // The count runs over the object's whole life: after a first check, the end of a second one is
    // waitForEnd(2).
    bool waitForEnd(int count = 1) {
        return waitFor([&] { return ended >= count; });
    }
    int ended = 0;
};

// A filled enclosure makes the update automatic: its button leads to the progress window. The
// empty enclosure of manualItem leads to the browser instead.
std::string automaticItem(const std::string& version) {
    return "<item><title>Release " + version + "</title><description>notes " + version +
           "</description><link>https://example.invalid/" + version + "</link><sparkle:version>" +
           version +
           "</sparkle:version><enclosure url=\"https://example.invalid/p.zip\" md5=\"00\"/></item>";
}

std::string manualItem(const std::string& link) {
    return "<item><title>Manual</title><link>" + link +
           "</link><sparkle:version>9.0</sparkle:version><enclosure/></item>";
}

// Counts the requests for `path` in an access log.
int requestsFor(const std::string& log, const std::string& path) {
    int count = 0;
    std::istringstream lines(log);
    // The space after the path ends the match there: looking for "/current.xml" does not count a
    // request for "/current.xml?silent".
    for (std::string line; std::getline(lines, line);)
        if (line.find("GET " + path + " ") != std::string::npos) ++count;
    return count;
}

class Controller : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = new corvane_test::Nginx("    location = /missing { return 404; }\n");
        corvane_test::writeFile(nginx_->file("newer.xml"), appcastFeed(automaticItem("2.2")));
        corvane_test::writeFile(nginx_->file("current.xml"),
                                appcastFeed(automaticItem("2.0.1.1055")));
        corvane_test::writeFile(nginx_->file("manual.xml"),
                                appcastFeed(manualItem("https://example.invalid/m")));
        corvane_test::writeFile(nginx_->file("local.xml"),
                                appcastFeed(manualItem("file:///etc/hosts")));
        corvane_test::writeFile(nginx_->file("script.xml"),
                                appcastFeed(manualItem("javascript:alert(1)")));
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }
    void SetUp() override { QSettings().remove(QStringLiteral("SoftwareUpdate")); }
    // Without an event loop running between tests, closed dialogs would linger and could still be
    // found by the next test.
    void TearDown() override {
        // The dialogs that went with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QString url(const std::string& path) {
        return QString::fromStdString(nginx_->url(path));
    }

    // A controller over a fresh manager, with the first check put off.
    struct Rig {
        explicit Rig(const QString& appcast,
                     const ManagerController::Schedule& schedule = noScheduledCheck)
            : manager(appcast),
              controller(manager.manager, siteLink, supportLink, schedule),
              end(*manager.manager) {}
        Manager& updates() { return *manager.manager; }

        // The order matters: the controller is built on the manager, and CheckEnd has to connect
        // after the controller. Destruction runs the other way round, so the manager goes last.
        ManagerRig manager;
        ManagerController controller;
        CheckEnd end;
    };

    // A silent check that finds an update: the offer is shown.
    static UpdateView* offer(Rig& rig) {
        // Silent, so no progress window comes first. It waits for the first reported end only, so
        // it fits a rig that has not completed a check yet. The result is null when the controller
        // shows no offer.
        rig.updates().check(true);
        EXPECT_TRUE(rig.end.waitForEnd());
        return rig.controller.updateView();
    }

    static corvane_test::Nginx* nginx_;
};

corvane_test::Nginx* Controller::nginx_ = nullptr;

TEST_F(Controller, TheScheduleDefaultsToTenSecondsThenEveryThreeHours) {
    const ManagerController::Schedule schedule;
    EXPECT_EQ(schedule.firstCheckMs, 10000);
    EXPECT_EQ(schedule.intervalMs, 10800000);

    ManagerRig rig;
    // Built without a schedule, so the defaults above apply.
    ManagerController controller(rig.manager, siteLink, supportLink);
    const auto* timer = controller.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    // Right after construction the repeating timer already runs at the full interval; the earlier
    // first check does not show in it.
    EXPECT_EQ(timer->interval(), 10800000);
}

TEST_F(Controller, SilentChecksRunOnScheduleAndShowNothingWithoutAnUpdate) {
    // The query string sets these requests apart in the access log, which the whole suite shares.
    const std::string path = "/current.xml?silent";
    BoxAnswer boxes;
    // First check after 50 ms, then one every 300 ms. Three requests therefore prove the first
    // check and at least two repeats.
    Rig rig(url(path), {50, 300});
    ASSERT_TRUE(waitFor([&] { return requestsFor(nginx_->accessLog(), path) >= 1; }));
    ASSERT_TRUE(waitFor([&] { return requestsFor(nginx_->accessLog(), path) >= 3; }));
    // A silent check without an update ends in the state alone.
    ASSERT_TRUE(waitFor([&] { return rig.updates().state() == Manager::NoUpdateState; }));
    // Checked only once the state is back at NoUpdateState, so the last answer has been handled
    // and no box or window came of it.
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_TRUE(shownWindows<QDialog>().isEmpty());
    EXPECT_EQ(rig.controller.updateView(), nullptr);
    EXPECT_EQ(rig.controller.downloadView(), nullptr);
}

TEST_F(Controller, AnAskedCheckShowsProgressThenItsOutcome) {
    struct Row {
        const char* what;
        QString appcast;
        bool offered;
        QString boxText;
        QString boxInformation;  // its start
        QStringList buttons;
    };
    // The part that both failing rows share. The closed port row stops before the number, because
    // the system's code for a refused connection differs between platforms.
    const QString failure = QStringLiteral(
        "Please download and install it manually from our site or contact us via "
        "support@example.invalid.\n\nerror 1, code ");
    const Row rows[] = {
        {"an update", url("/newer.xml"), true, {}, {}, {}},
        {"no update",
         url("/current.xml"),
         false,
         "You're up-to-date!",
         "Vellumo 2.0.1.1055 is currently the newest version available.",
         {"OK"}},
        {"not found",
         url("/missing"),
         false,
         "Can't automatically update application!",
         failure + "404",
         {"Close", "View Site"}},
        {"closed port",
         QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(corvane_test::freePort()),
         false,
         "Can't automatically update application!",
         failure,
         {"Close", "View Site"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoxAnswer boxes;
        Rig rig(row.appcast);
        QString progressWhenAnswered;
        // Runs directly when the manager changes state, while the controller's own handling of the
        // outcome is still queued. It thus catches the progress window just before it is closed.
        QObject::connect(&rig.updates(), &Manager::stateChanged, &rig.controller, [&] {
            // Skips the change into CheckingState; only the one that ends the check is of
            // interest.
            if (rig.updates().state() == Manager::CheckingState) return;
            DownloadView* progress = rig.controller.downloadView();
            // "none" stands for a window that is missing or hidden, so the failure message tells
            // this from a handler that never ran.
            progressWhenAnswered =
                progress && progress->isVisible() ? labelText(progress, "titleLabel") : "none";
        });
        rig.updates().check(false);
        ASSERT_TRUE(rig.end.waitForEnd());
        EXPECT_EQ(progressWhenAnswered, QStringLiteral("Checking for update..."));
        EXPECT_EQ(rig.controller.downloadView(), nullptr);

        UpdateView* offered = rig.controller.updateView();
        EXPECT_EQ(offered != nullptr, row.offered);
        if (offered) {
            EXPECT_TRUE(offered->isVisible());
        }
        // No box text in the row means that no box may appear, and there is nothing more to
        // compare.
        if (row.boxText.isEmpty()) {
            EXPECT_TRUE(boxes.seen.isEmpty());
            continue;
        }
        ASSERT_EQ(boxes.seen.size(), 1);
        const BoxAnswer::Seen& box = boxes.seen.first();
        EXPECT_EQ(box.title, QStringLiteral("Software Update"));
        EXPECT_EQ(box.text, row.boxText);
        EXPECT_TRUE(box.informativeText.startsWith(row.boxInformation))
            << box.informativeText.toStdString();
        // Message boxes order their buttons by platform, so both sides are compared sorted:
        // "Close" before "View Site".
        QStringList buttons = box.buttons;
        buttons.sort();
        EXPECT_EQ(buttons, row.buttons);
    }
}

TEST_F(Controller, TheFailureBoxOpensTheSiteOnlyThroughViewSite) {
    struct Row {
        QString press;  // empty: Escape
        QStringList opened;
    };
    const Row rows[] = {
        {"View Site", {siteLink}},
        {"Close", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.press.toStdString());
        Browser browser;
        // In place before the check starts, since the box blocks the controller until it is
        // answered.
        BoxAnswer boxes(row.press);
        Rig rig(url("/missing"));
        rig.updates().check(false);
        ASSERT_TRUE(rig.end.waitForEnd());
        // The box is opened while the controller handles the failure, so once the wait is over it
        // has been answered and its button acted upon.
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(browser.opened, row.opened);
    }
}

TEST_F(Controller, ACancelledCheckClosesTheProgressWindowWithoutABox) {
    BoxAnswer boxes;
    Rig rig(url("/newer.xml"));
    QList<Manager::Error> errors;
    QObject::connect(&rig.updates(), &Manager::updateFailed,
                     [&](Manager::Error error, const QString&) { errors << error; });
    rig.updates().check(false);
    // Cancelled before the event loop gets a turn. The check still ends through updateFailed, and
    // the controller has to tell CancelError from real failures to stay quiet.
    rig.updates().cancel();
    ASSERT_TRUE(rig.end.waitForEnd());
    EXPECT_EQ(errors, QList<Manager::Error>{Manager::CancelError});
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(rig.controller.downloadView(), nullptr);
    EXPECT_EQ(rig.controller.updateView(), nullptr);
}

TEST_F(Controller, ASecondFindReplacesTheOffer) {
    Rig rig(url("/newer.xml"));
    // A QPointer turns null when its object is destroyed, which shows that the first offer is
    // really gone and not just hidden.
    QPointer<UpdateView> first = offer(rig);
    ASSERT_TRUE(first);
    rig.updates().check(true);
    // The second end, as the check inside offer() was already counted.
    ASSERT_TRUE(rig.end.waitForEnd(2));
    // The replaced view went through deleteLater, so it exists until this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(rig.controller.updateView(), nullptr);
    EXPECT_EQ(shownWindows<UpdateView>(), QList<UpdateView*>{rig.controller.updateView()});
}

// A manual update opens its page in the browser; a feed whose link is not
// a web page offers nothing, so nothing can open it.
TEST_F(Controller, AManualUpdateOpensOnlyWebPagesAndNoProgressWindow) {
    struct Row {
        const char* appcast;
        QStringList opened;
    };
    const Row rows[] = {
        {"/manual.xml", {"https://example.invalid/m"}},
        {"/local.xml", {}},
        {"/script.xml", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.appcast);
        Browser browser;
        Rig rig(url(row.appcast));
        if (row.opened.isEmpty()) {
            // A silent check that finds nothing ends without a signal of
            // its own: it is over when the state came back.
            int states = 0;
            // Two changes make a complete check: into CheckingState and back to NoUpdateState.
            // Waiting for the state alone could succeed before the check had begun.
            QObject::connect(&rig.updates(), &Manager::stateChanged, [&] { ++states; });
            rig.updates().check(true);
            ASSERT_TRUE(waitFor([&] { return states == 2; }));
            EXPECT_EQ(rig.updates().state(), Manager::NoUpdateState);
        } else {
            UpdateView* view = offer(rig);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(part<QPushButton>(view, "actionButton")->text(),
                      QStringLiteral("Download Update"));
            // For a manual update this opens the item's link and closes the offer; there is no
            // download to show progress for.
            QTest::mouseClick(part<QPushButton>(view, "actionButton"), Qt::LeftButton);
        }
        EXPECT_EQ(browser.opened, row.opened);
        EXPECT_EQ(rig.controller.downloadView(), nullptr);
        EXPECT_EQ(rig.controller.updateView(), nullptr);
        EXPECT_TRUE(shownWindows<QDialog>().isEmpty());
    }
}

TEST_F(Controller, AnAutomaticInstallShowsTheProgressWindowWhichCancelCloses) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        Rig rig(url("/newer.xml"));
        UpdateView* view = offer(rig);
        ASSERT_NE(view, nullptr);
        // Starts the installation: the offer gives way to the progress window within the click, so
        // the checks below need no wait.
        QTest::mouseClick(part<QPushButton>(view, "actionButton"), Qt::LeftButton);
        EXPECT_EQ(rig.controller.updateView(), nullptr);
        DownloadView* progress = rig.controller.downloadView();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(labelText(progress, "titleLabel"), QStringLiteral("Downloading update..."));
        EXPECT_EQ(part<QProgressBar>(progress, "progressBar")->value(), 0);

        // Both ways out must act alike: Escape on the window has to cancel just as its button
        // does.
        if (escape)
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            QTest::mouseClick(part<QPushButton>(progress, "cancelButton"), Qt::LeftButton);
        EXPECT_EQ(rig.controller.downloadView(), nullptr);
        EXPECT_TRUE(shownWindows<QDialog>().isEmpty());
    }
}

TEST_F(Controller, SkipAndLaterAnswerTheManagerAndCloseTheOffer) {
    struct Row {
        const char* button;
        Manager::State state;
        QString skipped;
    };
    const Row rows[] = {
        {"skipButton", Manager::NoUpdateState, "2.2"},
        {"laterButton", Manager::UpdateAvailableState, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        // Needed for each row: the first leaves 2.2 as the skipped version, and the silent check
        // in offer() would then pass over it, so the second row would get no view.
        QSettings().remove(QStringLiteral("SoftwareUpdate"));
        Rig rig(url("/newer.xml"));
        UpdateView* view = offer(rig);
        ASSERT_NE(view, nullptr);
        // Skip stores the version and returns to NoUpdateState; Later keeps the manager at its
        // offer and stores no version. The window closes in both cases.
        QTest::mouseClick(part<QPushButton>(view, row.button), Qt::LeftButton);
        EXPECT_EQ(rig.controller.updateView(), nullptr);
        EXPECT_EQ(rig.updates().state(), row.state);
        EXPECT_EQ(QSettings().value(QStringLiteral("SoftwareUpdate/skipVersion")).toString(),
                  row.skipped);
        EXPECT_TRUE(shownWindows<QDialog>().isEmpty());
    }
}

TEST_F(Controller, TheAutomaticUpdateBoxFollowsTheManagersSetting) {
    struct Row {
        const char* appcast;
        bool available;
        // The box needs both an automatic update and an application that can update itself; the
        // second and third rows each take one of these away.
        bool boxShown;
    };
    const Row rows[] = {
        {"/newer.xml", true, true},
        {"/newer.xml", false, false},
        {"/manual.xml", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.appcast) + (row.available ? " available" : ""));
        Rig rig(url(row.appcast));
        // Set before the check, so that it already holds when the offer is built.
        rig.updates().setAutoUpdateAvailable(row.available);
        UpdateView* view = offer(rig);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->autoUpdateBox()->isVisible(), row.boxShown);
        if (!row.boxShown) continue;
        // From the box to the manager: the click enables the setting there and stores it.
        view->autoUpdateBox()->click();
        EXPECT_TRUE(rig.updates().autoUpdateEnabled());
        EXPECT_TRUE(QSettings().value(QStringLiteral("SoftwareUpdate/autoUpdate")).toBool());
        // And the other way: a change made on the manager unticks the box in the open offer.
        rig.updates().setAutoUpdateEnabled(false);
        EXPECT_FALSE(view->autoUpdateBox()->isChecked());
    }
}

TEST(UpdateMessageBox, AnswersWithTheIndexOfThePressedButton) {
    struct Row {
        QString extra;
        QString press;  // empty: Escape
        // An extra button comes first, as index 0, and pushes the closing button to 1. Without
        // one, OK is the only button and has index 0. Escape counts as the closing button.
        int result;
    };
    const Row rows[] = {
        {"View Site", "View Site", 0},
        {"View Site", "Close", 1},
        {"View Site", "", 1},
        {"", "OK", 0},
        {"", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.extra + "/" + row.press).toStdString());
        BoxAnswer answer(row.press);
        EXPECT_EQ(ManagerController::showMessageBox(QStringLiteral("Text"), QStringLiteral("More"),
                                                    row.extra),
                  row.result);
        ASSERT_EQ(answer.seen.size(), 1);
    }
}

// A failure can quote a package's entry names: markup in them is shown as
// it is and no link in them can be followed.
TEST(UpdateMessageBox, ShowsItsTextsAsPlainText) {
    const QString markup =
        QStringLiteral("<a href=\"https://evil.invalid/\">entry</a> <b>name</b>");
    // Makes sure the sample would be taken for rich text if the format were left to Qt's
    // detection; otherwise the test would prove nothing.
    ASSERT_TRUE(Qt::mightBeRichText(markup));
    struct Label {
        QString text;
        // The defaults are the values the test rejects, so a label that was not really read cannot
        // pass.
        Qt::TextFormat format = Qt::AutoText;
        bool opensLinks = true;
    };
    QMap<QString, Label> labels;
    // showMessageBox returns only when the box is closed, so the labels are read from a timer that
    // fires inside the box's own event loop.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be up yet; the timer simply tries again at its next tick.
        if (!box || !box->isVisible()) return;
        look.stop();
        // The object names Qt gives the two labels inside a QMessageBox; the second exists only
        // when there is informative text.
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            if (auto* label = box->findChild<QLabel*>(QLatin1String(name)))
                labels[QLatin1String(name)] = {label->text(), label->textFormat(),
                                               label->openExternalLinks()};
        }
        // Closes the box, which lets the blocked call below return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    look.start(5);
    ManagerController::showMessageBox(
        markup,
        SoftwareUpdate::manualUpdateText("SoftwareUpdate::ManagerController", supportLink,
                                         QStringLiteral("error 5, ") + markup),
        QStringLiteral("View Site"));
    // Both labels have to be found, or the loop below would check fewer than it should.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels["qt_msgbox_label"].text, markup);
    // The detail is placed last in the manual update text, so the markup must come out unchanged
    // at its end.
    EXPECT_TRUE(labels["qt_msgbox_informativelabel"].text.endsWith(", " + markup));
    for (const Label& label : labels) {
        EXPECT_EQ(label.format, Qt::PlainText);
        EXPECT_FALSE(label.opensLinks);
    }
}

TEST(UpdateMessageBox, GrabbedForALook) {
    // Names a folder for a picture of the box. When the variable is unset, only the width is
    // checked.
    const QString folder = qEnvironmentVariable("UPDATE_VIEWS_PNG_DIR");
    // Stays 0 if the box is never seen, which fails the check at the end.
    int width = 0;
    QTimer grab;
    QObject::connect(&grab, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped before the wait below, which processes events and would otherwise let this
        // handler run again inside itself.
        grab.stop();
        // Lets pending layout and paint events run before the box is measured and grabbed.
        QTest::qWait(50);
        width = box->width();
        if (!folder.isEmpty()) {
            EXPECT_TRUE(box->grab().save(QDir(folder).filePath("failure-box.png")));
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    grab.start(5);
    ManagerController::showMessageBox(
        QStringLiteral("Can't automatically update application!"),
        SoftwareUpdate::manualUpdateText("SoftwareUpdate::ManagerController", supportLink,
                                         QStringLiteral("error 1, code 404")),
        QStringLiteral("View Site"));
    EXPECT_GE(width, 320);
}

}  // namespace

#include "ManagerControllerTest.moc"
