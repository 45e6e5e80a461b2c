// Adding and updating subscriptions through the application facade against
// the scripted accounts of the local fake: what lands in the database and
// the storage folder, the callbacks, and how a later update goes on.
#include "ScriptedAccounts.h"

#include "corvane/instagram2/parse_process.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <algorithm>

namespace i2 = corvane::instagram2;
using corvane_test::allKinds;
using corvane_test::ImportSession;
using corvane_test::kAliceRows;
using corvane_test::Recorder;
using corvane_test::sorted;

namespace {

namespace fs = boost::filesystem;

// Both helpers pass the recorder's callbacks to the facade and block until the run reports its
// finish code, which they return. A test that must act while a run is still going calls the facade
// directly instead. The tests read the database with session.sql() only after session.close() has
// succeeded.
class ImportRoad : public corvane_test::ScriptedServiceFixture {
protected:
    // Adds `query` and waits for its finish code.
    int add(ImportSession& session, Recorder& recorder, const std::string& query,
            const i2::SubscriptionFilters& filters = allKinds()) {
        session.facade->addSubscription(query, filters, recorder.callbacks());
        return recorder.waitFinish();
    }
    // The subscription is the one an earlier run left in its recorder. Each run gets its own
    // Recorder, so finishCount() and the finish code belong to that run alone.
    int update(ImportSession& session, Recorder& recorder,
               const i2::SubscriptionPtr& subscription) {
        session.facade->updateSubscription(subscription, recorder.callbacks());
        return recorder.waitFinish();
    }
};

TEST_F(ImportRoad, AddingAUserStoresEveryPhotoWithItsFilesAndFinishesOnce) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder recorder;
    ASSERT_EQ(add(session, recorder, "alice"), 0);
    ASSERT_TRUE(session.close());

    // All columns are joined into one string, so a single comparison covers the row. A NULL in any
    // column would make the whole result NULL and fail the check.
    EXPECT_EQ(session.sql("SELECT type || ':' || instagram_id || ':' || initialized || ':' || "
                          "raw_query || ':' || finished FROM subscriptions"),
              "1:123:1:alice:1");
    // Both sides are sorted because the query has no ORDER BY and the order in which rows are
    // stored doesn't matter here.
    EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
              sorted(kAliceRows));
    // The stored state is 0 for a photo whose file is there.
    EXPECT_EQ(session.sql("SELECT DISTINCT state FROM photos"), "0");
    // A walk that reached the end leaves no interval behind; an interval marks where a broken walk
    // has to go on.
    EXPECT_EQ(session.sql("SELECT count(*) FROM intervals"), "0");

    // Each file lies in its folder, with its thumbnail.
    const fs::path folder = session.folder.folder() / "alice";
    // The id is written as it appears in the file name. An empty subfolder means the file lies
    // directly in the account's folder.
    struct Expected {
        const char* id;
        const char* subfolder;
        const char* extension;
    };
    const Expected files[] = {
        {"1001_123", "", ".jpg"},         {"1002_123", "", ".mp4"},
        {"1005_123", "", ".mp4"},         {"1032_123", "", ".jpg"},
        {"s1_123", "story", ".jpg"},      {"hi2_123", "highlights", ".mp4"},
        {"alice_profilepic", "", ".jpg"}, {".._t1_123", "tagged", ".jpg"},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(e.id);
        // The file name form ".._t1_123" belongs to the stored id "../t1_123", whose slash can't
        // stay in a file name. The query therefore needs the raw id, while the checks below look
        // for the replaced one.
        const std::string file =
            session.sql(std::string("SELECT file FROM photos WHERE instagram_id = '") +
                        (std::string(e.id) == ".._t1_123" ? "../t1_123" : e.id) + "'");
        // The stored path is relative to the storage folder, so it has to be joined with it before
        // the file can be found.
        const fs::path stored = session.folder.folder() / file;
        // The first character of an empty subfolder is the terminating zero, which selects the
        // account folder itself.
        EXPECT_EQ(stored.parent_path(), e.subfolder[0] ? folder / e.subfolder : folder);
        EXPECT_EQ(stored.extension().string(), e.extension);
        // The id is searched for rather than compared, since a file name can carry the date in
        // front of it.
        EXPECT_NE(stored.filename().string().find(e.id), std::string::npos) << stored;
        EXPECT_GT(fs::file_size(stored), 100u);
        const std::string thumbnail =
            session.sql(std::string("SELECT thumbnail_file FROM photos WHERE instagram_id = '") +
                        (std::string(e.id) == ".._t1_123" ? "../t1_123" : e.id) + "'");
        const fs::path thumb = session.folder.folder() / thumbnail;
        // Thumbnails share one folder under the account, also those of files kept in "story",
        // "highlights" or "tagged".
        EXPECT_EQ(thumb.parent_path(), folder / ".thumb.picloom");
        EXPECT_TRUE(fs::exists(thumb)) << thumb;
    }

    const std::vector<std::string> events = recorder.events();
    // The fixed positions read below need at least these entries; a shorter list must end the test
    // here.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], "subscription:0:alice");
    EXPECT_EQ(events[1], "resolved:alice:0");
    EXPECT_EQ(events[2], "subscription:1:alice");
    EXPECT_EQ(events.back(), "finish:0");
    EXPECT_EQ(recorder.finishCount(), 1u);
    // Every new photo: added, then photo; the profile picture once more.
    std::size_t photos = 0;
    // Index 3 is the first event after the three opening ones, and the bound leaves out the last
    // event, the finish, so events[i + 1] always exists.
    for (std::size_t i = 3; i + 1 < events.size(); ++i) {
        if (events[i].rfind("added:", 0) != 0) continue;
        ++photos;
        ASSERT_LT(i + 1, events.size());
        // "added:" has six characters, so "added:1001_123" must be followed directly by
        // "photo:1001_123".
        EXPECT_EQ(events[i + 1], "photo:" + events[i].substr(6));
    }
    EXPECT_EQ(photos, kAliceRows.size());
    EXPECT_EQ(std::count(events.begin(), events.end(), "profile:alice_profilepic"), 1);
}

TEST_F(ImportRoad, AnUpdateOfAFinishedSubscriptionStopsAtItsFirstStoredPhoto) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder added;
    ASSERT_EQ(add(session, added, "alice"), 0);
    // Drops the requests of the first run, so the checks below see only what the update asks for.
    service->clearLog();

    Recorder updated;
    ASSERT_EQ(update(session, updated, added.subscription()), 0);
    // One entry means that no later page was requested: the first page already holds a stored
    // photo and the earlier walk was complete.
    EXPECT_EQ(mediaPageCursors(), std::vector<std::string>{"first"});
    EXPECT_TRUE(service->requests("/media/").empty());
    ASSERT_TRUE(session.close());
    EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
              sorted(kAliceRows));
    EXPECT_EQ(updated.finishCount(), 1u);
}

TEST_F(ImportRoad, AWalkBrokenAtPageTwoReportsItsCodeAndTheNextUpdateResumesThere) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    {
        // The script is changed under its mutex, and the block gives the lock back before the
        // facade starts any request.
        std::lock_guard<std::mutex> lock(script->mutex);
        script->page2Status = 500;
        // The first page's downloads are still running when page 2 fails.
        script->holdMedia = true;
    }
    Recorder broken;
    // The helper add() would block here: the finish code comes only after the held downloads are
    // released further down.
    session.facade->addSubscription("alice", allKinds(), broken.callbacks());
    // Both waits are needed before the release. The first shows that page 2 was requested, the
    // second that the walk ended while downloads were still open. Releasing earlier could let the
    // downloads finish first and miss the case.
    ASSERT_TRUE(script->waitFor([&] { return script->page2Asked; }));
    ASSERT_TRUE(corvane_test::eventually([&] {
        return session.logText().find("coro complete, photosInProgress") != std::string::npos;
    }));
    script->release();
    EXPECT_EQ(broken.waitFinish(), 10);
    const i2::SubscriptionImplPtr stored = corvane_test::impl(broken.subscription());
    ASSERT_TRUE(stored);
    // The stored position is the cursor of the page that failed, so nothing behind page 1 counts
    // as walked.
    EXPECT_EQ(stored->intervals().lastId, "c2");
    EXPECT_EQ(stored->intervals().depth, 9);
    EXPECT_FALSE(stored->isFinished());

    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->page2Status = 200;
    }
    service->clearLog();
    Recorder resumed;
    ASSERT_EQ(update(session, resumed, broken.subscription()), 0);
    // The update looks at the first page for news, meets a stored photo there and jumps to the
    // saved cursor "c2" instead of stopping, then walks on to the end.
    EXPECT_EQ(mediaPageCursors(), (std::vector<std::string>{"first", "c2", "c3"}));
    EXPECT_NE(session.logText().find("found exist, next interval: c2, depth: 9"),
              std::string::npos);
    ASSERT_TRUE(session.close());
    EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
              sorted(kAliceRows));
    EXPECT_EQ(session.sql("SELECT count(*) FROM intervals"), "0");
    EXPECT_EQ(session.sql("SELECT finished FROM subscriptions"), "1");
    EXPECT_EQ(broken.finishCount(), 1u);
    EXPECT_EQ(resumed.finishCount(), 1u);
}

TEST_F(ImportRoad, AFailedDownloadIsRetriedOnItsRowAndCountsNoDailyEvent) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    // The count starts at 0, so the later values are exactly the downloads that succeeded.
    session.facade->initDailyEvents(std::chrono::system_clock::now(), 0, {}, {});
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->mediaStatus["1001.jpg"] = 503;
    }
    // The run tells that a file is missing; the walk reached the end, so an
    // update retries the row without walking every page again.
    Recorder added;
    ASSERT_EQ(add(session, added, "alice"), i2::ApplicationContext::DownloadsFailed);
    // Finished refers to the walk, not to the files: the run returns DownloadsFailed and the
    // subscription is still complete.
    EXPECT_TRUE(added.subscription()->isFinished());
    EXPECT_EQ(session.facade->dailyEventsCount(), static_cast<int>(kAliceRows.size()) - 1);

    // Two updates in one session: the row is found again, never doubled.
    for (int run = 0; run < 2; ++run) {
        Recorder updated;
        ASSERT_EQ(update(session, updated, added.subscription()),
                  i2::ApplicationContext::DownloadsFailed)
            << run;
    }
    EXPECT_EQ(session.facade->dailyEventsCount(), static_cast<int>(kAliceRows.size()) - 1);
    const auto requests = service->requests("/media/");
    ASSERT_TRUE(session.close());
    // Equal totals for all rows and for distinct ids show that the retries added no second row.
    EXPECT_EQ(session.sql("SELECT count(*) || ':' || count(DISTINCT instagram_id) FROM photos"),
              std::to_string(kAliceRows.size()) + ":" + std::to_string(kAliceRows.size()));
    EXPECT_EQ(session.sql("SELECT state FROM photos WHERE instagram_id = '1001_123'"), "1");
    // The missing file was asked for again by each update (thumbnail
    // requests carry a language).
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const corvane_test::FakeRequest& r) {
                                return r.target == "/media/?1001.jpg" &&
                                       !r.hasHeader("Accept-Language");
                            }),
              3);
}

TEST(ElementFileName, TheIdBecomesOnePlainFileName) {
    struct Case {
        const char* id;
        const wchar_t* name;
    };
    // Separators and control characters become underscores, and names made only of dots get one in
    // front. In "12\37734" the octal escape ends after three digits, so it is the byte 0xFF
    // followed by "34"; the bad byte alone is replaced. A lone "\xC3" is a cut-off sequence and is
    // replaced as well.
    const Case cases[] = {
        {"123_45", L"123_45"}, {"../x", L".._x"}, {"a\\b/c", L"a_b_c"},       {"..", L"_.."},
        {".", L"_."},          {"", L"_"},        {"tab\there", L"tab_here"},
        // Bytes that are not UTF-8 no longer empty the whole name.
        {"12\37734", L"12_34"}, {"caf\xC3\xA9", L"caf\u00e9"}, {"\xC3", L"_"},
    };
    for (const Case& c : cases) {
        corvane::instagram::InstagramElementDescription element;
        element.id = c.id;
        EXPECT_EQ(i2::elementFileName(element), c.name) << c.id;
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    corvane::instagram::InstagramElementDescription dated;
    dated.id = "9";
    // This is 2020-09-13 12:26:40 in UTC, so the expected name depends on the time zone set just
    // above.
    dated.taken_at = 1600000000;
    EXPECT_EQ(i2::elementFileName(dated), L"2020-09-13 12.26.40 9");
    // The bad byte costs only its own character; the date and the rest of the id stay.
    dated.id = "9\xff";
    EXPECT_EQ(i2::elementFileName(dated), L"2020-09-13 12.26.40 9_");
}

}  // namespace
