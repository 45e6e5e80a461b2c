/*
 * Builds SQLite files, opens them through the database class and then checks with plain SQL what
 * the opening did to them. Some files are new, some hold the layout of versions 10 to 19, and some
 * must be refused. An old file reaches version 20 in two stages, first up to 16 and then through
 * the migration statements, and a failure in the second stage leaves the first in place. The
 * version-by-version cases share one generated data set, so changing that data changes their
 * expected strings too. The last tests work without a file.
 */
#include "corvane/instagram2/database_sqlite.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/join.hpp>

#include <string>
#include <vector>

namespace {

using namespace corvane_test;

// Both are blob literals pasted into SQL text as they are, without further quotes. The first sorts
// before the second, so ordering by subscriptionId gives the same sequence as ordering by query,
// where 'anna' precedes 'sun'.
const std::string s1 = "X'01010101010101010101010101010101'";
const std::string s2 = "X'02020202020202020202020202020202'";

// The filter drops SQLite's own tables: AUTOINCREMENT makes it create sqlite_sequence, which would
// otherwise appear in the list. ORDER BY keeps the comma-joined answer independent of the order of
// creation.
std::string tables(const ImportFolder& folder, const std::string& db) {
    return folder.query(db,
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                        "'sqlite_%' ORDER BY name");
}

// Indexes that SQLite makes by itself for constraints carry the reserved sqlite_ prefix and are
// left out, so only those created by explicit statements are compared.
std::string indexes(const ImportFolder& folder, const std::string& db) {
    return folder.query(db,
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                        "'sqlite_%' ORDER BY name");
}

// A file as a program of schema version `v` left it: its tables with the
// columns of that version, two subscriptions, photos and intervals.
void makeLegacyFile(const ImportFolder& folder, const std::string& db, int v) {
    std::vector<std::string> columns = {"id BLOB PRIMARY KEY",    "query TEXT",
                                        "type INTEGER",           "finished INTEGER",
                                        "private INTEGER",        "date_added TEXT",
                                        "instagram_id TEXT",      "overflow_behavior INTEGER",
                                        "from_date_time INTEGER", "to_date_time INTEGER"};
    std::string names =
        "id, query, type, finished, private, date_added, instagram_id, "
        "overflow_behavior, from_date_time, to_date_time";
    // The '42' and '77' are the instagram_id values of the subscriptions; 42 returns as the suffix
    // of the migrated photo ids.
    std::string row1 = s1 + ", 'anna', 1, 0, 0, '2020-01-02T03:04:05', '42', 0, -1, -1";
    std::string row2 = s2 + ", 'sun', 2, 1, 0, '2020-01-03T03:04:05', '77', 0, -1, -1";
    // The column list, the name list and both value rows must grow together, or the INSERT would
    // no longer match its table. The name is the text before the first blank: "only_videos
    // INTEGER" yields "only_videos".
    const auto add = [&](const std::string& column, const std::string& v1, const std::string& v2) {
        columns.push_back(column);
        names += ", " + column.substr(0, column.find(' '));
        row1 += ", " + v1;
        row2 += ", " + v2;
    };
    // Version 11 stores only_videos 1 in the first row, which must come out as the flags 0100.
    // Version 12 stores only_videos 0 with content_type 2, which must come out as 0011.
    if (v <= 16) {
        // Subscription 1 wants videos only before content_type, stories and
        // highlights after it; subscription 2 wants everything.
        add("only_videos INTEGER", v < 12 ? "1" : "0", "0");
        if (v >= 12) add("content_type INTEGER", "2", "0");
    } else {
        // These values equal what the encoding of versions 12 to 16 migrates to, so the expected
        // flags stay 0011 and 1111 for the files that already have the four columns.
        add("downloadPhotos INTEGER", "0", "1");
        add("downloadVideos INTEGER", "0", "1");
        add("downloadStories INTEGER", "1", "1");
        add("downloadHighlights INTEGER", "1", "1");
    }
    if (v >= 13) add("attributes TEXT", "''", "''");
    if (v >= 15) {
        add("display_name TEXT", "'Anna'", "'#sun'");
        add("last_update_time INTEGER", "5", "6");
    }
    // The 0 in the first row tells a kept value from a filled-in one: files below 16 lack the
    // column and end with 1,1, while files from 16 on must end with 0,1.
    if (v >= 16) {
        add("raw_query TEXT", "'anna'", "'#sun'");
        add("initialized INTEGER", "0", "1");
    }
    // Without the column both intervals are expected to end with depth 0; from version 14 on the
    // stored 2 and 3 must be carried over.
    const std::string depthColumn = v >= 14 ? ", depth INTEGER" : "";
    const std::string depth1 = v >= 14 ? ", 2" : "";
    const std::string depth2 = v >= 14 ? ", 3" : "";
    // The ids have gaps so that renumbering shows: intervals 3 and 8 turn into 1 and 2 when rows
    // are copied without their ids. Photos 20 and 21 are the same photo of one subscription and
    // count as duplicates, while 30 has the same instagram_id under the other subscription and
    // must survive.
    folder.exec(
        db,
        {"CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID",
         "INSERT INTO meta VALUES ('version', " + std::to_string(v) + ")",
         "CREATE TABLE subscriptions (" + boost::algorithm::join(columns, ", ") + ") WITHOUT ROWID",
         "INSERT INTO subscriptions (" + names + ") VALUES (" + row1 + "), (" + row2 + ")",
         "CREATE TABLE intervals (id INTEGER PRIMARY KEY AUTOINCREMENT, subscriptionId BLOB, query "
         "TEXT, lastId TEXT, ts INTEGER" +
             depthColumn + ")",
         "INSERT INTO intervals (id, subscriptionId, query, lastId, ts" +
             std::string(v >= 14 ? ", depth" : "") + ") VALUES (3, " + s1 + ", 'anna', 'c1', 100" +
             depth1 + "), (8, " + s1 + ", 'anna', 'c2', 200" + depth2 + ")",
         "CREATE TABLE photos (id INTEGER PRIMARY KEY AUTOINCREMENT, subscriptionId BLOB, query "
         "TEXT, "
         "instagram_id TEXT, web_url TEXT, thumbnail_url TEXT, media_url TEXT, title TEXT, "
         "is_video "
         "INTEGER, created_time INTEGER, thumbnail_file TEXT, file TEXT, state INTEGER, locationId "
         "TEXT, ownerName TEXT, locationName TEXT)",
         "INSERT INTO photos (id, subscriptionId, instagram_id, is_video, state) VALUES "
         "(5, " +
             s1 + ", '111_999', 16, 0), (9, " + s1 + ", '555', 17, 0), (12, " + s1 +
             ", '777_42', 16, 0), (20, " + s1 + ", '200', 0, 0), (21, " + s1 +
             ", '200', 0, 0), (30, " + s2 + ", '200', 0, 0)"});
}

TEST(InstagramDatabaseSchema, NewFileHasTablesAndVersionAndIndexesFromTheNextOpening) {
    ImportFolder folder;
    {
        // The inner block drops this pointer before the checks below read the file through their
        // own queries.
        const i2::DataBasePtr db = i2::DataBase::create(folder.wfile("new.db"));
        EXPECT_EQ("20", db->version());
    }
    EXPECT_EQ("intervals,meta,photos,subscriptions", tables(folder, "new.db"));
    // One row per photo of a subscription from the start; the look-up
    // indexes come with the next opening.
    EXPECT_EQ("photos_subscription_photo", indexes(folder, "new.db"));
    // WAL mode is recorded in the database file itself, so a query made after the creating object
    // is gone still reports it.
    EXPECT_EQ("wal", folder.query("new.db", "PRAGMA journal_mode"));
    // The returned pointer is not kept; this second opening matters for the three look-up indexes
    // it adds.
    i2::DataBase::create(folder.wfile("new.db"));
    EXPECT_EQ(
        "intervals_lastId,intervals_subscriptionId,photos_subscriptionId,photos_subscription_"
        "photo",
        indexes(folder, "new.db"));
    EXPECT_EQ("20", folder.query("new.db", "SELECT value FROM meta WHERE name = 'version'"));
}

TEST(InstagramDatabaseSchema, TablesWithoutAVersionAreRefusedAndLeftAsTheyAre) {
    const std::vector<std::string> withMeta = {
        "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID",
        "INSERT INTO meta VALUES ('other', 'x')"};
    for (bool meta : {false, true}) {
        SCOPED_TRACE(meta ? "meta table without version row" : "no meta table");
        ImportFolder folder;
        folder.exec("old.db", {"CREATE TABLE photos (id INTEGER PRIMARY KEY, note TEXT)",
                               "INSERT INTO photos VALUES (1, 'kept')"});
        if (meta) folder.exec("old.db", {withMeta[0], withMeta[1]});
        // EXPECT_THROW also accepts types derived from std::runtime_error, so the exact exception
        // type is not pinned here.
        EXPECT_THROW(i2::DataBase::create(folder.wfile("old.db")), std::runtime_error);
        // A meta table created before the refusal would show up in the first round, where the file
        // has none.
        EXPECT_EQ(meta ? "meta,photos" : "photos", tables(folder, "old.db"));
        EXPECT_EQ("kept", folder.query("old.db", "SELECT note FROM photos"));
    }
}

// GoogleTest finds the friend PrintTo by argument-dependent lookup and uses it to name the
// parameter in its messages, instead of dumping the object's bytes.
struct LegacyCase {
    friend void PrintTo(const LegacyCase& c, std::ostream* os) { *os << "version " << c.version; }
    int version;
    std::string flags;        // downloadPhotos..downloadHighlights of both rows
    std::string initialized;  // of both rows
    // The id strings hold what is left after the migration and the removal of duplicates, in
    // ascending order of the row id.
    std::string photoIds;
    std::string instagramIds;
    std::string intervalIds;
    std::string depths;
};

class InstagramDatabaseLegacy : public ::testing::TestWithParam<LegacyCase> {};

// Photo ids after the suffix step, with 42 taken from the owning subscription: '111_999' keeps its
// last part and becomes 999_42, '555' becomes 555_42, and '777_42' already ends correctly. The
// rows with is_video 0 keep their plain 200, one for each subscription.
const std::string resuffixed = "999_42,555_42,777_42,200,200";

// Neighbouring cases differ where the layout or the migration path changes: the flags at 12, the
// depths at 14, initialized at 16, the row ids at 17 and the photo ids at 19.
INSTANTIATE_TEST_SUITE_P(
    Versions, InstagramDatabaseLegacy,
    ::testing::Values(LegacyCase{10, "0100,1111", "1,1", "1,2,3,4,6", resuffixed, "1,2", "0,0"},
                      LegacyCase{11, "0100,1111", "1,1", "1,2,3,4,6", resuffixed, "1,2", "0,0"},
                      LegacyCase{12, "0011,1111", "1,1", "1,2,3,4,6", resuffixed, "1,2", "0,0"},
                      LegacyCase{13, "0011,1111", "1,1", "1,2,3,4,6", resuffixed, "1,2", "0,0"},
                      LegacyCase{14, "0011,1111", "1,1", "1,2,3,4,6", resuffixed, "1,2", "2,3"},
                      LegacyCase{15, "0011,1111", "1,1", "1,2,3,4,6", resuffixed, "1,2", "2,3"},
                      LegacyCase{16, "0011,1111", "0,1", "1,2,3,4,6", resuffixed, "1,2", "2,3"},
                      LegacyCase{17, "0011,1111", "0,1", "5,9,12,20,30", resuffixed, "3,8", "2,3"},
                      LegacyCase{18, "0011,1111", "0,1", "5,9,12,20,30", resuffixed, "3,8", "2,3"},
                      // Past that migration, the second row of one photo goes
                      // when the unique index is made.
                      LegacyCase{19, "0011,1111", "0,1", "5,9,12,20,30",
                                 "111_999,555,777_42,200,200", "3,8", "2,3"}),
    [](const ::testing::TestParamInfo<LegacyCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names and needs them
        // unique; the version number meets both.
        return "Version" + std::to_string(info.param.version);
    });

TEST_P(InstagramDatabaseLegacy, OpensAtVersion20WithMigratedRows) {
    const LegacyCase& c = GetParam();
    ImportFolder folder;
    makeLegacyFile(folder, "legacy.db", c.version);
    {
        const i2::DataBasePtr db = i2::DataBase::create(folder.wfile("legacy.db"));
        EXPECT_EQ("20", db->version());
        const i2::SubscriptionsPtr loaded = db->loadSubscriptions(folder.core());
        ASSERT_EQ(2u, loaded->items().size());
        EXPECT_EQ("anna", loaded->items()[0]->query());
    }
    // Sorting by query puts 'anna' first, so the left item of each expected pair belongs to
    // subscription 1. Concatenating the four flags gives one item per row, such as 0011.
    const std::string order = " FROM subscriptions ORDER BY query";
    EXPECT_EQ(c.flags, folder.query("legacy.db",
                                    "SELECT downloadPhotos || downloadVideos || "
                                    "downloadStories || downloadHighlights" +
                                        order));
    // None of the legacy layouts has this column, so the upgrade has to add it, switched off for
    // both rows.
    EXPECT_EQ("0,0", folder.query("legacy.db", "SELECT downloadTaggedPosts" + order));
    EXPECT_EQ(c.initialized, folder.query("legacy.db", "SELECT initialized" + order));
    // For versions up to 16 the six photos are renumbered 1 to 6 before duplicates go: row 21
    // becomes 5 and is then removed, which leaves 1,2,3,4,6. From 17 on the ids stay and 21 itself
    // is missing.
    EXPECT_EQ(c.photoIds, folder.query("legacy.db", "SELECT id FROM photos ORDER BY id"));
    EXPECT_EQ(c.instagramIds,
              folder.query("legacy.db", "SELECT instagram_id FROM photos ORDER BY id"));
    EXPECT_EQ(c.intervalIds, folder.query("legacy.db", "SELECT id FROM intervals ORDER BY id"));
    EXPECT_EQ(c.depths, folder.query("legacy.db", "SELECT depth FROM intervals ORDER BY id"));
    // Unlike a new file, an upgraded one has all four indexes after a single opening.
    EXPECT_EQ(
        "intervals_lastId,intervals_subscriptionId,photos_subscriptionId,photos_subscription_"
        "photo",
        indexes(folder, "legacy.db"));
}

TEST(InstagramDatabaseSchema, DuplicatesGoWithinOneSubscriptionOnly) {
    ImportFolder folder;
    makeLegacyFile(folder, "dup.db", 18);
    i2::DataBase::create(folder.wfile("dup.db"));
    // Subscription 1 starts with two rows for '200' and keeps one; subscription 2 keeps its only
    // row. Grouping by instagram_id alone would lose one of these groups.
    EXPECT_EQ("1,1", folder.query("dup.db",
                                  "SELECT count(*) FROM photos WHERE instagram_id = "
                                  "'200' GROUP BY subscriptionId ORDER BY subscriptionId"));
}

// Rows without a photo id (or subscription id) are no copies of each other,
// as the unique index has it: neither the migration from version 18 nor the
// index's clean-up takes any of them, downloaded or not.
TEST(InstagramDatabaseSchema, RowsWithoutAnIdAreNoDuplicates) {
    // Version 18 still runs the migration step that removes duplicates, while 19 is past it and
    // reaches only the clean-up before the unique index, so both paths are covered.
    for (const int version : {18, 19}) {
        SCOPED_TRACE(version);
        ImportFolder folder;
        makeLegacyFile(folder, "ids.db", version);
        // Each pair would collide if NULL counted as equal: 40 and 41 lack the photo id, 42 and 43
        // lack the subscription, and 44 lacks both. SQLite's unique indexes treat NULLs as
        // distinct, so all five may stay.
        folder.exec("ids.db",
                    {"INSERT INTO photos (id, subscriptionId, instagram_id, state, file) VALUES "
                     "(40, " +
                     s1 + ", NULL, 1, 'a'), (41, " + s1 +
                     ", NULL, 0, 'b'), "
                     "(42, NULL, '200', 1, 'c'), (43, NULL, '200', 0, 'd'), "
                     "(44, NULL, NULL, 0, 'e')"});
        i2::DataBase::create(folder.wfile("ids.db"));
        EXPECT_EQ("a,b,c,d,e",
                  folder.query("ids.db", "SELECT file FROM photos WHERE id >= 40 ORDER BY id"));
        // Rows 42 and 43 also carry '200' and would form a third group of two, hence the NULL
        // filter. The two remaining groups show that real duplicates are still removed.
        EXPECT_EQ("1,1", folder.query("ids.db",
                                      "SELECT count(*) FROM photos WHERE instagram_id = "
                                      "'200' AND subscriptionId IS NOT NULL GROUP BY "
                                      "subscriptionId ORDER BY subscriptionId"));
    }
}

struct RefusedCase {
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.storedVersion; }
    // Goes into the INSERT as SQL text, so a value that is not a number has to bring its own
    // quotes, as 'abc' does.
    std::string storedVersion;
    bool downgrade;
    std::string message;
};

class InstagramDatabaseRefused : public ::testing::TestWithParam<RefusedCase> {};

// 9 and 21 lie just outside the accepted range of 10 to 20. A stored text that is no number is
// refused in the same way as a version that is too old.
INSTANTIATE_TEST_SUITE_P(
    Versions, InstagramDatabaseRefused,
    ::testing::Values(
        RefusedCase{"9", false, "Unsopported database version. Database constructor failed"},
        RefusedCase{"0", false, "Unsopported database version. Database constructor failed"},
        RefusedCase{"'abc'", false, "Unsopported database version. Database constructor failed"},
        RefusedCase{"21", true,
                    "Attempt to downgrade database version. Database constructor failed"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
        // The index serves as the name because the quotes in 'abc' are not allowed in a test name.
        return "Case" + std::to_string(info.index);
    });

TEST_P(InstagramDatabaseRefused, ThrowsItsOwnExceptionAndLeavesTheFile) {
    ImportFolder folder;
    folder.exec("refused.db",
                {"CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID",
                 "INSERT INTO meta VALUES ('version', " + GetParam().storedVersion + ")"});
    std::string message;
    bool downgrade = false;
    // Two separate catch clauses tell the exception types apart, which EXPECT_THROW could not do
    // together with the message. An exception that matches neither leaves the test body and fails
    // the test.
    try {
        i2::DataBase::create(folder.wfile("refused.db"));
        ADD_FAILURE() << "opened";
    } catch (const i2::DatabaseVersionDowngradingException& e) {
        downgrade = true;
        message = e.what();
    } catch (const i2::DatabaseUnsupportedVersionException& e) {
        message = e.what();
    }
    EXPECT_EQ(GetParam().downgrade, downgrade);
    EXPECT_EQ(GetParam().message, message);
    // The refusal must come before any table is created, so meta is still alone.
    EXPECT_EQ("meta", tables(folder, "refused.db"));
}

TEST(InstagramDatabaseSchema, FailingMigrationLeavesTheFileAsBefore) {
    ImportFolder folder;
    // Version 16 needs no earlier upgrade, so the failure hits the migration stage directly and
    // nothing may have changed.
    makeLegacyFile(folder, "broken.db", 16);
    // Intervals without depth cannot be copied by the migration.
    folder.exec("broken.db", {"ALTER TABLE intervals DROP COLUMN depth"});
    EXPECT_THROW(i2::DataBase::create(folder.wfile("broken.db")), sq::sqlite_error);
    EXPECT_EQ("16", folder.query("broken.db", "SELECT value FROM meta WHERE name = 'version'"));
    EXPECT_EQ("intervals,meta,photos,subscriptions", tables(folder, "broken.db"));
    // The old content_type column is still readable with its values, so the rebuilt subscriptions
    // table did not stay behind.
    EXPECT_EQ("2,0",
              folder.query("broken.db", "SELECT content_type FROM subscriptions ORDER BY query"));
    // Row 21 is still there: the removal of duplicates was undone or never reached.
    EXPECT_EQ("5,9,12,20,21,30", folder.query("broken.db", "SELECT id FROM photos ORDER BY id"));
}

TEST(InstagramDatabaseSchema, FinishedLegacyUpgradeStaysWhenTheMigrationFails) {
    ImportFolder folder;
    // Version 15 has to pass through 16 first; the dropped depth column stops only the migration
    // that follows.
    makeLegacyFile(folder, "half.db", 15);
    folder.exec("half.db", {"ALTER TABLE intervals DROP COLUMN depth"});
    EXPECT_THROW(i2::DataBase::create(folder.wfile("half.db")), sq::sqlite_error);
    // The stored version shows that the step to 16 was kept on its own. A single transaction
    // around both stages would have brought back 15.
    EXPECT_EQ("16", folder.query("half.db", "SELECT value FROM meta WHERE name = 'version'"));
    EXPECT_EQ("1,1", folder.query("half.db", "SELECT initialized FROM subscriptions"));
    // A count of 0 means the column is absent, so nothing of the failed migration is left in the
    // table.
    EXPECT_EQ("0", folder.query("half.db",
                                "SELECT count(*) FROM pragma_table_info('subscriptions') "
                                "WHERE name = 'downloadPhotos'"));
}

TEST(InstagramDatabaseSchema, MigrationStatementsByVersions) {
    const auto count = [](int from, int to) {
        return i2::DataBaseSQLite::migrationStatements(static_cast<std::uint16_t>(from),
                                                       static_cast<std::uint16_t>(to))
            .size();
    };
    // The summands are the statements per step: 16 for 16 to 17, none for 17 to 18, which is why
    // 17 and 18 give the same total below, then 2 for 18 to 19 and 2 for 19 to 20.
    EXPECT_EQ(16u + 2u + 2u, count(16, 20));
    EXPECT_EQ(4u, count(17, 20));
    EXPECT_EQ(4u, count(18, 20));
    EXPECT_EQ(2u, count(19, 20));
    EXPECT_EQ(0u, count(20, 20));
    // A target below the start gives an empty list, while a start below 16 throws, since those
    // versions are not handled by these statements.
    EXPECT_EQ(0u, count(19, 18));
    EXPECT_THROW(count(15, 20), std::invalid_argument);
}

TEST(InstagramDatabaseSchema, StubStoresNothing) {
    const i2::DataBasePtr stub = i2::DataBase::createStub();
    const i2::SubscriptionImplPtr subscription = i2::SubscriptionImpl::create({});
    // A value-initialized uuid is the nil uuid, so the caller gets no usable id from the stub.
    EXPECT_EQ(boost::uuids::uuid{}, stub->saveSubscription(subscription));
    EXPECT_EQ(-1, stub->addPhoto({}));
    EXPECT_EQ(-1, stub->updatePhotoState({}));
    EXPECT_EQ("", stub->metadataValue("version"));
    // The result is a null pointer and not an empty collection, so callers must test it before
    // use.
    EXPECT_FALSE(stub->loadSubscriptions({}));
}

}  // namespace
