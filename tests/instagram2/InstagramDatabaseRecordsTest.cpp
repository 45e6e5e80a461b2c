/*
 * Checks what the SQLite store writes and what it reads back. Most tests save subscriptions,
 * photos or intervals through `db`, look at the raw columns over a second connection, then load
 * the file into new objects and compare those with what went in. The two views matter because some
 * values change on the way, such as trimmed queries and dropped fractions of a second. Objects
 * need a saved subscription behind them before photos or intervals can be added, so the fixture's
 * helpers save first and hand back objects that carry their row ids.
 */
#include "corvane/instagram2/database_sqlite.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include "corvane/instagram2/subscriptions.h"
#include "corvane/text_convert.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace corvane_test;
using corvane::instagram::InstagramElementDescription;
using corvane::instagram::SimpleLocation;
using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

// Googletest builds a new fixture for each test, so every test starts with its own scratch folder,
// core and empty database, and row ids can be expected to start at 1.
class InstagramDatabaseRecords : public ::testing::Test {
protected:
    // Until this call the core answers with a stub that stores nothing, as the last test shows.
    // The core gets the same database the tests call directly.
    void SetUp() override { core->setDataBase(db); }

    // Saving also sets the id on the object, so the result can own photos and intervals at once.
    // An object that is only created has no id and is refused as an owner.
    i2::SubscriptionImplPtr saved(const std::string& query, int type) {
        const i2::SubscriptionImplPtr subscription = i2::SubscriptionImpl::create(core);
        subscription->setQuery(query);
        subscription->setType(type);
        db->saveSubscription(subscription);
        return subscription;
    }

    // Both paths derive from the element's id and are relative to the storage folder: "11_22"
    // gives "thumbs/11_22.jpg" and "media/11_22.jpg". With `stored` false the row gets state 1 and
    // the photo loads as pending; with true it gets state 0.
    i2::PhotoImplPtr addPhoto(const i2::SubscriptionImplPtr& subscription,
                              const InstagramElementDescription& e, bool stored = true) {
        const i2::PhotoImplPtr photo = i2::PhotoImpl::create(
            core, subscription, e, {}, L"thumbs/" + corvane::from_utf8(e.id) + L".jpg",
            L"media/" + corvane::from_utf8(e.id) + L".jpg");
        photo->setState(stored);
        // The database returns the new row's id but leaves the object's own id alone. Without this
        // step a later updatePhotoState would refuse the photo as transient.
        photo->setId(db->addPhoto(photo));
        return photo;
    }

    // The loaded subscription of that query.
    i2::SubscriptionImplPtr load(const std::string& query) {
        // Each call reads the whole file again into new objects, so the result shows what was
        // stored and not what the saved objects still hold. The set stays in the fixture until the
        // next load replaces it.
        loaded = db->loadSubscriptions(core);
        for (const i2::SubscriptionImplPtr& s : loaded->items())
            if (s->query() == query) return s;
        // ASSERT macros cannot be used in a function that returns a value, so this records the
        // failure and returns null. The test itself goes on; a caller that wants to stop there
        // asserts on the result.
        ADD_FAILURE() << "not loaded: " << query;
        return {};
    }

    // Reads over a connection of its own while `db` stays open. Several rows come back joined by
    // commas, and an SQL null as the text "NULL".
    std::string sql(const std::string& text) { return folder.query("picloom.db", text); }

    // Declared first because the initializers of `core` and `db` use it. Members are destroyed in
    // reverse order, so the folder also outlasts both.
    ImportFolder folder;
    i2::PicloomCorePtr core = folder.core();
    i2::DataBasePtr db = folder.openDataBase();
    i2::SubscriptionsPtr loaded;
};

// Fields get distinct values where possible, such as 100 and 200 for the two filter times, so that
// two columns swapped on the way would show.
TEST_F(InstagramDatabaseRecords, SubscriptionWithEveryFieldRoundTrips) {
    const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create(core);
    // The row holds the trimmed "anna", while the object keeps its text with the white space. That
    // is why the load further down asks for "anna".
    s->setQuery(" anna\t\n");
    s->setType(i2::SubscriptionUser);
    s->setFinished(true);
    s->setPrivate(true);
    s->setInstagramId("4242");
    s->setState(3, false);
    s->filters() = i2::SubscriptionFilters{100, 200, 0, 1, 0, 1, 1};
    s->setAttributesText("");
    s->setDisplayName("Anna A.");
    // The 900 ms are there to tell cutting from rounding: 1234.9 s must load as 1234, not 1235.
    s->setLastUpdateTime(TimePoint(seconds(1234) + milliseconds(900)));
    s->setDateAdded(TimePoint(seconds(1600000000) + milliseconds(250)));
    s->setRawQuery("anna");
    s->setInitialized(true);
    s->setLastGoneCheck(1700000000);
    // A line break, quotes and non-ASCII names could each break a plain text format of the
    // attributes, so all of them must come back unchanged.
    s->setAttribute("note", "two words\n\"quoted\"");
    s->setAttribute("ключ", "значение");

    // The id is handed out twice, as the return value and on the object. The second save relies on
    // the one on the object to find its row.
    const boost::uuids::uuid id = db->saveSubscription(s);
    ASSERT_TRUE(s->id);
    EXPECT_EQ(*s->id, id);
    EXPECT_EQ("anna", sql("SELECT query FROM subscriptions"));
    // 1600000000 s is 2020-09-13 12:26:40 UTC. The column has whole seconds, so the extra 250 ms
    // are gone.
    EXPECT_EQ("2020-09-13T12:26:40", sql("SELECT date_added FROM subscriptions"));
    EXPECT_NE(std::string::npos, sql("SELECT attributes FROM subscriptions").find("_BASE64_"));

    // An update keeps the id and the added time.
    s->setDateAdded(TimePoint(seconds(5)));
    s->setDisplayName("Anna B.");
    // With an id set, saving updates the existing row. The new display name is written, but the
    // added time of 5 s is not.
    EXPECT_EQ(id, db->saveSubscription(s));
    EXPECT_EQ("2020-09-13T12:26:40", sql("SELECT date_added FROM subscriptions"));

    EXPECT_EQ(" anna\t\n", s->query());
    const i2::SubscriptionImplPtr r = load("anna");
    ASSERT_TRUE(r);
    EXPECT_EQ(id, *r->id);
    EXPECT_EQ(i2::SubscriptionUser, r->type());
    EXPECT_TRUE(r->isFinished());
    EXPECT_TRUE(r->isPrivate());
    EXPECT_EQ("4242", r->instagramId());
    EXPECT_EQ(3, r->state());
    EXPECT_EQ(100, r->filters().fromDateTime);
    EXPECT_EQ(200, r->filters().toDateTime);
    EXPECT_EQ((i2::SubscriptionFilters{100, 200, 0, 1, 0, 1, 1}), r->filters());
    EXPECT_EQ(1, r->filters().downloadTaggedPosts);
    EXPECT_EQ("two words\n\"quoted\"", r->attribute("note"));
    EXPECT_EQ("значение", r->attribute("ключ"));
    EXPECT_EQ("Anna B.", r->displayName());
    EXPECT_EQ(TimePoint(seconds(1234)), r->lastUpdateTime());
    // The time of the first save, not the 5 s the object held at the second one.
    EXPECT_EQ(TimePoint(seconds(1600000000)), r->dateAdded());
    EXPECT_EQ("anna", r->rawQuery());
    EXPECT_TRUE(r->isInitialized());
    EXPECT_EQ(1700000000, r->lastGoneCheck());
}

TEST_F(InstagramDatabaseRecords, SubscriptionsLoadOldestFirstAndSavingUnknownIdIsNoError) {
    // Saved first but dated 2000, so that plain insertion order would give the wrong result: the
    // load must put the one dated 1000 ahead of it.
    const i2::SubscriptionImplPtr later = i2::SubscriptionImpl::create(core);
    later->setQuery("later");
    later->setDateAdded(TimePoint(seconds(2000)));
    db->saveSubscription(later);
    const i2::SubscriptionImplPtr earlier = i2::SubscriptionImpl::create(core);
    earlier->setQuery("earlier");
    earlier->setDateAdded(TimePoint(seconds(1000)));
    db->saveSubscription(earlier);
    const i2::SubscriptionImplPtr ghost = i2::SubscriptionImpl::create(core);
    // An id that no row has. Saving takes it for an update, changes nothing, and returns the id as
    // given; the count of two below shows that no row was inserted.
    ghost->id = boost::uuids::uuid{{9}};
    EXPECT_EQ(*ghost->id, db->saveSubscription(ghost));

    loaded = db->loadSubscriptions(core);
    ASSERT_EQ(2u, loaded->items().size());
    EXPECT_EQ("earlier", loaded->items()[0]->query());
    EXPECT_EQ("later", loaded->items()[1]->query());
    EXPECT_EQ(0u, loaded->items()[0]->photoCount());
    EXPECT_EQ("", loaded->items()[0]->intervals().lastId);
}

// Last ids compare as text, not as numbers: "9" beats "10" because '9' sorts after '1'. Of the two
// rows with "9", the one added first wins, which its ts 1 and depth 10 identify.
TEST_F(InstagramDatabaseRecords, IntervalsRoundTripAndTheFirstOfEqualLastIdsWins) {
    const i2::SubscriptionImplPtr s = saved("anna", i2::SubscriptionUser);
    db->addSubscriptionIntervalId(s, "9", 1, 10);
    db->addSubscriptionIntervalId(s, "9", 2, 20);
    db->addSubscriptionIntervalId(s, "10", 3, 30);

    const i2::Interval greatest = load("anna")->intervals();
    EXPECT_EQ("9", greatest.lastId);
    EXPECT_EQ(1, greatest.ts);
    EXPECT_EQ(10, greatest.depth);
    // Each interval row carries a copy of its subscription's query.
    EXPECT_EQ("anna,anna,anna", sql("SELECT query FROM intervals"));

    // Removal goes by last id within the subscription, so both rows with "9" go and only "10" is
    // left.
    db->removeSubscriptionIntervalId(s, "9");
    EXPECT_EQ("10", sql("SELECT lastId FROM intervals"));
}

TEST_F(InstagramDatabaseRecords, IntervalOperationsRefuseSubscriptionsWithoutRow) {
    const i2::SubscriptionImplPtr unsaved = i2::SubscriptionImpl::create(core);
    // Reduces a failing call to its message, so each check below compares one text.
    const auto what = [](const std::function<void()>& call) { return failureOf(call).what; };
    EXPECT_EQ("instagram2: invalid pointer",
              what([&] { db->addSubscriptionIntervalId({}, "1", 0, 0); }));
    EXPECT_EQ("instagram2: invalid subscription",
              what([&] { db->addSubscriptionIntervalId(unsaved, "1", 0, 0); }));
    EXPECT_EQ("instagram2: invalid subscription",
              what([&] { db->removeSubscriptionIntervalId(unsaved, "1"); }));
    // A null subscription gives a different message here than it does when adding: removal reports
    // null and unsaved alike.
    EXPECT_EQ("instagram2: invalid subscription",
              what([&] { db->removeSubscriptionIntervalId({}, "1"); }));
    // The refused calls must not leave a row behind.
    EXPECT_EQ("0", sql("SELECT count(*) FROM intervals"));
}

TEST_F(InstagramDatabaseRecords, RemovingASubscriptionTakesItsRowsAlong) {
    const i2::SubscriptionImplPtr gone = saved("gone", i2::SubscriptionUser);
    const i2::SubscriptionImplPtr kept = saved("kept", i2::SubscriptionUser);
    // Both subscriptions get a photo and an interval with the same ids, so a removal that matched
    // on those ids alone would take the rows of `kept` too.
    for (const auto& s : {gone, kept}) {
        addPhoto(s, element("1"));
        db->addSubscriptionIntervalId(s, "c", 0, 0);
    }
    const i2::SubscriptionImplPtr unsaved = i2::SubscriptionImpl::create(core);
    // Messages are compared in full, so the spelling here has to match the thrown text letter for
    // letter.
    EXPECT_EQ("removeSubscription: invalid subsription id",
              failureOf([&] { db->removeSubscription(unsaved); }).what);
    EXPECT_EQ("removeSubscription: invalid pointer",
              failureOf([&] { db->removeSubscription({}); }).what);

    db->removeSubscription(gone);
    EXPECT_EQ("kept", sql("SELECT query FROM subscriptions"));
    EXPECT_EQ("1", sql("SELECT count(*) FROM photos"));
    EXPECT_EQ("1", sql("SELECT count(*) FROM intervals"));
    // Removing by an id that no row has is no error and leaves the remaining row in place.
    db->removeSubscriptionById(boost::uuids::uuid{{7}});
    EXPECT_EQ("1", sql("SELECT count(*) FROM subscriptions"));
}

// `set` raises flags on an otherwise plain element, and `bits` is the number expected in the
// is_video column, which holds all six kinds and not just the video flag.
struct KindCase {
    const char* name;
    std::function<void(InstagramElementDescription&)> set;
    int bits;
};

TEST_F(InstagramDatabaseRecords, KindFlagsAreStoredAsBitsAndReadBackPresent) {
    const std::vector<KindCase> cases = {
        {"none", [](InstagramElementDescription&) {}, 0},
        {"false flags",
         [](InstagramElementDescription& e) { e.is_video = e.is_profile_pic = false; }, 0},
        {"video", [](InstagramElementDescription& e) { e.is_video = true; }, 1},
        {"sidecar", [](InstagramElementDescription& e) { e.in_sidecar = true; }, 2},
        {"story", [](InstagramElementDescription& e) { e.is_story = true; }, 4},
        {"profile", [](InstagramElementDescription& e) { e.is_profile_pic = true; }, 8},
        {"highlight", [](InstagramElementDescription& e) { e.is_highlight = true; }, 16},
        {"tagged", [](InstagramElementDescription& e) { e.is_tagged = true; }, 32},
        {"all",
         [](InstagramElementDescription& e) {
             // All six bits together: 1 + 2 + 4 + 8 + 16 + 32 = 63.
             e.is_video = e.in_sidecar = e.is_story = e.is_profile_pic = e.is_highlight =
                 e.is_tagged = true;
         },
         63},
    };
    const i2::SubscriptionImplPtr s = saved("anna", i2::SubscriptionHashtag);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Ids run from "1" upwards and the elements have no date, so the load sorts them by number
        // and photo(i) below is the photo of case i.
        InstagramElementDescription e = element(std::to_string(i + 1));
        cases[i].set(e);
        addPhoto(s, e);
    }
    const i2::SubscriptionImplPtr r = load("anna");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(std::to_string(cases[i].bits),
                  sql("SELECT is_video FROM photos WHERE instagram_id = '" + std::to_string(i + 1) +
                      "'"));
        const InstagramElementDescription& e = r->photo(i)->element();
        // Flags that were never set come back as present and false, not as absent. The check must
        // stop the test on failure, since the next statement dereferences all six.
        ASSERT_TRUE(e.is_video && e.in_sidecar && e.is_story && e.is_profile_pic &&
                    e.is_highlight && e.is_tagged);
        // Rebuilds the number from the loaded flags. For "highlight" only the fifth term counts,
        // which gives 16.
        EXPECT_EQ(cases[i].bits, (*e.is_video ? 1 : 0) | (*e.in_sidecar ? 2 : 0) |
                                     (*e.is_story ? 4 : 0) | (*e.is_profile_pic ? 8 : 0) |
                                     (*e.is_highlight ? 16 : 0) | (*e.is_tagged ? 32 : 0));
    }
}

// One stored photo with its fields filled and one bare pending photo cover both ways a row is
// loaded.
TEST_F(InstagramDatabaseRecords, PhotoFieldsRoundTrip) {
    const i2::SubscriptionImplPtr s = saved("sun", i2::SubscriptionHashtag);
    InstagramElementDescription video = element("11_22", 1500);
    video.is_video = true;
    video.display_url = "https://cdn/d.jpg";
    video.post_url = "https://site/p/abc/";
    video.thumbnail_src = "https://cdn/t.jpg";
    video.caption = "a #sun day";
    video.owner_username = "bob";
    video.location = SimpleLocation{"77", "Park", "park"};
    video.shortcode = "abc";
    const i2::PhotoImplPtr written = addPhoto(s, video);
    EXPECT_GE(written->id(), 1);
    addPhoto(s, element("12"), false);

    EXPECT_EQ("https://cdn/d.jpg", sql("SELECT media_url FROM photos WHERE id = 1"));
    // A missing date is stored as null, not as 0, and so loads as absent again.
    EXPECT_EQ("NULL", sql("SELECT created_time FROM photos WHERE id = 2"));
    // The column runs against the object's flag: state 0 is a stored photo, 1 a waiting one.
    EXPECT_EQ("0,1", sql("SELECT state FROM photos ORDER BY id"));
    EXPECT_EQ("thumbs/11_22.jpg", sql("SELECT thumbnail_file FROM photos WHERE id = 1"));
    // Puts a path with backslashes into the row. It must load as media/sub/12.jpg under the
    // storage folder, whatever the platform's separator.
    folder.exec("picloom.db", {"UPDATE photos SET file = 'media\\sub\\12.jpg' WHERE id = 2"});

    const i2::SubscriptionImplPtr r = load("sun");
    // Only the stored photo counts here; the other one is found through pendingPhotos.
    ASSERT_EQ(1u, r->photoCount());
    const InstagramElementDescription& e = r->photo(0)->element();
    EXPECT_EQ("11_22", e.id);
    EXPECT_EQ(boost::optional<std::int64_t>(1500), e.taken_at);
    // There is one media_url column, so a loaded video has the same address as its video and its
    // display url.
    EXPECT_EQ("https://cdn/d.jpg", e.video_url);
    EXPECT_EQ("https://cdn/d.jpg", e.display_url);
    EXPECT_EQ("https://site/p/abc/", e.post_url);
    EXPECT_EQ("https://cdn/t.jpg", e.thumbnail_src);
    EXPECT_EQ("a #sun day", e.caption);
    EXPECT_EQ("bob", e.owner_username);
    ASSERT_TRUE(e.location);
    EXPECT_EQ("77", e.location->id);
    EXPECT_EQ("Park", e.location->name);
    // The shortcode set above does not survive the round trip.
    EXPECT_EQ("", e.shortcode);
    EXPECT_EQ(written->id(), r->photo(std::size_t(0))->id());
    EXPECT_TRUE(r->photo(std::size_t(0))->state());
    // The row holds the relative path; loading puts the storage folder in front. Comparing as
    // paths keeps separator style out of the result.
    EXPECT_EQ(boost::filesystem::path(folder.folder()) / "thumbs/11_22.jpg",
              boost::filesystem::path(r->photo(0)->thumbnailPath()));

    const auto pending = r->pendingPhotos();
    ASSERT_EQ(1u, pending.size());
    const i2::PhotoImplPtr notStored = pending.begin()->second;
    EXPECT_FALSE(notStored->description().taken_at);
    EXPECT_FALSE(notStored->state());
    EXPECT_EQ(boost::filesystem::path(folder.folder()) / "media/sub/12.jpg",
              boost::filesystem::path(notStored->filePath()));
}

TEST_F(InstagramDatabaseRecords, PhotoUpdatesAndStateWrites) {
    const i2::SubscriptionImplPtr s = saved("sun", i2::SubscriptionHashtag);
    const i2::PhotoImplPtr photo = addPhoto(s, element("1"), false);
    photo->setState(true);
    EXPECT_EQ(photo->id(), db->updatePhotoState(photo));
    EXPECT_EQ("0", sql("SELECT state FROM photos"));

    // Id 0 counts as set but matches no row: the update returns -1 instead of throwing. Adding the
    // same photo works and returns a real row id, yet the object keeps its 0.
    const i2::PhotoImplPtr zero = i2::PhotoImpl::create(core, s, element("2"), {}, L"t", L"f");
    zero->setId(0);
    EXPECT_EQ(-1, db->updatePhotoState(zero));
    EXPECT_GE(db->addPhoto(zero), 1);
    EXPECT_EQ(0, zero->id());

    // This photo was never given an id, so there is no row to update and the call throws.
    const i2::PhotoImplPtr transient = i2::PhotoImpl::create(core, s, element("3"), {}, L"t", L"f");
    EXPECT_EQ("instagram: transient object",
              failureOf([&] { db->updatePhotoState(transient); }).what);
    // The owner is a temporary that nothing else holds, so it is gone once this statement ends.
    // Adding the photo then fails as if it had no owner at all.
    const i2::PhotoImplPtr orphan = i2::PhotoImpl::create(core, i2::SubscriptionImpl::create(core),
                                                          element("4"), {}, L"t", L"f");
    EXPECT_EQ("instagram: invalid pointer", failureOf([&] { db->addPhoto(orphan); }).what);
    // Here the owner stays alive but has no id, which is reported apart from a missing owner.
    const i2::SubscriptionImplPtr unsaved = i2::SubscriptionImpl::create(core);
    const i2::PhotoImplPtr transientOwner =
        i2::PhotoImpl::create(core, unsaved, element("5"), {}, L"t", L"f");
    EXPECT_EQ("instagram: transient owner", failureOf([&] { db->addPhoto(transientOwner); }).what);
    EXPECT_EQ("instagram: invalid pointer", failureOf([&] { db->addPhoto({}); }).what);
}

// A waiting photo's misses keep the time of the first: it is given up only
// once they span three days, and loads as such.
TEST_F(InstagramDatabaseRecords, MissesKeepTheTimeOfTheFirstAndGiveUpOnlyOverDays) {
    const i2::SubscriptionImplPtr s = saved("sun", i2::SubscriptionHashtag);
    const i2::PhotoImplPtr photo = addPhoto(s, element("1"), false);
    const std::int64_t start = 1700000000;
    const std::int64_t hour = 3600;
    // `row` is the state and the first miss time as stored. The state goes from 1 to 2 on the
    // first miss and to 3 on the second, stays at 3 however many follow, and becomes 4 once the
    // photo is given up. At 71 hours it still waits; at exactly 72 it does not.
    const struct {
        std::int64_t at;
        bool gone;
        const char* row;
    } misses[] = {
        {start, false, "2:1700000000"},
        {start + hour, false, "3:1700000000"},
        {start + 2 * hour, false, "3:1700000000"},
        {start + 71 * hour, false, "3:1700000000"},
        {start + 72 * hour, true, "4:1700000000"},
    };
    for (const auto& miss : misses) {
        SCOPED_TRACE(miss.at - start);
        // Recording a miss changes the object alone; the update after it is what brings the row in
        // line.
        EXPECT_EQ(photo->recordMiss(miss.at), miss.gone);
        db->updatePhotoState(photo);
        EXPECT_EQ(sql("SELECT state || ':' || first_miss_time FROM photos"), miss.row);
    }
    const i2::SubscriptionImplPtr back = load("sun");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->goneCount(), 1u);
    // A given-up photo is still found among the pending ones by its id, and it keeps its first
    // miss time.
    const i2::PhotoImplPtr reloaded = back->pendingPhoto("1");
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(reloaded->gone());
    EXPECT_EQ(reloaded->firstMissTime(), start);
    // Clearing takes even a given-up photo back to plain waiting: state 1 and a null time.
    reloaded->clearMisses();
    db->updatePhotoState(reloaded);
    EXPECT_EQ(sql("SELECT state || ':' || ifnull(first_miss_time, 'none') FROM photos"), "1:none");
}

// A first miss dated by a clock that ran days ahead: once the clock reads
// earlier, the span of three days counts again from then, so misses minutes
// apart give nothing up.
TEST_F(InstagramDatabaseRecords, AClockSetBackStartsTheSpanOfMissesAgain) {
    const i2::SubscriptionImplPtr s = saved("sun", i2::SubscriptionHashtag);
    const i2::PhotoImplPtr photo = addPhoto(s, element("1"), false);
    const std::int64_t start = 1700000000;
    const std::int64_t minute = 60;
    const std::int64_t day = 24 * 3600;
    // The second miss is earlier than the recorded first, so it becomes the new first. From there
    // one minute short of three days gives nothing up, and exactly three days does, though the
    // clock has not yet reached the time of the very first miss.
    const struct {
        std::int64_t at;
        bool gone;
        std::int64_t firstMiss;
    } misses[] = {
        {start + 10 * day, false, start + 10 * day},
        {start, false, start},
        {start + minute, false, start},
        {start + 2 * minute, false, start},
        {start + 3 * day - minute, false, start},
        {start + 3 * day, true, start},
    };
    // Nothing is written to the database here; the rule lies in the photo object.
    for (const auto& miss : misses) {
        SCOPED_TRACE(miss.at - start);
        EXPECT_EQ(photo->recordMiss(miss.at), miss.gone);
        EXPECT_EQ(photo->firstMissTime(), miss.firstMiss);
    }
}

// A file of an older program gets the columns of the first miss and of the
// last look for given-up photos in place; the photos it gave up on misses
// whose time it never kept wait again, and its subscriptions were never
// looked at for them.
TEST_F(InstagramDatabaseRecords, AnOlderFileGetsTheMissColumnAndItsGivenUpPhotosWaitAgain) {
    const i2::SubscriptionImplPtr s = saved("sun", i2::SubscriptionHashtag);
    addPhoto(s, element("1"), false);
    addPhoto(s, element("2"), true);
    // The core was given this database too, so dropping the fixture's pointer need not close the
    // file. The explicit close lets go of it before another connection changes its tables.
    db->close();
    db.reset();
    // Turns the file into one of the older form: both columns go, and photo 1 is marked as given
    // up with no time on record.
    folder.exec("picloom.db", {"ALTER TABLE photos DROP COLUMN first_miss_time",
                               "ALTER TABLE subscriptions DROP COLUMN last_gone_check",
                               "UPDATE photos SET state = 4 WHERE instagram_id = '1'"});
    // Opening the file is what adds the columns and resets the given-up photo. The core still
    // refers to the closed database and has to be pointed at the new one.
    db = folder.openDataBase();
    core->setDataBase(db);
    EXPECT_EQ(sql("SELECT count(*) FROM pragma_table_info('photos') WHERE name = "
                  "'first_miss_time'"),
              "1");
    EXPECT_EQ(sql("SELECT count(*) FROM pragma_table_info('subscriptions') WHERE name = "
                  "'last_gone_check'"),
              "1");
    EXPECT_EQ(db->version(), "20");
    const i2::SubscriptionImplPtr back = load("sun");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lastGoneCheck(), 0);
    // The stored photo 2 is not touched by the change; only photo 1 goes back to waiting, with its
    // count of misses at 0.
    EXPECT_EQ(back->photoCount(), 1u);
    EXPECT_EQ(back->goneCount(), 0u);
    const i2::PhotoImplPtr waiting = back->pendingPhoto("1");
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->gone());
    EXPECT_EQ(waiting->misses(), 0);
}

TEST_F(InstagramDatabaseRecords, LoadAttachesOwnerAndLocationFromTheQuery) {
    const i2::SubscriptionImplPtr user = saved("anna", i2::SubscriptionUser);
    const i2::SubscriptionImplPtr place = saved("12345", i2::SubscriptionLocation);
    const i2::SubscriptionImplPtr tag = saved("sun", i2::SubscriptionHashtag);
    // The same element, with a place name but no place id, goes to all three kinds of
    // subscription, so any difference after loading comes from the subscription's type.
    InstagramElementDescription named = element("1");
    named.location = SimpleLocation{"", "Park", ""};
    for (const auto& s : {user, place, tag}) addPhoto(s, named);
    // A pending photo with a thumbnail address: the last check expects that address not to be
    // loaded.
    InstagramElementDescription pending = element("2");
    pending.thumbnail_src = "https://cdn/t.jpg";
    addPhoto(user, pending, false);

    loaded = db->loadSubscriptions(core);
    // Returns a copy of the element, so the map below does not depend on the loaded objects.
    const auto first = [this](std::size_t index) {
        return loaded->items()[index]->photo(0)->element();
    };
    // Saved in this order within the same second: find them by query.
    std::map<std::string, InstagramElementDescription> byQuery;
    for (std::size_t i = 0; i < loaded->items().size(); ++i)
        byQuery[loaded->items()[i]->query()] = first(i);
    // For a user subscription the query is the owner's name. Its photos keep the stored place name
    // and get no place id.
    EXPECT_EQ("anna", byQuery["anna"].owner_username);
    EXPECT_EQ("", byQuery["anna"].location->id);
    EXPECT_EQ("Park", byQuery["anna"].location->name);
    EXPECT_EQ("", byQuery["12345"].owner_username);
    // For a location subscription the query is the place's id, and the stored name "Park" is not
    // used. A hashtag gives neither owner nor place.
    EXPECT_EQ("12345", byQuery["12345"].location->id);
    EXPECT_EQ("", byQuery["12345"].location->name);
    EXPECT_EQ("", byQuery["sun"].owner_username);
    EXPECT_EQ("", byQuery["sun"].location->id);
    for (const auto& s : loaded->items()) {
        if (s->query() == "anna") {
            EXPECT_EQ("", s->pendingPhotos().begin()->second->description().thumbnail_src);
        }
    }
}

TEST_F(InstagramDatabaseRecords, LoadOrdersPhotosByTakenTimeThenByIdPrefix) {
    const i2::SubscriptionImplPtr ids = saved("ids", i2::SubscriptionHashtag);
    // Without dates the number at the start of the id decides, up to the underscore: 7, 99, 100,
    // 1000. Sorted as text, "100" and "1000" would come before "7".
    for (const char* id : {"100", "99_5", "7", "1000"}) addPhoto(ids, element(id));
    const i2::SubscriptionImplPtr times = saved("times", i2::SubscriptionHashtag);
    // The dates run against both the ids and the order of adding, so only sorting by time gives
    // 2,3,1.
    addPhoto(times, element("1", 300));
    addPhoto(times, element("2", 100));
    addPhoto(times, element("3", 200));

    const auto order = [this](const std::string& query) {
        const i2::SubscriptionImplPtr s = load(query);
        std::string text;
        for (std::size_t i = 0; i < s->photoCount(); ++i)
            text += (i ? "," : "") + s->photo(i)->element().id;
        return text;
    };
    EXPECT_EQ("7,99_5,100,1000", order("ids"));
    EXPECT_EQ("2,3,1", order("times"));
}

TEST_F(InstagramDatabaseRecords, OrphanRowsAreIgnoredAndKept) {
    saved("anna", i2::SubscriptionUser);
    // The rows name a subscription id that is not in the file. They must attach to nobody on load,
    // and loading must not delete them.
    folder.exec("picloom.db",
                {"INSERT INTO photos (subscriptionId, instagram_id, is_video, state) VALUES "
                 "(X'0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F', 'lost', 0, 0)",
                 "INSERT INTO intervals (subscriptionId, lastId, ts, depth) VALUES "
                 "(X'0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F', 'c', 0, 0)"});
    const i2::SubscriptionImplPtr s = load("anna");
    EXPECT_EQ(0u, s->photoCount());
    EXPECT_EQ("", s->intervals().lastId);
    EXPECT_EQ("1", sql("SELECT count(*) FROM photos"));
    EXPECT_EQ("1", sql("SELECT count(*) FROM intervals"));
}

// A row with a bad key is skipped; one whose date alone is unreadable
// loads.
TEST_F(InstagramDatabaseRecords, BadRowsAreSkippedAndStayInTheFile) {
    saved("anna", i2::SubscriptionUser);
    // The first id has two bytes where a uuid needs sixteen, so the row cannot be loaded. The
    // second has a full id and a date without a time, which costs it only its date.
    folder.exec("picloom.db", {"INSERT INTO subscriptions (id, query, date_added) VALUES "
                               "(X'0102', 'short', '2020-01-01T00:00:00')",
                               "INSERT INTO subscriptions (id, query, date_added) VALUES "
                               "(X'03030303030303030303030303030303', 'dateonly', '2020-01-01')"});
    // A local that hides the fixture's member of the same name. It starts null, so the check after
    // the load proves that a set was returned.
    i2::SubscriptionsPtr loaded;
    EXPECT_FALSE(failureOf([&] { loaded = db->loadSubscriptions(core); }).thrown);
    ASSERT_TRUE(loaded);
    std::vector<std::string> queries;
    for (const auto& s : loaded->items()) queries.push_back(s->query());
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"anna", "dateonly"}));
    EXPECT_EQ("3", sql("SELECT count(*) FROM subscriptions"));
}

// Uses no fixture, because the fixture sets a database before the test body runs and the stub
// would never be seen.
TEST(PicloomCoreAccess, NewCoreWritesThroughTheStubUntilADatabaseIsSet) {
    ImportFolder folder;
    const i2::PicloomCorePtr core = folder.core();
    EXPECT_EQ(folder.folder(), core->storageFolder());
    const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create(core);
    // The stub accepts the save without an error and returns the nil uuid, so objects can be used
    // before a database is there.
    EXPECT_EQ(boost::uuids::uuid{}, core->dataBase()->saveSubscription(s));
    const i2::DataBasePtr db = folder.openDataBase();
    core->setDataBase(db);
    EXPECT_EQ(db, core->dataBase());
    // Asked a second time to show that the first read did not use up or replace the database.
    EXPECT_EQ(db, core->dataBase());
}

}  // namespace
