/*
 * Runs usage statistics from an event to a local HTTP collector and compares the query texts that
 * arrive with the expected pairs. RequestPerformer builds the base URL from the server, the
 * installation's facts and the platform; RecommendationService, one per process, appends an
 * event's pairs to it and sends through the request pool. The server comes from RECO_TEST_SERVER
 * or a QSettings value, and the permission to send from another setting, so most tests prepare
 * these before init. Requests are asynchronous: hits and log records are counted after waiting for
 * the collector or draining the pool.
 */
#include "recommendation/RecommendationService.h"

#include "AnalyticsCollector.h"
#include "base/Platform.h"
#include "support/LogCapture.h"

#include <corvane/http/http_utils.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

// What the application object's destructor runs; Qt exports it but declares
// it only in a private header.
void qt_call_post_routines();

using namespace corvane_test;
using Recommendation::EventParameters;
using Recommendation::RecommendationService;
using Recommendation::RequestPerformer;

namespace {

// An event made of whatever pairs a test hands it, so no concrete event type of the application is
// needed.
class Parameters : public Recommendation::Event {
public:
    explicit Parameters(EventParameters parameters) : parameters_(std::move(parameters)) {}
    EventParameters parameters() const override { return parameters_; }

private:
    EventParameters parameters_;
};

// The pairs of a query text as sent, in order.
std::vector<std::string> pairsOf(const std::string& query) {
    std::vector<std::string> pairs;
    std::istringstream stream(query);
    // Splits at "&" alone and decodes nothing, so "a=1&b=2" gives "a=1" and "b=2", and an empty
    // query gives an empty list.
    for (std::string pair; std::getline(stream, pair, '&');) pairs.push_back(pair);
    return pairs;
}

// Takes its list by value, so the caller's order stays as it was. Comparing two sorted lists
// ignores the order of pairs but still notices a missing or doubled one.
std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

// The six pairs every request carries for this process.
std::vector<std::string> commonPairs() {
    // Matches a performer made with "id-1", "Feedback Tests" and "2.0/beta"; a test that passes
    // other facts cannot use it. The platform values differ between machines, so they are read and
    // encoded here at run time.
    return sorted({"cid=id-1", "an=Feedback%20Tests", "av=2.0%2Fbeta",
                   "_platform=" + encoded(Base::Platform::platform()),
                   "_os_name=" + encoded(Base::Platform::os()),
                   "_os_version=" + encoded(Base::Platform::version())});
}

// A request pool for each test, drained when the test ends. The process's
// service keeps the pool object until the application object ends.
class UsageStatistics : public ::testing::Test {
protected:
    TestRequestPool requests;
};

// Names the server for one scope. The end of the scope removes the variable instead of restoring
// an earlier value, so these objects must not be nested.
struct ScopedServer {
    explicit ScopedServer(const std::string& server) {
        setenv("RECO_TEST_SERVER", server.c_str(), 1);
    }
    ~ScopedServer() { unsetenv("RECO_TEST_SERVER"); }
};

std::vector<captured_record> serviceWarnings(const LogCapture& capture) {
    std::vector<captured_record> found;
    for (const auto& record : capture.records()) {
        // Channel and class must both match, so records of the HTTP layer about the same failure
        // are not counted.
        if (record.severity == 3 && record.channel == std::string("Recommendation") &&
            record.class_name == std::string("RecommendationService"))
            found.push_back(record);
    }
    return found;
}

TEST_F(UsageStatistics, TheBaseRequestCarriesTheInstallationsFacts) {
    AnalyticsCollector server;
    // The setting names another address than the variable below, so a base URL that starts with
    // the collector's address shows that the variable wins.
    QSettings().setValue(RequestPerformer::serverSettingsKey(), "http://127.0.0.1:9");
    {
        ScopedServer test(server.url(""));
        auto performer =
            RequestPerformer::create(requests.pool(), "id-1", "Feedback Tests", "2.0/beta");
        ASSERT_TRUE(performer);
        const std::string prefix = server.url("/vdr?");
        ASSERT_EQ(performer->baseUrl().compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(sorted(pairsOf(performer->baseUrl().substr(prefix.size()))), commonPairs());

        // An empty event is the base request itself; pairs follow with "&".
        EXPECT_FALSE(performer->perform({}).error);
        // Keys are encoded as well as values: "k=1" must arrive as "k%3D1", or its "=" would read
        // as the end of the key.
        EXPECT_FALSE(
            performer->perform({{"action", "run"}, {"note", "a b&c~d"}, {"k=1", "x"}}).error);
        const auto hits = server.waitForHits(2);
        ASSERT_EQ(hits.size(), 2u);
        // The collector records the path and query without the host, so the server's address is
        // cut off before comparing.
        const std::string base = performer->baseUrl().substr(server.url("").size());
        EXPECT_EQ(hits[0].uri, base);
        // The compared length includes the "&" after the base, so this also checks the separator.
        ASSERT_EQ(hits[1].uri.compare(0, base.size() + 1, base + "&"), 0) << hits[1].uri;
        EXPECT_EQ(sorted(pairsOf(hits[1].uri.substr(base.size() + 1))),
                  sorted({"action=run", "note=a%20b%26c%7Ed", "k%3D1=x"}));
    }
    // Without the variable the setting names the server; with neither there
    // is no performer, nor without a pool.
    auto fromSetting = RequestPerformer::create(requests.pool(), "id-1", "A", "1");
    ASSERT_TRUE(fromSetting);
    // With start position 0, rfind can match only at the beginning, which makes this a test for
    // the prefix.
    EXPECT_EQ(fromSetting->baseUrl().rfind("http://127.0.0.1:9/vdr?", 0), 0u);
    {
        ScopedServer empty("");
        // A variable that is set but empty does not prevent a performer while the setting is still
        // there.
        EXPECT_TRUE(RequestPerformer::create(requests.pool(), "id-1", "A", "1"));
    }
    QSettings().remove(RequestPerformer::serverSettingsKey());
    EXPECT_FALSE(RequestPerformer::create(requests.pool(), "id-1", "A", "1"));
    ScopedServer test(server.url(""));
    // The server is named again here, so the null pool is the one reason left for getting no
    // performer.
    EXPECT_FALSE(RequestPerformer::create(nullptr, "id-1", "A", "1"));
}

TEST_F(UsageStatistics, SendsOnlyWhileTheUserAllowsIt) {
    // The inner catch checks the message and throws again, as EXPECT_THROW needs to see the
    // exception itself to check its type.
    EXPECT_THROW(
        {
            try {
                RecommendationService::instance();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(),
                             "Cannot get instance of uninitialized Recommendation Service");
                throw;
            }
        },
        std::runtime_error);
    AnalyticsCollector server;
    ScopedServer test(server.url(""));
    RecommendationService::init(requests.pool(), "id-1", "Feedback Tests", "2.0/beta");
    // A second init must change nothing: the hit below still carries "cid=id-1", and sending works
    // although this call passed a null pool.
    RecommendationService::init(nullptr, "other", "Other", "0");
    RecommendationService& service = RecommendationService::instance();
    EXPECT_FALSE(service.isSendingEnabled());
    // Sending is off until it is enabled, so this event must be dropped, not kept for later; the
    // hit count below would show it.
    service.sendEvent(Parameters(EventParameters{{"action", "ignored"}}));

    service.setSendingEnabled(true);
    EXPECT_TRUE(QSettings().value("Settings/recoStatSendingEnabled").toBool());
    service.sendEvent(Parameters(EventParameters{{"action", "run"}}));
    const auto hits = server.waitForHits(1);
    // Drained before counting, so that a second request still under way could not be missed.
    ASSERT_TRUE(requests.drain());
    ASSERT_EQ(server.hits().size(), 1u);
    EXPECT_THAT(hits[0].uri, ::testing::EndsWith("&action=run"));
    EXPECT_THAT(hits[0].uri, ::testing::HasSubstr("cid=id-1"));

    service.setSendingEnabled(false);
    EXPECT_FALSE(QSettings().value("Settings/recoStatSendingEnabled").toBool());
}

// main ends the HTTP context after the application object: the service and
// its request pool must be gone by then.
TEST_F(UsageStatistics, EndsWithTheApplicationObject) {
    ScopedServer test(closedPortUrl("/"));
    // Watches the pool without owning it. Once `own` leaves its scope, whatever keeps the pool
    // alive is the service.
    QWeakPointer<corvane::http::HttpRequestsPool> pool;
    {
        QSharedPointer<corvane::http::HttpRequestsPool> own(
            new corvane::http::HttpRequestsPool(requests.context(), 2));
        pool = own;
        RecommendationService::init(own, "id-1", "Feedback Tests", "2.0");
    }
    ASSERT_FALSE(pool.isNull());
    // Runs the clean-up routines without ending the application object, which the test runner
    // still needs.
    qt_call_post_routines();
    EXPECT_TRUE(pool.isNull());
    EXPECT_THROW(RecommendationService::instance(), std::runtime_error);
}

TEST_F(UsageStatistics, AFailedRequestLeavesOneWarning) {
    LogCapture capture;
    // The pool hands an HTTP status to asynchronous callers apart from the
    // error code, so a failing server here is one that cannot be reached.
    const std::string server = closedPortUrl("");
    ScopedServer test(server);
    // Written straight to the settings before init, so the check of isSendingEnabled() shows that
    // the service takes up the stored choice.
    QSettings().setValue("Settings/recoStatSendingEnabled", true);
    RecommendationService::init(requests.pool(), "id-1", "Feedback Tests", "2.0/beta");
    RecommendationService& service = RecommendationService::instance();
    EXPECT_TRUE(service.isSendingEnabled());
    service.sendEvent(Parameters(EventParameters{{"action", "run"}}));
    // The failure is reported when the request ends, so the log is read after the pool has
    // drained.
    ASSERT_TRUE(requests.drain());
    const auto warnings = serviceWarnings(capture);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0].message,
                ::testing::StartsWith("Recommendation service event sending failed. Request to '" +
                                      server + "/vdr?"));
}

// Neither the variable nor the setting names a server here, so there is no performer to send with.
// The count spans init and the event together: one note in all.
TEST_F(UsageStatistics, WithoutAServerNothingIsSentAndTheLogSaysSo) {
    LogCapture capture;
    QSettings().setValue("Settings/recoStatSendingEnabled", true);
    RecommendationService::init(requests.pool(), "id-1", "Feedback Tests", "2.0/beta");
    RecommendationService::instance().sendEvent(Parameters(EventParameters{{"action", "run"}}));
    int notes = 0;
    for (const auto& record : capture.records())
        if (record.channel == std::string("Recommendation") && record.severity == 2) ++notes;
    EXPECT_EQ(notes, 1);
}

TEST_F(UsageStatistics, EventsFromSeveralThreadsAllArrive) {
    AnalyticsCollector server;
    ScopedServer test(server.url(""));
    RecommendationService::init(requests.pool(), "id-1", "Feedback Tests", "2.0/beta");
    RecommendationService& service = RecommendationService::instance();
    service.setSendingEnabled(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&service, t] {
            for (int i = 0; i < 10; ++i)
                service.sendEvent(
                    Parameters(EventParameters{{"event", std::to_string(t * 10 + i)}}));
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(requests.drain());
    std::vector<std::string> events;
    // 7 is the length of "&event=", so a URI ending in "&event=27" (thread 2, i = 7) yields "27".
    // The four threads together produce 0 to 39, each once.
    for (const auto& hit : server.waitForHits(40))
        events.push_back(hit.uri.substr(hit.uri.rfind("&event=") + 7));
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(std::to_string(i));
    // Both sides are sorted as text, "10" before "2", so arrival order does not matter but a lost
    // or repeated event does.
    EXPECT_EQ(sorted(events), sorted(expected));
}

}  // namespace
