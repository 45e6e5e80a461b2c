/*
 * Checks what Feedback::Analytics sends over HTTP and what it logs, with a real request pool
 * underneath. Tests of the traffic start a local collector, create the analytics with its address,
 * send events through the static calls and read the collector's log back. Tests of failed requests
 * use a port where nothing listens and look for records in a LogCapture instead. There is one
 * analytics object per process, so an instance has to be released before the next is created. The
 * last two tests cover the client and affiliate ids, whose accessors keep the value of their first
 * read.
 */
#include "feedback/Analytics.h"

#include "AnalyticsCollector.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>

#include <regex>

using namespace corvane_test;
using Feedback::Analytics;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

// Equal to the default client id of AnalyticsUnderTest; the URIs expected below hold only while
// the two agree.
const char* const kClientId = "35009a79-1a05-49d7-b876-2b884d0f825b";

// Filters by severity, channel and class name, so that lines logged by other code in the process
// don't change the counts. The tests ask for severity 4 to get the line of a failed request and
// for 2 to get the note about a missing address.
std::vector<captured_record> analyticsRecords(const LogCapture& capture, int severity) {
    std::vector<captured_record> found;
    for (const auto& record : capture.records()) {
        if (record.severity == severity && record.channel == std::string("Feedback") &&
            record.class_name == std::string("Analytics"))
            found.push_back(record);
    }
    return found;
}

// The URI up to its cache buster, which must close it.
std::string withoutCacheBuster(const std::string& uri) {
    // The number varies from call to call, so it is cut off before an exact comparison:
    // "...&ev=3&z=-412" becomes "...&ev=3". The `$` makes the check fail if another parameter ever
    // follows it.
    static const std::regex buster("&z=-?[0-9]{1,5}$");
    EXPECT_TRUE(std::regex_search(uri, buster)) << uri;
    return std::regex_replace(uri, buster, "");
}

}  // namespace

// Pins the whole query, with the order of its parameters. `tid` is empty because
// AnalyticsUnderTest passes an empty string as the second argument of create().
TEST(Analytics, TheExampleEventArrivesAsItsQueryWithTheFixedHeaders) {
    AnalyticsCollector collector;
    AnalyticsUnderTest analytics(collector.collectUrl());
    Analytics::addEvent("Application", "Run", "Less than 10", 3);
    // addEvent() may return before the request has reached the server, so the log is polled. The
    // size is asserted first because hits[0] on an empty vector would be undefined.
    const auto hits = collector.waitForHits(1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(withoutCacheBuster(hits[0].uri),
              std::string("/collect?v=1&tid=&cid=") + kClientId +
                  "&t=event&an=Feedback%20Tests&av=2.0.1.1055"
                  "&ec=Application&ea=Run&el=Less%20than%2010&ev=3");
    EXPECT_EQ(hits[0].userAgent, "corvane-analytics");
    EXPECT_EQ(hits[0].cacheControl, "no-cache, no-store");
}

TEST(Analytics, ScheduledAndEventPropertiesGoOutOnceInOneObject) {
    AnalyticsCollector collector;
    AnalyticsUnderTest analytics(collector.collectUrl());
    // Scheduling sends nothing by itself; the properties wait for the next event. The Run event
    // merges them into its own map and uses them up, so the Platform event goes out without
    // `cprop`. The pool has one request in flight at a time, which makes hits[0] the Run event.
    Analytics::scheduleUserProperties({{"affiliate", "x"}, {"start_day", 1}});
    Analytics::addEvent("Application", "Run", "", boost::none, {{"start_day", 5}});
    Analytics::addEvent("Application", "Platform");
    const auto hits = collector.waitForHits(2);
    ASSERT_EQ(hits.size(), 2u);
    // {"affiliate":"x","start_day":5}: the event's value wins.
    EXPECT_EQ(withoutCacheBuster(hits[0].uri),
              std::string("/collect?v=1&tid=&cid=") + kClientId +
                  "&t=event&an=Feedback%20Tests&av=2.0.1.1055&ec=Application&ea=Run"
                  "&cprop=%7B%22affiliate%22%3A%22x%22%2C%22start_day%22%3A5%7D");
    EXPECT_THAT(hits[1].uri, HasSubstr("&ea=Platform&z="));
    EXPECT_THAT(hits[1].uri, Not(HasSubstr("cprop")));
}

TEST(Analytics, QueryPartsFollowLabelValueAndEncoding) {
    TestRequestPool requests;
    // eventQuery() is called directly, so neither a collector nor a backend is needed. The id,
    // name and version contain spaces, `&`, `=` and `/` to show that each is encoded and can't
    // break the query apart.
    Analytics::create(requests.pool(), QStringLiteral("UA 1"), QStringLiteral("id&x=1"),
                      QStringLiteral("My App"), QStringLiteral("2.0 beta/x"),
                      Analytics::Backends());
    Analytics* analytics = Analytics::instance();
    ASSERT_NE(analytics, nullptr);
    const QString base = "?v=1&tid=UA%201&cid=id%26x%3D1&t=event&an=My%20App&av=2.0%20beta%2Fx";
    // An empty label leaves out `el` and boost::none leaves out `ev`, while a value of 0 is still
    // sent as `ev=0`. The characters `~`, `_`, `-` and `.` stay as they are, and other text is
    // encoded by its UTF-8 bytes, so one accented letter gives %C3%A9.
    const struct {
        const char* label;
        boost::optional<int> value;
        QVariantMap properties;
        QString expected;
    } cases[] = {
        {"", boost::none, {}, "&ec=C&ea=A"},
        {"", 0, {}, "&ec=C&ea=A&ev=0"},
        {"a~b_c-d.e", -7, {}, "&ec=C&ea=A&el=a~b_c-d.e&ev=-7"},
        {"\xc3\xa9t\xc3\xa9 #1&2", boost::none, {}, "&ec=C&ea=A&el=%C3%A9t%C3%A9%20%231%262"},
        {"", boost::none, {{"k", "v w"}}, "&ec=C&ea=A&cprop=%7B%22k%22%3A%22v%20w%22%7D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            analytics->eventQuery("C", "A", QString::fromUtf8(c.label), c.value, c.properties),
            base + c.expected)
            << c.label;
    }
    Analytics::release();
}

// One draw can show only one sign, so 400 are taken and both signs must turn up among them. mid(3)
// skips the "&z=" in front of the number.
TEST(Analytics, TheCacheBusterIsASignedNumberWithinSixteenBits) {
    bool negative = false;
    bool positive = false;
    for (int i = 0; i < 400; ++i) {
        const QString buster = Analytics::cacheBuster();
        ASSERT_TRUE(buster.startsWith("&z=")) << buster.toStdString();
        bool ok = false;
        const int number = buster.mid(3).toInt(&ok);
        ASSERT_TRUE(ok) << buster.toStdString();
        EXPECT_GE(number, -65535);
        EXPECT_LE(number, 65535);
        negative = negative || number < 0;
        positive = positive || number > 0;
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(positive);
}

TEST(Analytics, AFailedHitLeavesOneErrorLine) {
    // Declared before the analytics and therefore destroyed after it, so the capture covers the
    // whole life of the sender.
    LogCapture capture;
    AnalyticsUnderTest analytics(QString::fromStdString(closedPortUrl("/collect")));
    Analytics::addEvent("Application", "Run");
    ASSERT_TRUE(processEventsUntil([&] { return !analyticsRecords(capture, 4).empty(); }));
    // The wait above ends at the first error line. Draining the pool and processing events once
    // more gives a second line the chance to appear, so the count of one means something.
    ASSERT_TRUE(analytics.requests().drain());
    QCoreApplication::processEvents();
    const auto errors = analyticsRecords(capture, 4);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, MatchesRegex("request error: Request to 'http://127\\.0\\.0\\.1:"
                                                "[0-9]+/collect\\?v=1.*' failed .*\nContent: "));
}

TEST(Analytics, ASenderGoneBeforeItsResponseLogsNothing) {
    LogCapture capture;
    auto analytics =
        std::make_unique<AnalyticsUnderTest>(QString::fromStdString(closedPortUrl("/collect")));
    TestRequestPool& requests = analytics->requests();
    QSharedPointer<corvane::http::HttpRequestsPool> pool = requests.pool();
    Analytics::addEvent("Application", "Run");
    // Released right after the event was queued. The pool belongs to the TestRequestPool and lives
    // on, so drain() can still wait for the failed request to end. The destructor of
    // AnalyticsUnderTest releases a second time, which has to be harmless.
    Feedback::Analytics::release();
    ASSERT_TRUE(requests.drain());
    QCoreApplication::processEvents();
    EXPECT_TRUE(analyticsRecords(capture, 4).empty());
}

TEST(Analytics, ASynchronousEventHasItsAnswerWhenItReturns) {
    LogCapture capture;
    {
        // The block releases this instance before the one with the working collector is created.
        AnalyticsUnderTest analytics(QString::fromStdString(closedPortUrl("/collect")));
        // The final `false` makes the call synchronous. Only events already posted are delivered
        // afterwards, with no waiting loop, so an error line that came later would fail the test.
        Analytics::addEvent("Installer", "Finish", "", boost::none, {}, false);
        // The error line was posted before the call returned.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(analyticsRecords(capture, 4).size(), 1u);
    }
    AnalyticsCollector collector;
    AnalyticsUnderTest analytics(collector.collectUrl());
    Analytics::addEvent("Installer", "Finish", "", boost::none, {}, false);
    const auto hits = collector.waitForHits(1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_THAT(hits[0].uri, HasSubstr("&ec=Installer&ea=Finish&z="));
}

TEST(Analytics, BackendsWithoutAnAddressSendNothingAndSaySoOnce) {
    LogCapture capture;
    TestRequestPool requests;
    // Only GoogleBackend gets an address. The setting of CorvaneBackend must be absent at this
    // point, or collectors() would list two entries and no note would be logged.
    QSettings().setValue(Analytics::collectorSettingsKey(Analytics::GoogleBackend),
                         "http://127.0.0.1:9/collect");
    Analytics::create(requests.pool(), QString(), kClientId, "App", "1",
                      Analytics::CorvaneBackend | Analytics::GoogleBackend);
    EXPECT_EQ(Analytics::instance()->collectors(), QStringList{"http://127.0.0.1:9/collect"});
    const auto notes = analyticsRecords(capture, 2);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0].message, HasSubstr("Analytics/collectorUrl"));
    Analytics::release();

    QSettings().setValue(Analytics::collectorSettingsKey(Analytics::CorvaneBackend),
                         "http://127.0.0.1:8/collect");
    Analytics::create(requests.pool(), QString(), kClientId, "App", "1",
                      Analytics::GoogleBackend | Analytics::CorvaneBackend);
    // The flags are a bit set and carry no order: CorvaneBackend's address comes first here
    // although it is named last in create().
    EXPECT_EQ(Analytics::instance()->collectors(),
              (QStringList{"http://127.0.0.1:8/collect", "http://127.0.0.1:9/collect"}));
    Analytics::release();
    // Without an instance the static calls do nothing.
    Analytics::scheduleUserProperties({{"a", 1}});
    Analytics::addEvent("Application", "Run");
}

TEST(Analytics, TheClientIdIsMadeOnceAndKept) {
    QSettings settings;
    settings.remove("Analytics/clientId");
    const QString first = Feedback::detail::loadClientId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    EXPECT_EQ(settings.value("Analytics/clientId").toString(), first);
    EXPECT_EQ(Feedback::detail::loadClientId(), first);

    // A stored but empty id counts as none, so a new one is made and stored. Its 36 characters are
    // 32 hex digits and four hyphens.
    settings.setValue("Analytics/clientId", QString());
    const QString fresh = Feedback::detail::loadClientId();
    EXPECT_EQ(fresh.size(), 36);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(settings.value("Analytics/clientId").toString(), fresh);

    // A stored id of any form is used as it is, and kept for the process.
    settings.setValue("Analytics/clientId", "not a uuid");
    // loadClientId() looked at the setting again on each call above, whereas Analytics::clientId()
    // keeps its first result. The expectation therefore needs this to be the first call of
    // clientId() in the process.
    EXPECT_EQ(Analytics::clientId(), "not a uuid");
    settings.setValue("Analytics/clientId", "other");
    EXPECT_EQ(Analytics::clientId(), "not a uuid");
}

TEST(Analytics, TheAffiliateIdIsReadOncePerProcess) {
    // Has to be stored before anything in the process reads the affiliate id, as later changes are
    // ignored. The `&` comes back unencoded; encoding is left to the query.
    QSettings().setValue("Analytics/affiliateId", "partner&1");
    EXPECT_EQ(Analytics::affiliateId(), "partner&1");
    QSettings().setValue("Analytics/affiliateId", "changed");
    EXPECT_EQ(Analytics::affiliateId(), "partner&1");
}
