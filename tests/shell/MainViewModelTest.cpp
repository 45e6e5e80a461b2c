/*
 * Checks MainViewModel, which stands between the update manager, the message and news centres and
 * the main window. The update tests run a real manager on two appcasts from a web server that the
 * whole suite shares. The other tests pass null for whatever collaborator they do not need, which
 * also shows that the view model works without it. Messages and alerts are followed through
 * HookedViewModel, which overrides the two hooks and records what reaches them, and the alert test
 * adds a real window to check the order of hook and window.
 */
#include "apputils/MainViewModel.h"

#include "AppTestSupport.h"
#include "MainTestSupport.h"
#include "http/HttpTestServers.h"
#include "softwareupdate/ManagerTestSupport.h"

#include "feedback/AnalyticsCollector.h"
#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"
#include "mvvm/Dialog.h"
#include "softwareupdate/Manager.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using AppUtils::Qml::MainViewModel;
using SoftwareUpdate::Manager;

// Builds a feed with a single release and puts the version in its title, link and version element.
// Names under the "invalid" domain are reserved and do not resolve, so nothing can be fetched
// through this feed by mistake.
std::string appcast(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
           "<title>Updates</title><item><title>Release " +
           version + "</title><description>notes</description>" + "<link>https://example.invalid/" +
           version + "</link><sparkle:version>" + version +
           "</sparkle:version><enclosure url=\"https://example.invalid/p.zip\" md5=\"00\"/>"
           "</item></channel></rss>";
}

// A view model that keeps what reaches its two hooks.
class HookedViewModel : public MainViewModel {
public:
    using MainViewModel::MainViewModel;
    // Both lists are public so that a test can compare them after the call that should have filled
    // them.
    QStringList alerts;
    QStringList messages;

protected:
    void processAlert(const QString& message) override {
        // The window comes up after the hook.
        const QWindow* window = app_test::mainWindow();
        // The suffix puts the order of events into the recorded text: if the window were raised
        // before the hook, "--open a.jpg" would be kept as "--open a.jpg (window up)" and the
        // comparison would fail.
        alerts << message + (window && window->isVisible() ? " (window up)" : "");
    }
    void onMessageReceived(const Feedback::Message& message) override { messages << message.id; }
};

// Starts one web server for the suite and clears the settings before each test, since these tests
// use a ManagerRig directly and not the MainRig that clears them itself.
class MainViewModelCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = new corvane_test::Nginx();
        // The tests expect 2.2 to end as an available update and 2.0.1.1055 to end as no update.
        corvane_test::writeFile(nginx_->file("newer.xml"), appcast("2.2"));
        corvane_test::writeFile(nginx_->file("current.xml"), appcast("2.0.1.1055"));
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }
    void SetUp() override { app_test::clearSettings(); }

    static QString url(const std::string& path) {
        return QString::fromStdString(nginx_->url(path));
    }

    // Static because the suite's set-up and tear-down run without a fixture object.
    static corvane_test::Nginx* nginx_;
};

corvane_test::Nginx* MainViewModelCheck::nginx_ = nullptr;

TEST_F(MainViewModelCheck, ChecksAreOfferedOnlyWhileTheManagerRests) {
    const struct {
        const char* feed;
        Manager::State end;
    } cases[] = {{"/newer.xml", Manager::UpdateAvailableState},
                 {"/current.xml", Manager::NoUpdateState}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed);
        softwareupdate_test::ManagerRig rig(url(c.feed));
        MainViewModel viewModel(rig.manager, nullptr, nullptr);
        EXPECT_TRUE(viewModel.checkUpdatesAvailable());
        // The value at each announcement, beside the manager's state then.
        std::vector<std::pair<int, bool>> seen;
        // Counts the manager's own state changes, to be compared with the number of announcements
        // the view model made.
        QSignalSpy states(rig.manager.data(), &Manager::stateChanged);
        QObject::connect(&viewModel, &MainViewModel::checkUpdatesAvailableChanged, &viewModel, [&] {
            seen.emplace_back(rig.manager->state(), viewModel.checkUpdatesAvailable());
        });

        viewModel.checkUpdates();
        // There is no wait before this: the manager is expected to enter CheckingState, and the
        // view model to announce it, before checkUpdates() returns.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), std::make_pair(int(Manager::CheckingState), false));
        ASSERT_TRUE(softwareupdate_test::waitFor([&] { return rig.manager->state() == c.end; }));
        // A listener that reads the property inside the signal must already get the new value,
        // hence the pairs recorded at each announcement: (checking, false) first and (end state,
        // true) last.
        EXPECT_EQ(seen.back(), std::make_pair(int(c.end), true));
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(states.count()))
            << "one announcement per state change";

        // A second check from where the first ended goes the same way.
        seen.clear();
        viewModel.checkUpdates();
        // The manager already rested in the same end state before this check, so the state alone
        // would prove nothing. Requiring an announcement as well shows that a second check did
        // run.
        ASSERT_TRUE(softwareupdate_test::waitFor(
            [&] { return !seen.empty() && rig.manager->state() == c.end; }));
        EXPECT_EQ(seen.front(), std::make_pair(int(Manager::CheckingState), false));
        EXPECT_EQ(seen.back(), std::make_pair(int(c.end), true));
    }
}

TEST(MainViewModel, WithoutAManagerNoCheckIsOffered) {
    MainViewModel viewModel(nullptr, nullptr, nullptr);
    EXPECT_FALSE(viewModel.checkUpdatesAvailable());
    // With no manager this call has nothing to start; the test passes when it simply returns.
    viewModel.checkUpdates();
    EXPECT_EQ(viewModel.newsCenter(), nullptr);
}

TEST(MainViewModel, TheManagersQuitRequestEndsTheEventLoop) {
    softwareupdate_test::ManagerRig rig;
    MainViewModel viewModel(rig.manager, nullptr, nullptr);
    // Posted and not emitted here, because a quit asked for before exec() has no loop to end. The
    // timer fires once the loop is running.
    QTimer::singleShot(0, rig.manager.data(), [&] { emit rig.manager->quitRequested(); });
    // The bound: a loop that nothing ends returns 1.
    QTimer::singleShot(app_test::waitMs, qApp, [] { QCoreApplication::exit(1); });
    // Quitting ends the loop with 0 and the bound above ends it with 1, so the return value tells
    // which came first.
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(MainViewModel, AboutNamesTheOrganisationUnlessACompanyIsSet) {
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.4"));
    // The stage is joined to the version with a space, "3.1.4" and "beta" giving "3.1.4 beta"; an
    // empty stage adds neither text nor space.
    const struct {
        const char* stage;
        const char* version;
    } cases[] = {{"", "3.1.4"}, {"beta", "3.1.4 beta"}};
    for (const auto& c : cases) {
        MainViewModel viewModel(nullptr, nullptr, nullptr, QString::fromLatin1(c.stage));
        const auto about = viewModel.property("about").value<Gui::About>();
        EXPECT_EQ(about.company(), QCoreApplication::organizationName());
        EXPECT_EQ(about.version(), QLatin1String(c.version));
        EXPECT_EQ(about.years(), QString::number(QDate::currentDate().year()));
    }
    QCoreApplication::setApplicationVersion(QString());
}

TEST(MainViewModel, OwnsItsCentresAndHandsMessagesToItsHook) {
    corvane_test::TestRequestPool requests;
    auto messages = std::make_unique<Feedback::MessageCenter>(requests.pool(),
                                                              Feedback::MessageCenter::Context());
    auto news = std::make_unique<Feedback::NewsCenter>(requests.pool(), QString());
    // These pointers become null when their objects are deleted. They are taken before the centres
    // are moved away and show after the block that the view model destroyed both.
    QPointer<Feedback::MessageCenter> messageCenter = messages.get();
    QPointer<Feedback::NewsCenter> newsCenter = news.get();
    {
        HookedViewModel viewModel(nullptr, std::move(messages), std::move(news));
        EXPECT_EQ(viewModel.property("newsCenter").value<Feedback::NewsCenter*>(),
                  newsCenter.data());
        Feedback::Message message;
        message.id = QStringLiteral("m-1");
        // Sent from the centre that the view model now owns, so the message takes the same path as
        // a real one and must arrive in the hook.
        emit messageCenter->messageReceived(message);
        EXPECT_EQ(viewModel.messages, QStringList{"m-1"});
    }
    EXPECT_TRUE(messageCenter.isNull());
    EXPECT_TRUE(newsCenter.isNull());
}

// The alert path through a real window: a small main window shown hidden by
// the window service answers alertTriggered by asking its window manager to
// flag it, as the main window view does.
TEST(MainViewModelAlert, RaisesTheMainWindowOncePerAlert) {
    app_test::ViewFiles views;
    const QString view = views.write("AlertMain.qml", QStringLiteral(R"(
import QtQuick 2.15
Item {
    width: 120; height: 80
    property int alerts: 0
    Connections {
        target: dataContext
        function onAlertTriggered() { alerts += 1; windowContext.alert(5000) }
    }
})"));
    // An alert needs neither the manager nor the centres, so all three are null.
    HookedViewModel viewModel(nullptr, nullptr, nullptr);
    // A hidden main window stays, as the application keeps it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Mvvm::Qml::Dialog dialog;
    dialog.showDialog(view, &viewModel, Mvvm::Qml::Dialog::MainWindow, nullptr, true);
    QQuickView* window = app_test::mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->isVisible());
    QSignalSpy triggered(&viewModel, &MainViewModel::alertTriggered);

    for (const QString& message : {QString(), QStringLiteral("--open a.jpg")}) {
        SCOPED_TRACE(message.toStdString());
        // Hidden again for each message, so both the empty one and the one with text have to raise
        // the window by themselves.
        window->hide();
        triggered.clear();
        viewModel.receiveAlert(message);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(triggered.count(), 1);
    }
    // The entries must lack the "(window up)" suffix that the hook adds when it finds the window
    // visible.
    EXPECT_EQ(viewModel.alerts, (QStringList{"", "--open a.jpg"}))
        << "the hook runs first, while the window is still hidden";
    EXPECT_EQ(window->rootObject()->property("alerts").toInt(), 2);
    // The view model is a local of this test, so the window showing it has to go before the end of
    // the body.
    app_test::closeViews();
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
