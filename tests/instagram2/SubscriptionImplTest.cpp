/*
 * Checks what a subscription derives from its fields and what it saves. The plain tests create one
 * with an empty core, set its fields and read back names, addresses, counters and photo lists. The
 * SubscriptionWithDatabase tests start from a saved subscription, change it through its methods
 * and compare the result with rows read by SQL or text in the log, which tells a saved change from
 * one held only in memory. Two tests add threads: one for waiting until a subscription is unused,
 * one for the order in which locks are taken.
 */
#include "corvane/instagram2/subscription.h"

#include "../support/WaitBound.h"
#include "ImportTestSupport.h"

#include "corvane/instagram/service_addresses.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_test;
using corvane::instagram::InstagramElementDescription;

// The photo is tied to `s` but not added to it; the caller does that. `stored` becomes the photo's
// state, which decides whether addPhoto counts it or keeps it among the pending photos.
i2::PhotoImplPtr photoOf(const i2::SubscriptionImplPtr& s, const InstagramElementDescription& e,
                         bool stored = true) {
    const i2::PhotoImplPtr photo = i2::PhotoImpl::create({}, s, e, {}, L"t", L"f");
    photo->setState(stored);
    return photo;
}

// The first five fields go in through the setters and the last two are expected results. `stored`
// is the name handed to setDisplayName, which displayName() need not return.
struct NameCase {
    int type;
    std::string query;
    std::string rawQuery;
    bool initialized;
    std::string stored;
    std::string displayName;
    std::string queryText;
};

TEST(SubscriptionImpl, DisplayNameAndQueryTextByType) {
    // The hashtag rows (type 2) show when a stored name wins: "Sunset!" is shown only once the
    // subscription is initialized, and an empty stored name falls back to "#sunset". Types 0 and 9
    // give the same fixed title whatever the query. Types 3 and 4 add a prefix to the query text
    // only, so "12345" is displayed bare but reads "loc:12345" as a query.
    const std::vector<NameCase> cases = {
        {0, "", "", false, "", "Untitle", ""},
        {0, "x", "", true, "", "Untitle", "x"},
        {9, "x", "", true, "", "Untitle", "x"},
        {1, "anna", "", true, "", "anna", "anna"},
        {2, "sunset", "#sunset", false, "Sunset!", "#sunset", "#sunset"},
        {2, "sunset", "#sunset", true, "Sunset!", "Sunset!", "#sunset"},
        {2, "sunset", "#sunset", true, "", "#sunset", "#sunset"},
        {3, "12345", "", true, "", "12345", "loc:12345"},
        {4, "anna", "", true, "", "anna", "saved:anna"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.rawQuery);
        const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create({});
        s->setType(c.type);
        s->setQuery(c.query);
        s->setRawQuery(c.rawQuery);
        s->setInitialized(c.initialized);
        s->setDisplayName(c.stored);
        EXPECT_EQ(c.displayName, s->displayName());
        EXPECT_EQ(c.queryText, s->queryText());
    }
}

TEST(SubscriptionImpl, WebPageFromTheRawQuery) {
    const std::string origin = corvane::instagram::serviceAddresses().webOrigin + "/";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#a b", origin + "explore/tags/a%20b/"},
        {"loc:12 3", origin + "explore/locations/12%203/"},
        {"saved:an na", origin + "an na/saved/"},
        {"https://x/y", "https://x/y"},
        {"http://x", "http://x"},
        {"HTTP://x", origin + "HTTP://x/"},
        {"anna", origin + "anna/"},
        {"", origin + "/"},
    };
    for (const auto& c : cases) {
        const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create({});
        s->setRawQuery(c.first);
        // The type is the same for every row, so the form of the raw query alone must choose the
        // page.
        s->setType(i2::SubscriptionUser);
        EXPECT_EQ(c.second, s->webUrl()) << c.first;
    }
}

// `set` turns a plain element into the kind under test. `counts` is compared position by position,
// so its order must stay that of the getters listed in the test.
struct KindCount {
    const char* name;
    std::function<void(InstagramElementDescription&)> set;
    std::vector<std::int64_t> counts;  // images, videos, stories, highlights, tagged
};

TEST(SubscriptionImpl, StoredPhotosCountOncePerKind) {
    // A story that is also a video counts as a story only. An element that is both story and
    // highlight, or a profile picture, raises none of the five counters.
    const std::vector<KindCount> cases = {
        {"photo", [](InstagramElementDescription&) {}, {1, 0, 0, 0, 0}},
        {"video", [](InstagramElementDescription& e) { e.is_video = true; }, {0, 1, 0, 0, 0}},
        {"story video",
         [](InstagramElementDescription& e) { e.is_story = e.is_video = true; },
         {0, 0, 1, 0, 0}},
        {"highlight",
         [](InstagramElementDescription& e) { e.is_highlight = true; },
         {0, 0, 0, 1, 0}},
        {"tagged", [](InstagramElementDescription& e) { e.is_tagged = true; }, {0, 0, 0, 0, 1}},
        {"story and highlight",
         [](InstagramElementDescription& e) { e.is_story = e.is_highlight = true; },
         {0, 0, 0, 0, 0}},
        {"profile picture",
         [](InstagramElementDescription& e) { e.is_profile_pic = true; },
         {0, 0, 0, 0, 0}},
    };
    for (const KindCount& c : cases) {
        SCOPED_TRACE(c.name);
        const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create({});
        InstagramElementDescription e = element("1");
        c.set(e);
        s->addPhoto(photoOf(s, e));
        // The photo is held even where no counter moves, so the total is not the sum of the kinds.
        EXPECT_EQ(1u, s->photoCount());
        EXPECT_EQ(c.counts,
                  (std::vector<std::int64_t>{s->imagesCount(), s->videosCount(), s->storiesCount(),
                                             s->highlightsCount(), s->taggedPostsCount()}));
        EXPECT_EQ(std::string(c.name) == "profile picture", s->profilePhoto() != nullptr);
    }
}

// Pending photos are keyed by element id, so a second photo with id 7 is dropped and the first
// pointer stays.
TEST(SubscriptionImpl, PendingPhotosKeepTheFirstAndMoveOnceStored) {
    const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create({});
    const i2::PhotoImplPtr first = photoOf(s, element("7"), false);
    s->addPhoto(first);
    s->addPhoto(photoOf(s, element("7"), false));
    ASSERT_EQ(1u, s->pendingPhotos().size());
    EXPECT_EQ(first, s->pendingPhotos().at("7"));
    EXPECT_EQ(0u, s->photoCount());

    // Adding the same photo again with its state now true takes it out of the pending map and
    // counts it, so it is never in both places.
    first->setState(true);
    s->addPhoto(first);
    EXPECT_TRUE(s->pendingPhotos().empty());
    EXPECT_EQ(1u, s->photoCount());
    EXPECT_EQ(1, s->imagesCount());
    EXPECT_EQ(first, s->photo(0));
    // With one photo held, 0 is the only valid index; a negative one must throw too, not wrap
    // round.
    EXPECT_THROW(s->photo(1), std::out_of_range);
    EXPECT_THROW(s->photo(-1), std::out_of_range);
}

TEST(SubscriptionImpl, PhotoIdsAreFoundWithAndWithoutHashes) {
    const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create({});
    // The photo is still pending, so the lookup has to cover photos that are not stored yet. It
    // accepts the id as given or with the hash taken out, but not a mere part such as "12".
    s->addPhoto(photoOf(s, element("12#34"), false));
    EXPECT_TRUE(s->containsPhotoId("12#34"));
    EXPECT_TRUE(s->containsPhotoId("1234"));
    EXPECT_FALSE(s->containsPhotoId("12"));
}

TEST(SubscriptionImpl, SortsPhotosNewestFirst) {
    const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create({});
    // These ids tell numeric order from text order: as text, "100" would sort behind both "99" and
    // "9", but it must come first.
    for (const char* id : {"99", "100", "9"}) s->addPhoto(photoOf(s, element(id)));
    s->sortPhotos();
    EXPECT_EQ("100", s->photo(0)->element().id);
    EXPECT_EQ("9", s->photo(2)->element().id);
}

// Gives each test a subscription for "anna" that already has its row in the database.
class SubscriptionWithDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // The core must have its database before writeToDb, because the subscription saves through
        // its core.
        core->setDataBase(db);
        s->setQuery("anna");
        s->setType(i2::SubscriptionUser);
        s->writeToDb();
    }

    // Reads the database file itself, so values only set in memory do not show. Several rows come
    // back joined by commas, as in "10,9".
    std::string sql(const std::string& text) { return folder.query("picloom.db", text); }
    std::string log() {
        std::ifstream in(folder.file("import.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Members are initialized in this order and destroyed in reverse: the folder has to exist
    // before the core and database made from it, and the core before the subscription.
    ImportFolder folder;
    i2::PicloomCorePtr core = folder.core();
    i2::DataBasePtr db = folder.openDataBase();
    i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create(core);
};

TEST_F(SubscriptionWithDatabase, SetAttributeSavesOnlyOnChange) {
    ASSERT_TRUE(s->id);
    // setDisplayName does not save by itself. The column therefore works as a marker: it takes the
    // new name only when setAttribute really writes the subscription. Clearing an absent key is no
    // change and writes nothing.
    s->setDisplayName("unsaved");
    s->setAttribute("absent", "");
    EXPECT_EQ("anna", sql("SELECT display_name FROM subscriptions"));
    s->setAttribute("k", "v");
    EXPECT_EQ("unsaved", sql("SELECT display_name FROM subscriptions"));

    s->setDisplayName("again");
    s->setAttribute("k", "v");
    EXPECT_EQ("unsaved", sql("SELECT display_name FROM subscriptions"));
    // An empty value in place of "v" is a change, so this call also saves the waiting name
    // "again".
    s->setAttribute("k", "");
    EXPECT_EQ("again", sql("SELECT display_name FROM subscriptions"));
    EXPECT_EQ("", s->attribute("k"));
}

TEST_F(SubscriptionWithDatabase, SetStateSaves) {
    s->setState(4);
    EXPECT_EQ("4", sql("SELECT overflow_behavior FROM subscriptions"));
}

TEST_F(SubscriptionWithDatabase, IntervalsGoToTheDatabaseAndTheGreatestLastIdWins) {
    // The second "9" is ignored, so the first one's time of 1 stays. Last ids compare as text,
    // which makes "9" greater than "10"; "10" takes over only after "9" is removed.
    s->addInterval({"9", 1, 1});
    s->addInterval({"9", 2, 2});
    s->addInterval({"10", 3, 3});
    EXPECT_EQ("10,9", sql("SELECT lastId FROM intervals ORDER BY lastId"));
    EXPECT_EQ("9", s->intervals().lastId);
    EXPECT_EQ(1, s->intervals().ts);

    // Dropping an interval the subscription does not hold still reaches the file.
    db->addSubscriptionIntervalId(s, "x", 0, 0);
    s->removeInterval("x");
    s->removeInterval("9");
    EXPECT_EQ("10", sql("SELECT lastId FROM intervals"));
    EXPECT_EQ("10", s->intervals().lastId);
}

TEST_F(SubscriptionWithDatabase, DatabaseFailuresAreLoggedAndLeaveTheIntervals) {
    // This subscription was never written, so the database refuses its interval. The error must
    // end in the log instead of reaching the caller, and the interval must not stay in memory.
    const i2::SubscriptionImplPtr unsaved = i2::SubscriptionImpl::create(core);
    unsaved->addInterval({"1", 0, 0});
    EXPECT_EQ("", unsaved->intervals().lastId);
    EXPECT_NE(std::string::npos,
              log().find("[SubscriptionImpl] addInterval: can't add interval: "));
    EXPECT_NE(std::string::npos, log().find("instagram2: invalid subscription"));
    unsaved->removeInterval("1");
    EXPECT_NE(std::string::npos, log().find("removeInterval: can't remove interval: "));
}

TEST_F(SubscriptionWithDatabase, WithoutCoreNothingIsSavedAndNoFolderIsGiven) {
    EXPECT_EQ(boost::filesystem::path(folder.folder()) / "anna",
              boost::filesystem::path(s->folderPath()));
    // The subscription does not keep its core alive. From here saving and adding intervals quietly
    // do nothing, although `db` is still held by the fixture.
    core.reset();
    s->setDisplayName("after");
    s->writeToDb();
    s->addInterval({"1", 0, 0});
    EXPECT_EQ(L"", s->folderPath());
    EXPECT_EQ("anna", sql("SELECT display_name FROM subscriptions"));
    EXPECT_EQ("0", sql("SELECT count(*) FROM intervals"));
}

TEST(SubscriptionImpl, WaitUnusedEndsWhenReleasedOrStopped) {
    const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create({});
    corvane::Controller controller(corvane::Controller::make_impl());
    EXPECT_TRUE(s->waitUnused(controller));

    s->acquireUse();
    // The release may come before or after the wait begins; both orders must give true.
    auto released = std::async(std::launch::async, [&] { return s->waitUnused(controller); });
    s->releaseUse();
    ASSERT_EQ(std::future_status::ready, released.wait_for(corvane_test::kRequestWaitBound));
    EXPECT_TRUE(released.get());

    // This use is not released, so only the stop can end the wait, and the result is false.
    s->acquireUse();
    auto stopped = std::async(std::launch::async, [&] { return s->waitUnused(controller); });
    controller.stop();
    // The wait looks at the stop flag at least once a second.
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(corvane_test::kRequestWaitBound));
    EXPECT_FALSE(stopped.get());
}

// One thread saves the subscription (connection lock, then the subscription's
// mutex) while another records and drops its intervals.
TEST_F(SubscriptionWithDatabase, SavingWhileIntervalsChangeNeverDeadlocks) {
    // If an interval change held the subscription's mutex while asking for the connection lock, it
    // would take the two in the opposite order to the saver, and each thread could wait for the
    // other. Many rounds make such an overlap likely.
    constexpr int rounds = 200;
    auto saver = std::async(std::launch::async, [&] {
        for (int i = 0; i < rounds; ++i) s->setState(i);
    });
    auto intervals = std::async(std::launch::async, [&] {
        for (int i = 0; i < rounds; ++i) {
            // Each id is removed before the next is added, so the table must end empty however the
            // threads interleave.
            s->addInterval({std::to_string(i), i, i});
            s->removeInterval(std::to_string(i));
        }
    });
    ASSERT_EQ(std::future_status::ready, saver.wait_for(std::chrono::seconds(60)));
    ASSERT_EQ(std::future_status::ready, intervals.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ("0", sql("SELECT count(*) FROM intervals"));
    // Only the saver sets the state, so the last value written is 199.
    EXPECT_EQ(std::to_string(rounds - 1), sql("SELECT overflow_behavior FROM subscriptions"));
}

}  // namespace
