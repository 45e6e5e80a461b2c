/*
 * Checks the store of named values that a connection keeps in the table meta of its own database.
 * metadata() hands out an accessor and creates the table when it is missing; values are stored as
 * text and read back in the type of the default passed in. The accessor works under its
 * connection's lock and does not keep the connection alive.
 */
#include "corvane/SQLiteDbMetadata.h"

#include "SQLiteTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corvane_test;
using Lock = sq::Connection::LockType;

class SQLiteDbMetadata : public ::testing::Test {
protected:
    SQLiteFiles files;
    sq::ConnectionPtr connection = files.open();
};

TEST_F(SQLiteDbMetadata, TheTableIsCreatedOnceAndKeepsItsValues) {
    EXPECT_FALSE(connection->has_table("meta"));
    connection->metadata()->setValue("version", 20);
    EXPECT_TRUE(connection->has_table("meta"));
    EXPECT_EQ(column0(connection, "SELECT sql FROM sqlite_master WHERE name = 'meta'"),
              "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID");

    // A second accessor finds the existing table, so it reads the stored 20 and not the default 0.
    const sq::MetadataPtr again = connection->metadata();
    EXPECT_TRUE(again->exists());
    EXPECT_EQ(again->getValue("version", 0), 20);
}

TEST_F(SQLiteDbMetadata, ValuesByNameWithDefaults) {
    const sq::MetadataPtr meta = connection->metadata();
    // Written by plain SQL to get a name whose value is NULL: has() finds it, yet getValue() falls
    // back to the default.
    connection->execute("INSERT INTO meta VALUES ('empty', NULL)");
    Lock lock(*connection);
    meta->setValue(lock, "version", 19);
    meta->setValue(lock, "version", 20);  // an existing name is updated
    meta->setValue(lock, "name", std::string("photos"));

    EXPECT_EQ(meta->getValue(lock, "version", -1), 20);
    EXPECT_EQ(meta->getValue(lock, "version", std::string()), "20");  // stored as text
    EXPECT_EQ(meta->getValue(lock, "name", std::string("none")), "photos");
    EXPECT_EQ(meta->getValue(lock, "missing", -1), -1);
    EXPECT_EQ(meta->getValue(lock, "empty", std::string("default")), "default");
    EXPECT_EQ(meta->getValue(lock, "empty", 7), 7);
    // The three rows are empty, version and name; the second setValue of version added none.
    EXPECT_EQ(column0(connection, "SELECT count(*) FROM meta"), "3");

    EXPECT_TRUE(meta->has(lock, "version"));
    EXPECT_TRUE(meta->has(lock, "empty"));
    EXPECT_FALSE(meta->has(lock, "missing"));
    // The result is the number of rows removed, so removing a missing name gives 0 and no error.
    EXPECT_EQ(meta->remove(lock, "version"), 1);
    EXPECT_EQ(meta->remove(lock, "version"), 0);
    EXPECT_FALSE(meta->has(lock, "version"));
    EXPECT_EQ(meta->getValue(lock, "version", -1), -1);
}

TEST_F(SQLiteDbMetadata, FailuresOfTheAccessor) {
    const sq::MetadataPtr meta = connection->metadata();
    const sq::ConnectionPtr other = files.open("other.db");
    {
        Lock lock(*other);
        EXPECT_EQ(failureOf([&] { meta->setValue(lock, "version", 1); }).what,
                  "connection: invalid lock");
    }
    // The refused setValue stored nothing.
    EXPECT_FALSE(meta->has("version"));

    // Drops the last pointer to the connection while the accessor lives on. Its calls must then
    // fail with a clear error instead of using a connection that is gone.
    connection.reset();
    const std::string dead = "sqlite metadata: owner is dead";
    EXPECT_EQ(failureOf([&] { meta->getValue("version", 0); }).what, dead);
    EXPECT_EQ(failureOf([&] { meta->setValue("version", 1); }).what, dead);
    EXPECT_EQ(failureOf([&] { meta->remove("version"); }).what, dead);
}

}  // namespace
