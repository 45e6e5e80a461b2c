// The filters and limits of an import, its account failures and its stops,
// through the application facade against the scripted accounts.
#include "ScriptedAccounts.h"

#include "corvane/instagram2/database.h"
#include "corvane/instagram2/parse_subscription_async.h"
#include "corvane/text_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>

namespace i2 = corvane::instagram2;
using corvane_test::allKinds;
using corvane_test::FakeResponse;
using corvane_test::ImportSession;
using corvane_test::Recorder;
using corvane_test::Script;

namespace {

// A stored subscription written into a fresh database file before the load.
void storeSubscription(const ImportSession& session, const std::string& values,
                       const std::vector<std::string>& more) {
    // The schema must exist before the raw INSERT below, and the database object is closed so that
    // the second connection has the file to itself.
    i2::DataBase::create(corvane::from_utf8(session.dataBaseFile()))->close();
    const auto connection =
        corvane_test::sq::Connection::open(session.dataBaseFile(), corvane_test::sq::ReadWrite);
    // Each execute call takes this lock, so one lock covers the subscription and all the extra
    // rows.
    corvane_test::sq::Connection::LockType lock(*connection);
    // The values argument must supply the nineteen columns after id, in this order. The id is a
    // fixed blob, and photo rows must repeat it in subscriptionId to belong to this subscription.
    connection->execute(
        lock,
        "INSERT INTO subscriptions (id, query, type, finished, private, date_added, instagram_id, "
        "overflow_behavior, from_date_time, to_date_time, downloadPhotos, downloadVideos, "
        "downloadStories, downloadHighlights, downloadTaggedPosts, attributes, display_name, "
        "last_update_time, raw_query, initialized) VALUES (X'0102030405060708090A0B0C0D0E0F10', " +
            values + ")");
    for (const std::string& sql : more) connection->execute(lock, sql);
}

// A finished and initialized subscription with only photos and videos switched on. Its
// instagram_id is empty, so an id found in the row later was filled in by the update.
const char* const kOldName =
    "'oldname', 1, 1, 0, '2020-01-01T00:00:00', '', 0, -1, -1, 1, 1, 0, 0, 0, '', '', 0, "
    "'oldname', 1";

// Two stored photos through whose post pages an update can learn who owns them now. For OLD1 the
// row gets instagram_id 501_777 and web_url ending in /p/OLD1/; the part after the underscore is
// the account id that the renamed case expects.
std::vector<std::string> oldNamePhotos() {
    std::vector<std::string> rows;
    // Under the ids their own pages give.
    for (const auto& post : {std::make_pair("OLD1", "501"), std::make_pair("OLD2", "502")}) {
        const std::string code = post.first;
        rows.push_back(
            std::string("INSERT INTO photos (subscriptionId, query, instagram_id, web_url, "
                        "media_url, is_video, created_time, file, thumbnail_file, state) VALUES "
                        "(X'0102030405060708090A0B0C0D0E0F10', 'oldname', '") +
            post.second + "_777', 'https://www.photos.test/p/" + code +
            "/', 'https://cdn.photos.test/x', " + "0, 1500000000, 'oldname/" + code +
            ".jpg', '', 0)");
    }
    return rows;
}

// One import to run and what must come of it. Either add or update is filled in, and the loop
// takes add when it isn't empty. The filters reach the facade only with add; an update goes by the
// stored subscription.
struct Case {
    const char* what;
    // Before the load (database rows) and after it (limits, script).
    std::function<void(ImportSession&, Script&)> before;
    // Runs once the facade is loaded, so limits can be set here, and it may replace the loaded
    // subscriptions before the update looks one up.
    std::function<void(ImportSession&, Script&)> after;
    // A query to add, or the stored subscription to update.
    std::string add;
    std::string update;
    i2::SubscriptionFilters filters;
    // The finish code the callbacks must report. As the cases pair them: 0 for a complete import,
    // 3 for a page without data, 9 for an account not found, 11 for a full hashtag, 12 for a
    // private account, 13 for the daily limit and 14 for the photo limit.
    int code;
    // After the session is closed.
    std::function<void(const ImportSession&)> check;
};

class ImportLimits : public corvane_test::ScriptedServiceFixture {};

std::size_t requestsTo(const corvane_test::FakePhotoService& service, const std::string& path) {
    return service.requests(path).size();
}

TEST_F(ImportLimits, FiltersLimitsAndAccountFailures) {
    const auto none = [](ImportSession&, Script&) {};
    // Takes only rows in state 0, and sorts them so that the order in which downloads end doesn't
    // matter to the comparisons.
    const auto rows = [](const ImportSession& s) {
        return corvane_test::sortedRows(s.sql("SELECT instagram_id FROM photos WHERE state = 0"));
    };
    i2::SubscriptionFilters noVideos = allKinds();
    noVideos.downloadVideos = 0;
    i2::SubscriptionFilters dates = allKinds();
    // A window of 100 that takes in just one of alice's posts, 1002_123. The profile picture is
    // stored whatever the bounds are.
    dates.fromDateTime = 1600000150;
    dates.toDateTime = 1600000250;
    const corvane_test::FakePhotoService& fake = *service;

    const std::vector<Case> cases = {
        {"videos off", none, none, "alice", "", noVideos, 0,
         [&](const ImportSession& s) {
             const auto stored = rows(s);
             EXPECT_EQ(std::count(stored.begin(), stored.end(), "1002_123"), 0);
             EXPECT_EQ(std::count(stored.begin(), stored.end(), "1005_123"), 0);
             // A highlight video is a highlight.
             EXPECT_EQ(std::count(stored.begin(), stored.end(), "hi2_123"), 1);
             // With all kinds on, alice gets twelve rows, as TwoProcessesRunAtOnce expects;
             // without the two videos above, ten remain.
             EXPECT_EQ(stored.size(), 10u);
         }},
        {"date bounds", none, none, "alice", "", dates, 0,
         [&](const ImportSession& s) {
             EXPECT_EQ(rows(s), (std::vector<std::string>{"1002_123", "alice_profilepic"}));
             // Older posts and highlights end the walk after its first page.
             EXPECT_NE(s.logText().find("finish by reason of filter"), std::string::npos);
         }},
        {"photo limit", none, [](ImportSession& s, Script&) { s.facade->setPhotosLimit(3); },
         "alice", "", allKinds(), 14,
         [&](const ImportSession& s) {
             // The profile picture counts toward the limit of 3, and the limit is used up before a
             // post such as 1002_123 gets its turn.
             EXPECT_EQ(rows(s),
                       (std::vector<std::string>{"alice_profilepic", "hi1_123", "s1_123"}));
         }},
        {"photo limit reached before the update", none,
         [&](ImportSession& s, Script&) {
             // A whole first import uses up the limit here, so the update that follows starts with
             // nothing left and must end with 14 at once.
             s.facade->setPhotosLimit(3);
             Recorder first;
             s.facade->addSubscription("alice", allKinds(), first.callbacks());
             ASSERT_EQ(first.waitFinish(), 14);
             // The subscription was added after the load, so it has to be put among the loaded
             // ones for the update to find it by name.
             s.loaded = {first.subscription()};
             // Drops the first import's requests. Without this the check for an empty log would
             // fail on them.
             service->clearLog();
         },
         "", "alice", allKinds(), 14,
         [&](const ImportSession&) { EXPECT_TRUE(fake.requests().empty()); }},
        {"daily limit", none,
         [](ImportSession& s, Script&) {
             // The 5 given here equals the limit set next, so the day is already used up when the
             // import starts.
             s.facade->initDailyEvents(std::chrono::system_clock::now(), 5, {}, {});
             s.facade->setDailyLimit(5);
         },
         "alice", "", allKinds(), 13,
         [&](const ImportSession& s) {
             EXPECT_TRUE(rows(s).empty());
             // Only media requests are ruled out; the import may still ask for pages before it
             // ends.
             EXPECT_EQ(requestsTo(fake, "/media/"), 0u);
         }},
        {"hashtag with 1000 photos",
         [](ImportSession& s, Script&) {
             // The recursion counts i from 1 to 1000 and gives a row for each, with ids from t1_x
             // to t1000_x. All are in state 0, and none has the id of the new photo, 7001_sunset,
             // so that one can't pass for a duplicate.
             storeSubscription(
                 s,
                 "'sunset', 2, 0, 0, '2020-01-01T00:00:00', 'sunset', 0, -1, -1, 1, 1, 0, 0, 0, "
                 "'', '', 0, '#sunset', 1",
                 {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                  "INSERT INTO photos (subscriptionId, query, instagram_id, is_video, "
                  "created_time, file, thumbnail_file, state) SELECT "
                  "X'0102030405060708090A0B0C0D0E0F10', 'sunset', 't' || i || '_x', 0, "
                  "1500000000, 'sunset/' || i || '.jpg', '', 0 FROM n"});
         },
         none, "", "sunset", allKinds(), 11,
         [&](const ImportSession& s) {
             // The new photo's file came, but nothing was recorded for it.
             EXPECT_EQ(s.sql("SELECT state FROM photos WHERE instagram_id = '7001_sunset'"), "1");
         }},
        {"private account", none, none, "hidden", "", allKinds(), 12,
         [&](const ImportSession& s) {
             // The subscription stays in the database after the failure, initialized and marked as
             // private.
             EXPECT_EQ(s.sql("SELECT query || ':' || initialized || ':' || private FROM "
                             "subscriptions"),
                       "hidden:1:1");
             EXPECT_EQ(requestsTo(fake, "/media/"), 0u);
         }},
        {"renamed account",
         [](ImportSession& s, Script& script) {
             storeSubscription(s, kOldName, oldNamePhotos());
             script.postOwner = {{"OLD1", "newname"}, {"OLD2", "newname"}};
         },
         none, "", "oldname", allKinds(), 0,
         [&](const ImportSession& s) {
             // The same row takes the new name, and its empty instagram_id becomes 777.
             EXPECT_EQ(s.sql("SELECT query || ':' || instagram_id FROM subscriptions"),
                       "newname:777");
             EXPECT_EQ(s.sql("SELECT count(*) FROM photos WHERE instagram_id = '7771_777'"), "1");
             EXPECT_EQ(requestsTo(fake, "/oldname/"), 1u);
             EXPECT_EQ(requestsTo(fake, "/newname/"), 1u);
             // One post page is enough to learn the new name. The sum leaves open which of the two
             // is asked.
             EXPECT_EQ(requestsTo(fake, "/p/OLD1/") + requestsTo(fake, "/p/OLD2/"), 1u);
         }},
        {"renamed account whose posts still show the old name",
         [](ImportSession& s, Script& script) {
             storeSubscription(s, kOldName, oldNamePhotos());
             // A name that differs only in case is no new name. Neither post then gives one, so
             // both are asked and the update ends with 9.
             script.postOwner = {{"OLD1", "oldname"}, {"OLD2", "OLDNAME"}};
         },
         none, "", "oldname", allKinds(), 9,
         [&](const ImportSession&) {
             EXPECT_EQ(requestsTo(fake, "/oldname/"), 1u);
             EXPECT_EQ(requestsTo(fake, "/p/OLD1/"), 1u);
             EXPECT_EQ(requestsTo(fake, "/p/OLD2/"), 1u);
         }},
        {"renamed account whose new name is gone too",
         [](ImportSession& s, Script& script) {
             storeSubscription(s, kOldName, oldNamePhotos());
             script.postOwner = {{"OLD1", "ghost"}, {"OLD2", "ghost"}};
         },
         none, "", "oldname", allKinds(), 9,
         [&](const ImportSession&) {
             EXPECT_EQ(requestsTo(fake, "/oldname/"), 1u);
             // The new name is tried once. When it's missing as well, the update ends with 9 and
             // doesn't go back to the other post.
             EXPECT_EQ(requestsTo(fake, "/ghost/"), 1u);
             EXPECT_EQ(requestsTo(fake, "/p/OLD1/") + requestsTo(fake, "/p/OLD2/"), 1u);
         }},
        {"deleted account", none, none, "gone", "", allKinds(), 9,
         [&](const ImportSession&) { EXPECT_EQ(requestsTo(fake, "/gone/"), 1u); }},
        {"account page without data", none, none, "bare", "", allKinds(), 3,
         [&](const ImportSession& s) {
             // A page without data is asked for again, seven requests in all, before the import
             // gives up with 3. A missing account, as in the case above, is asked for once.
             EXPECT_EQ(requestsTo(fake, "/bare/"), 7u);
             const std::string log = s.logText();
             EXPECT_NE(log.find("get user info error, code: 3, error: Success, query: bare, "
                                "response length: 25"),
                       std::string::npos)
                 << log;
             // The log may give the length of the response, but this token must not appear in it.
             EXPECT_EQ(log.find("secret-token"), std::string::npos);
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own script, so owners set by one case don't carry over, and the
        // service has to be given the new one.
        script = std::make_shared<Script>();
        corvane_test::installScript(*service, script, media);
        // The request counts in the checks are exact, so they must start from an empty log.
        service->clearLog();
        ImportSession session(*service);
        // Rows have to be in the database before load reads it, while the step after the load
        // needs a working facade.
        c.before(session, *script);
        ASSERT_TRUE(session.load());
        c.after(session, *script);
        Recorder recorder;
        if (!c.add.empty()) {
            session.facade->addSubscription(c.add, c.filters, recorder.callbacks());
        } else {
            const i2::SubscriptionPtr stored = session.loadedSubscription(c.update);
            ASSERT_TRUE(stored);
            session.facade->updateSubscription(stored, recorder.callbacks());
        }
        EXPECT_EQ(recorder.waitFinish(), c.code);
        ASSERT_TRUE(session.close());
        // Counted after the close, so that a second finish call arriving late would show as well.
        EXPECT_EQ(recorder.finishCount(), 1u);
        c.check(session);
    }
}

TEST_F(ImportLimits, AnUpdateWithoutASubscriptionIsRefused) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder recorder;
    EXPECT_THROW(session.facade->updateSubscription(nullptr, recorder.callbacks()),
                 std::invalid_argument);
    // The log covers the load too, so this also holds that loading alone asks the service for
    // nothing.
    EXPECT_TRUE(service->requests().empty());
}

// Stops and processes at once, apart so that ThreadSanitizer runs them.
class ImportStops : public corvane_test::ScriptedServiceFixture {
protected:
    // stop_and_wait on another thread, which must come back within the hang bound.
    static bool stopsPromptly(corvane::Controller controller) {
        // The controller is copied into the task. A future from std::async waits for its task when
        // destroyed, so after a timeout this function still returns only once the stop has.
        auto stopped =
            std::async(std::launch::async, [controller]() mutable { controller.stop_and_wait(); });
        return stopped.wait_for(corvane_test::kRequestWaitBound) == std::future_status::ready;
    }
};

TEST_F(ImportStops, AStopEndsTheProcessPromptlyWithCode4) {
    // A point at which to stop an import: prepare sets the script up to hold the import there, and
    // reached tells when it has got that far.
    struct Stop {
        const char* what;
        std::function<void(Script&)> prepare;
        std::function<bool(Script&)> reached;
    };
    const Stop stops[] = {
        {"during a wait after 429", [](Script& s) { s.page2TooMany = true; },
         [](Script& s) { return s.page2Asked; }},
        {"during downloads", [](Script& s) { s.holdMedia = true; },
         [](Script& s) { return s.mediaStarted >= 1; }},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.what);
        script = std::make_shared<Script>();
        stop.prepare(*script);
        corvane_test::installScript(*service, script, media);
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        Recorder recorder;
        const corvane::Controller controller =
            session.facade->addSubscription("alice", allKinds(), recorder.callbacks());
        // Stopping before this point would test an earlier phase of the import instead of the one
        // named.
        ASSERT_TRUE(script->waitFor([&] { return stop.reached(*script); }));
        EXPECT_TRUE(stopsPromptly(controller));
        EXPECT_EQ(recorder.waitFinish(), 4);
        // Comes after the stop has returned, which shows that the stop doesn't depend on held
        // media being delivered.
        script->release();
        ASSERT_TRUE(session.close());
        EXPECT_EQ(recorder.finishCount(), 1u);
    }
}

// A stop while a page trickles in (16 MiB at about 20 KiB/s) cuts the
// transfer: the stop returns within a second, the service sees the
// connection closed, and the account is as the update found it.
TEST_F(ImportStops, AStopDuringASlowPageCutsItAtOnce) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder first;
    session.facade->addSubscription("alice", allKinds(), first.callbacks());
    ASSERT_EQ(first.waitFinish(), 0);
    ASSERT_TRUE(session.close());
    // Joins the rows to be compared into one text. In SQL, joining a NULL with || makes the whole
    // result NULL, so quote() turns each value into text first; ORDER BY id keeps the order fixed.
    const auto state = [&session] {
        return session.sql("SELECT quote(finished) || quote(initialized) FROM subscriptions") +
               "|" +
               session.sql(
                   "SELECT quote(instagram_id) || quote(state) || quote(file) || "
                   "quote(media_url) || quote(first_miss_time) FROM photos ORDER BY id") +
               "|" + session.sql("SELECT quote(lastId) || quote(depth) FROM intervals ORDER BY id");
    };
    const std::string before = state();

    // Progress of the slow page, written by the service's callbacks and read by the test and the
    // stopping thread, all under the mutex.
    struct Transfer {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t sent = 0;
        bool closed = false;
    };
    // Shared, because the callbacks hold it too and may outlive this function's locals.
    const auto transfer = std::make_shared<Transfer>();
    // The condition is evaluated with the mutex held, so the lambdas passed in read the fields
    // without locking. The result is false when the time runs out.
    const auto waitFor = [&transfer](const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(transfer->mutex);
        return transfer->changed.wait_for(lock, corvane_test::kRequestWaitBound, condition);
    };
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        // Slows down only the call for account 123 with a page size of 12 that isn't the tagged
        // query; for other calls it gives no answer of its own.
        script->pageAnswer =
            [transfer](const corvane_test::GraphQlCall& call) -> boost::optional<FakeResponse> {
            if (call.queryId == corvane_test::kTaggedQuery ||
                call.variables.find(R"("id":"123","first":12)") == std::string::npos)
                return boost::none;
            // At 1024 bytes every 50 ms, 16 MiB would take nearly 14 minutes, so the page can't be
            // complete by the time of the stop.
            FakeResponse page =
                FakeResponse::json(std::string(i2::ParseSubscriptionAsync::maxPageBytes, ' '));
            page.slice = 1024;  // every 50 ms: about 20 KiB/s
            page.progress = [transfer](std::size_t sent) {
                std::lock_guard<std::mutex> lock(transfer->mutex);
                // The callback gets the running total, so it's assigned and not added.
                transfer->sent = sent;
                transfer->changed.notify_all();
            };
            page.closed = [transfer] {
                std::lock_guard<std::mutex> lock(transfer->mutex);
                transfer->closed = true;
                transfer->changed.notify_all();
            };
            return page;
        };
    }
    session.reopen();
    ASSERT_TRUE(session.load());
    Recorder recorder;
    corvane::Controller controller = session.facade->updateSubscription(
        session.loadedSubscription("alice"), recorder.callbacks());
    // Eight slices, or about 0.4 seconds of sending, show that the transfer is under way before
    // the stop.
    ASSERT_TRUE(waitFor([&transfer] { return transfer->sent >= 8192; }));
    // What the service had sent when the stop returned.
    auto stopped = std::async(std::launch::async, [controller, transfer]() mutable {
        const auto start = std::chrono::steady_clock::now();
        controller.stop_and_wait();
        std::cout << "[          ] the stop returned after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count()
                  << " ms" << std::endl;
        std::lock_guard<std::mutex> lock(transfer->mutex);
        return transfer->sent;
    });
    // Kept in a variable because a failed ASSERT leaves the function, and the future's destructor
    // would then wait for the stop. The shutdown has to come first.
    const bool ended =
        stopped.wait_for(corvane_test::kRequestWaitBound) == std::future_status::ready;
    // A stop held by the page would wait for all of it: the shutdown ends it.
    if (!ended) session.facade->shutdown();
    ASSERT_TRUE(ended);
    EXPECT_LT(stopped.get(), i2::ParseSubscriptionAsync::maxPageBytes / 2);
    EXPECT_EQ(recorder.waitFinish(), 4);
    // The service may notice the closed connection only after the stop has returned, so this waits
    // for it.
    EXPECT_TRUE(waitFor([&transfer] { return transfer->closed; }));
    ASSERT_TRUE(session.close());
    // The cut update leaves no trace in the subscription, its photos or its intervals.
    EXPECT_EQ(state(), before);
    EXPECT_EQ(recorder.finishCount(), 1u);
}

TEST_F(ImportStops, AProcessDroppedAtShutdownLetsTheWaitEnd) {
    script->holdMedia = true;
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder recorder;
    const corvane::Controller controller =
        session.facade->addSubscription("alice", allKinds(), recorder.callbacks());
    ASSERT_TRUE(script->waitFor([&] { return script->mediaStarted >= 1; }));
    // The shutdown comes before the stop here, so the controller waits on a process that may never
    // report its end.
    session.facade->shutdown();
    EXPECT_TRUE(stopsPromptly(controller));
    script->release();
    ASSERT_TRUE(session.close());
    // A dropped process may end without calling finish, so zero is allowed, and waiting for a
    // finish code here could be in vain.
    EXPECT_LE(recorder.finishCount(), 1u);
}

TEST_F(ImportStops, TwoProcessesRunAtOnce) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder alice;
    Recorder bob;
    session.facade->addSubscription("alice", allKinds(), alice.callbacks());
    // Started without waiting for alice, so that the two imports can overlap.
    session.facade->addSubscription("bob", allKinds(), bob.callbacks());
    EXPECT_EQ(alice.waitFinish(), 0);
    EXPECT_EQ(bob.waitFinish(), 0);
    ASSERT_TRUE(session.close());
    // The counts by name show that neither import lost rows or stored them under the other's name.
    EXPECT_EQ(session.sql("SELECT count(*) FROM photos WHERE query = 'bob'"), "3");
    EXPECT_EQ(session.sql("SELECT count(*) FROM photos WHERE query = 'alice'"), "12");
    EXPECT_EQ(alice.finishCount() + bob.finishCount(), 2u);
}

}  // namespace
