/*
 * Checks what a launch reports and which web pages it opens. Each test stores a run count or last
 * version in QSettings, makes the call and then reads the collector's hits or the addresses in a
 * UrlRecorder. reportLaunchStatistics() raises the stored count and records the running version;
 * its first argument allows the thanks page, its second the four events. scheduleShowOnRunPage()
 * opens the store page at certain counts. runCount() remembers its first read, so a setting
 * changed after that is seen only once detail::resetRunCount() has been called.
 */
#include "feedback/LaunchStatistics.h"

#include "AgreementDialog.h"
#include "AnalyticsCollector.h"
#include "TestLinks.h"
#include "UrlRecorder.h"
#include "agreement/Manager.h"
#include "base/Platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <ostream>

using namespace corvane_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// QVariantMap sorts its keys, so the order in which a test writes them doesn't matter: "platform"
// comes before "platform_version" in the text. {"affiliate", "partner 7"} becomes
// &cprop=%7B%22affiliate%22%3A%22partner%207%22%7D.
std::string cprop(const QVariantMap& properties) {
    return "&cprop=" +
           encoded(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(properties))
                                         .toJson(QJsonDocument::Compact)));
}

// The process's links and link parameters, as the application sets them.
// Runs the event loop until a timer of 1000 ms started now has fired, so
// every 1000 ms timer started before has fired too.
void runPastOneSecondTimers() {
    bool fired = false;
    QTimer::singleShot(1000, [&fired] { fired = true; });
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(processEventsUntil([&] { return fired; }));
}

const char* const kThanks =
    "https://127.0.0.1:1/thanks-for-installing?source=vellumo&redirect-locale=de";

}  // namespace

TEST(LaunchReport, StoredCountsGiveTheirBucketsAndTheScreenAndPlatformFollow) {
    AnalyticsCollector collector;
    AnalyticsUnderTest analytics(collector.collectUrl());
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const QString platform = Base::Platform::platform();
    const QString version = Base::Platform::version();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const std::string resolution = std::to_string(screen->geometry().width()) + "x" +
                                   std::to_string(screen->geometry().height());
    // The event carries the count from before the launch and the setting gets the next one: a
    // stored 9 is sent as `ev=9` in "Less than 10" and becomes 10. So 99 is the last count in
    // "Less than 100" and 100 the first in "More than 100". A negative count is taken as 0, which
    // makes it the first run, with the start day and year added.
    const struct {
        int stored;
        std::string run;
        int storedAfter;
    } cases[] = {
        {-3,
         "&ec=Application&ea=Run&el=First&ev=0" +
             cprop({{"start_day", today.dayOfYear()}, {"start_year", today.year()}}),
         1},
        {9, "&ec=Application&ea=Run&el=Less%20than%2010&ev=9", 10},
        {99, "&ec=Application&ea=Run&el=Less%20than%20100&ev=99", 100},
        {100, "&ec=Application&ea=Run&el=More%20than%20100&ev=100", 101},
    };
    // The collector's log grows through the whole loop, so this marks where a row's four hits
    // begin; the second row reads hits 4 to 7.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        QSettings().setValue("Notification/runCount", c.stored);
        QSettings().setValue("Notification/lastVersion", "1.0");
        Feedback::reportLaunchStatistics(false, true);
        EXPECT_EQ(QSettings().value("Notification/runCount").toInt(), c.storedAfter);
        EXPECT_EQ(QSettings().value("Notification/lastVersion").toString(), "2.0.1.1055");
        const auto hits = collector.waitForHits(seen + 4);
        ASSERT_EQ(hits.size(), seen + 4) << c.stored;
        // The "&z=" right after the expected text shows that nothing else follows, so rows after
        // the first carry no start day or year.
        EXPECT_THAT(hits[seen].uri, HasSubstr(c.run + "&z=")) << c.stored;
        EXPECT_THAT(
            hits[seen + 1].uri,
            HasSubstr("&ec=Application&ea=Platform&el=" + encoded(platform + "-" + version) +
                      cprop({{"platform_version", version}, {"platform", platform}}) + "&z="));
        EXPECT_THAT(hits[seen + 2].uri,
                    HasSubstr("&ec=Application&ea=Resolution&el=" + resolution + "&z="));
        EXPECT_THAT(hits[seen + 3].uri,
                    HasSubstr("&ec=Application&ea=LogicalDPI&el=" +
                              QString::number(screen->logicalDotsPerInch()).toStdString() + "&z="));
        seen += 4;
    }
    // Without send, or without analytics, only the count and version move.
    Feedback::reportLaunchStatistics(false, false);
    // The last row left 101 in the settings, and this call makes it 102 although nothing is sent.
    EXPECT_EQ(QSettings().value("Notification/runCount").toInt(), 102);
}

TEST(LaunchReport, TheAffiliateRidesWithTheRunEventOnly) {
    // Stored before the report because the affiliate id is kept from its first read in the
    // process.
    QSettings().setValue("Analytics/affiliateId", "partner 7");
    QSettings().setValue("Notification/runCount", 5);
    AnalyticsCollector collector;
    AnalyticsUnderTest analytics(collector.collectUrl());
    Feedback::reportLaunchStatistics(false, true);
    const auto hits = collector.waitForHits(4);
    ASSERT_EQ(hits.size(), 4u);
    // A count of 5 isn't a first run, so the affiliate is the only property in `cprop`.
    EXPECT_THAT(hits[0].uri, HasSubstr("&ea=Run&el=Less%20than%2010&ev=5" +
                                       cprop({{"affiliate", "partner 7"}}) + "&z="));
    EXPECT_THAT(hits[1].uri, Not(HasSubstr("affiliate")));
}

// One row of the thanks page test. A null `stored` means that no last version is in the settings,
// which counts as older than the running one.
struct ThanksCase {
    const char* stored;
    bool checkNewVersion;
    bool opens;

    // Names the row in test lists; a friend, so no overloads of batched files meet.
    friend void PrintTo(const ThanksCase& c, std::ostream* out) {
        *out << (c.stored ? c.stored : "none") << (c.checkNewVersion ? " checked" : " unchecked");
    }
};

class ThanksPage : public ::testing::TestWithParam<ThanksCase> {};

TEST_P(ThanksPage, OpensOneSecondAfterTheReportForANewerVersion) {
    installLinks();
    UrlRecorder recorder;
    if (GetParam().stored) QSettings().setValue("Notification/lastVersion", GetParam().stored);
    // No analytics instance exists here, so passing true for the events sends nothing.
    Feedback::reportLaunchStatistics(GetParam().checkNewVersion, true);
    // Holds in every row, also when the page stays closed and when the stored 2.0.2 is newer than
    // the running version.
    EXPECT_EQ(QSettings().value("Notification/lastVersion").toString(), "2.0.1.1055");
    // The helper's timer starts after any timer of the report, so an empty recorder afterwards
    // means that no page was scheduled, not that it is still to come.
    runPastOneSecondTimers();
    if (!GetParam().opens) {
        EXPECT_TRUE(recorder.opened().empty());
        return;
    }
    ASSERT_EQ(recorder.opened().size(), 1u);
    EXPECT_EQ(recorder.opened()[0].url.toString(), kThanks);
    // 990 instead of 1000 leaves 10 ms of slack between the timer and the recorder's clock.
    EXPECT_GE(recorder.opened()[0].atMs, 990);
}

// Versions compare by their numbers: 2.0.1.999 is older than 2.0.1.1055.
INSTANTIATE_TEST_SUITE_P(
    Versions, ThanksPage,
    ::testing::Values(ThanksCase{nullptr, true, true}, ThanksCase{"2.0.1.999", true, true},
                      ThanksCase{"2.0.1.1055", true, false}, ThanksCase{"2.0.2", true, false},
                      ThanksCase{nullptr, false, false}, ThanksCase{"2.0.1.999", false, false}));

TEST(ThanksPageAgreement, APendingAgreementDefersThePagesUntilAccepted) {
    installLinks();
    // The process id in the name keeps test processes running side by side from sharing a folder.
    const QString name =
        QStringLiteral("launch-agreement-%1").arg(QCoreApplication::applicationPid());
    const QString folder = QCoreApplication::applicationDirPath() + "/doc/" + name;
    QDir().mkpath(folder);
    {
        QFile text(folder + "/eula.txt");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Terms");
    }
    // Created before the report, so that the agreement is already pending when the pages would be
    // scheduled.
    Agreement::Manager::create(name, QStringLiteral("eula"), quint8(1));
    // The report turns 1 into 2, a count at which the store page would open. What holds it back
    // here is the pending agreement, not the count.
    QSettings().setValue("Notification/runCount", 1);
    UrlRecorder recorder;
    Feedback::reportLaunchStatistics(true, false);
    ASSERT_EQ(Feedback::runCount(), 2);
    // A show-on-run launch, but the agreement is pending.
    Feedback::scheduleShowOnRunPage();

    // Stays -1 unless the dialog's callback runs, which the assertion after show() checks before
    // the time is used.
    qint64 acceptedAt = -1;
    WhenShown accept([&](Agreement::AgreementView& view) {
        acceptedAt = recorder.elapsedMs();
        view.accept();
    });
    EXPECT_TRUE(Agreement::Manager::instance()->show());
    ASSERT_GE(acceptedAt, 0);
    ASSERT_TRUE(processEventsUntil([&] { return !recorder.opened().empty(); }));
    ASSERT_EQ(recorder.opened().size(), 1u);
    EXPECT_EQ(recorder.opened()[0].url.toString(), kThanks);
    // The second is measured from the acceptance, not from the report, so time spent in the dialog
    // doesn't count.
    EXPECT_GE(recorder.opened()[0].atMs - acceptedAt, 990);
    Agreement::Manager::release();
    QDir(folder).removeRecursively();
}

class ShowOnRunPage : public ::testing::TestWithParam<int> {};

TEST_P(ShowOnRunPage, OpensTheStoreOnTheSecondFourthAndEveryFifthLaunch) {
    const int count = GetParam();
    // A count of 5 is among the values and must not open the page; multiples of five open it from
    // 10 on.
    const bool opens = count == 2 || count == 4 || count == 10 || count == 15;
    installLinks();
    UrlRecorder recorder;
    QSettings().setValue("Notification/runCount", count);
    // Drops a count remembered from an earlier read, so that runCount() takes the value just
    // stored.
    Feedback::detail::resetRunCount();
    EXPECT_EQ(Feedback::runCount(), count);
    Feedback::scheduleShowOnRunPage();
    runPastOneSecondTimers();
    if (!opens) {
        EXPECT_TRUE(recorder.opened().empty());
        return;
    }
    ASSERT_EQ(recorder.opened().size(), 1u);
    EXPECT_EQ(recorder.opened()[0].url.toString(),
              QString("https://127.0.0.1:1/store?source=vellumo&redirect-locale=de"
                      "&ui_source=show-on-run-%1")
                  .arg(count));
}

INSTANTIATE_TEST_SUITE_P(Counts, ShowOnRunPage, ::testing::Values(1, 2, 3, 4, 5, 6, 9, 10, 15));

TEST(RunCount, IsReadOnceAndNeverNegative) {
    // There is no reset before the first read, so nothing in the process may have called
    // runCount() earlier. The -4 is returned as 0, and that 0 is what stays remembered: the stored
    // 7 is seen only after the reset.
    QSettings().setValue("Notification/runCount", -4);
    EXPECT_EQ(Feedback::runCount(), 0);
    QSettings().setValue("Notification/runCount", 7);
    EXPECT_EQ(Feedback::runCount(), 0);
    Feedback::detail::resetRunCount();
    EXPECT_EQ(Feedback::runCount(), 7);
}
