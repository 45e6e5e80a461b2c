// Removing a subscription and giving it new filters through the core, on a
// real database file: the list and the file change together, and a refusal
// of the file leaves the subscription where it was.
#include "corvane/instagram2/picloom_core.h"

#include "ImportTestSupport.h"
#include "corvane/instagram2/subscriptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using corvane_test::ImportFolder;
namespace i2 = corvane::instagram2;

// Each test starts with two user subscriptions, anna and ben, that are both in the core's list and
// in the database file, so a test can check the two places separately.
class SubscriptionOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // The database has to be set first, because stored() writes rows straight away.
        core->setDataBase(db);
        anna = stored("anna");
        ben = stored("ben");
    }

    // Adding puts the subscription in the core's list; the explicit writeToDb() gives it its row,
    // so both sides agree before a test starts.
    i2::SubscriptionImplPtr stored(const std::string& user) {
        const auto s = core->subscriptions()->add(user, i2::SubscriptionUser, {});
        s->writeToDb();
        return s;
    }
    // Reads the file by a query of its own, not through the core's objects. Several rows come back
    // joined by commas, as in "anna,ben".
    std::string sql(const std::string& text) { return folder.query("picloom.db", text); }
    std::string log() {
        std::ifstream in(folder.file("import.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Compares pointers, so an equal subscription held as another object does not count as listed.
    bool listed(const i2::SubscriptionImplPtr& s) { return core->subscriptions()->find(s) == s; }

    // Declared before core and db because their initialisers use it; members are destroyed in
    // reverse order, so the folder outlives both.
    ImportFolder folder;
    i2::PicloomCorePtr core = folder.core();
    i2::DataBasePtr db = folder.openDataBase();
    i2::SubscriptionImplPtr anna;
    i2::SubscriptionImplPtr ben;
};

TEST_F(SubscriptionOperations, RemovalLeavesTheListAndTheFileTogether) {
    // Gives anna a dependent row, so the test can see that removal clears the intervals table as
    // well.
    anna->addInterval({"c1", 1, 1});
    EXPECT_TRUE(core->removeSubscription(anna));
    EXPECT_FALSE(listed(anna));
    EXPECT_TRUE(listed(ben));
    EXPECT_EQ("ben", sql("SELECT query FROM subscriptions"));
    EXPECT_EQ("0", sql("SELECT count(*) FROM intervals"));

    // Nothing to remove: an empty pointer, one the list does not hold.
    EXPECT_FALSE(core->removeSubscription(nullptr));
    // Checked before the next refusal, since that one does write such a line to the same log.
    EXPECT_EQ(std::string::npos, log().find("remove subscription"));
    const auto stranger = i2::SubscriptionImpl::create(core);
    stranger->setQuery("carl");
    stranger->setType(i2::SubscriptionUser);
    EXPECT_FALSE(core->removeSubscription(stranger));
    EXPECT_NE(std::string::npos, log().find("[PicloomCore] remove subscription: database error: "));
    EXPECT_TRUE(listed(ben));
}

TEST_F(SubscriptionOperations, ARemovalTheDatabaseRefusesKeepsTheSubscription) {
    anna->addInterval({"c1", 1, 1});
    // The trigger aborts the delete inside SQLite, which makes the database fail on demand while
    // reads still work.
    folder.exec("picloom.db", {"CREATE TRIGGER keep BEFORE DELETE ON subscriptions BEGIN "
                               "SELECT RAISE(ABORT, 'deletion refused'); END"});
    EXPECT_FALSE(core->removeSubscription(anna));
    EXPECT_TRUE(listed(anna));
    EXPECT_EQ("anna,ben", sql("SELECT query FROM subscriptions ORDER BY query"));
    // The interval must survive too: a refused removal may not leave the subscription stripped of
    // its intervals.
    EXPECT_EQ("c1", sql("SELECT lastId FROM intervals"));
    EXPECT_NE(std::string::npos, log().find("remove subscription: database error: "));

    // Once the file lets it go, so does the list.
    folder.exec("picloom.db", {"DROP TRIGGER keep"});
    EXPECT_TRUE(core->removeSubscription(anna));
    EXPECT_FALSE(listed(anna));
}

TEST_F(SubscriptionOperations, NewFiltersAreSavedAndKeptWhenTheSaveFails) {
    // Videos and highlights keep their default of 1, so the five flags read 0, 1, 0, 1, 1 in
    // column order, the "01011" expected below.
    i2::SubscriptionFilters videosOnly;
    videosOnly.fromDateTime = 1000;
    videosOnly.toDateTime = 2000;
    videosOnly.downloadPhotos = 0;
    videosOnly.downloadStories = 0;
    videosOnly.downloadTaggedPosts = 1;
    core->updateSubscriptionFilters(anna, videosOnly);
    EXPECT_TRUE(anna->filters() == videosOnly);
    const std::string columns =
        "SELECT from_date_time || ' ' || to_date_time || ' ' || downloadPhotos || downloadVideos "
        "|| downloadStories || downloadHighlights || downloadTaggedPosts FROM subscriptions "
        "WHERE query = ";
    EXPECT_EQ("1000 2000 01011", sql(columns + "'anna'"));

    // A subscription the list does not hold changes nothing.
    const auto stranger = i2::SubscriptionImpl::create(core);
    // Same query as ben but another type, so a match by query alone would wrongly change ben.
    stranger->setQuery("ben");
    stranger->setType(i2::SubscriptionHashtag);
    core->updateSubscriptionFilters(stranger, videosOnly);
    EXPECT_TRUE(ben->filters() == i2::SubscriptionFilters());
    EXPECT_TRUE(stranger->filters() == i2::SubscriptionFilters());
    // The row of a subscription with default filters: both times -1 and each flag on except tagged
    // posts.
    EXPECT_EQ("-1 -1 11110", sql(columns + "'ben'"));

    // Refused by the file: the filters stay in memory for the next save.
    folder.exec("picloom.db", {"CREATE TRIGGER frozen BEFORE UPDATE ON subscriptions BEGIN "
                               "SELECT RAISE(ABORT, 'update refused'); END"});
    core->updateSubscriptionFilters(ben, videosOnly);
    EXPECT_TRUE(ben->filters() == videosOnly);
    // Memory and file now differ on purpose: the object has the new filters, the row still the
    // defaults.
    EXPECT_EQ("-1 -1 11110", sql(columns + "'ben'"));
    EXPECT_NE(std::string::npos,
              log().find("[PicloomCore] updateSubscriptionFilters: database error: "));
    folder.exec("picloom.db", {"DROP TRIGGER frozen"});
    // No filters are passed again; the save takes them from the object, which shows that the
    // failed update had not lost them.
    ben->writeToDb();
    EXPECT_EQ("1000 2000 01011", sql(columns + "'ben'"));
}

}  // namespace
