/*
 * Checks how transactions on one SQLite connection begin, nest, end and fail. The first one open
 * is the topmost transaction, and those begun while it is active are savepoints inside it; letting
 * go of either without a commit undoes its work. Each test starts with an empty table in a scratch
 * database, changes rows through the fixture's connection, and often reads them back through a
 * second connection, which sees only what was committed. Refused calls go through failureOf, so
 * that the error and the state left behind can both be checked.
 */
#include "corvane/SQLiteTransaction.h"

#include "SQLiteTestSupport.h"

#include <gtest/gtest.h>
#include <boost/pointer_cast.hpp>
#include <boost/regex.hpp>

#include <string>

namespace {

using namespace corvane_test;
using Lock = sq::Connection::LockType;

class SQLiteTransaction : public ::testing::Test {
protected:
    void SetUp() override { connection->execute("CREATE TABLE t (v INTEGER)"); }

    // Reads through the fixture's own connection, so rows not yet committed show up as well.
    std::string rows() const { return column0(connection, "SELECT v FROM t ORDER BY v"); }

    // Must stay declared before the connection: members are initialized in this order, and the
    // connection's initializer calls files.open().
    SQLiteFiles files;
    sq::ConnectionPtr connection = files.open();
};

// Tells the kinds apart by dynamic type; a savepoint gives a null cast and so false.
bool isTopmost(const sq::TransactionPtr& transaction) {
    return boost::dynamic_pointer_cast<sq::TopmostTransaction>(transaction) != nullptr;
}

TEST_F(SQLiteTransaction, ATopmostTransactionReleasedWithoutCommitLeavesTheFileAsBefore) {
    connection->execute("INSERT INTO t VALUES (1)");
    {
        const sq::TransactionPtr transaction = connection->transaction();
        EXPECT_TRUE(isTopmost(transaction));
        EXPECT_TRUE(transaction->isActive());
        connection->execute("INSERT INTO t VALUES (2); DELETE FROM t WHERE v = 1");
        // Inside the transaction its own changes are visible: 1 is deleted and 2 added. After the
        // block both are undone and 1 is back.
        EXPECT_EQ(rows(), "2");
    }
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(column0(files.open(), "SELECT v FROM t"), "1");
}

TEST_F(SQLiteTransaction, ASavepointReleasedWithoutCommitUndoesOnlyItsOwnRows) {
    const sq::TransactionPtr topmost = connection->transaction();
    connection->execute("INSERT INTO t VALUES (1)");
    {
        // The topmost transaction is still active, so this call gives a savepoint. Row 2 goes when
        // the block ends, while row 1, inserted before it, stays.
        const sq::TransactionPtr inner = connection->transaction();
        EXPECT_FALSE(isTopmost(inner));
        connection->execute("INSERT INTO t VALUES (2)");
    }
    {
        const sq::TransactionPtr kept = connection->transaction();
        connection->execute("INSERT INTO t VALUES (3)");
        kept->commit();
        EXPECT_FALSE(kept->isActive());
    }
    connection->execute("INSERT INTO t VALUES (4)");
    topmost->commit();
    // Rows 1 and 4 belong to the topmost transaction and 3 to the committed savepoint, hence
    // "1,3,4" without 2.
    EXPECT_EQ(column0(files.open(), "SELECT v FROM t ORDER BY v"), "1,3,4");
}

TEST_F(SQLiteTransaction, LiveSavepointsCarryDistinctNames) {
    const sq::TransactionPtr topmost = connection->transaction();
    // Both pointers are kept, because the names have to differ while the two savepoints are open
    // together.
    const auto first = boost::dynamic_pointer_cast<sq::InnerTransaction>(connection->transaction());
    const auto second =
        boost::dynamic_pointer_cast<sq::InnerTransaction>(connection->transaction());
    ASSERT_TRUE(first && second);
    const boost::regex hex16("[0-9A-F]{16}");
    EXPECT_TRUE(boost::regex_match(first->id(), hex16)) << first->id();
    EXPECT_TRUE(boost::regex_match(second->id(), hex16)) << second->id();
    EXPECT_NE(first->id(), second->id());
    // The names are the ones SQLite knows: releasing the first by hand works.
    connection->execute("INSERT INTO t VALUES (1)");
    // SQLite's name for the savepoint is "sp" followed by the id. Releasing the first also
    // releases the second, which was opened inside it, and keeps the inserted row for the topmost
    // commit.
    EXPECT_NO_THROW(connection->execute("RELEASE SAVEPOINT sp" + first->id()));
    topmost->commit();
    EXPECT_EQ(rows(), "1");
}

TEST_F(SQLiteTransaction, ARefusedCommitKeepsTheTransactionActive) {
    const sq::ConnectionPtr reader = files.open();
    {
        const sq::TransactionPtr transaction = connection->transaction();
        connection->execute("INSERT INTO t VALUES (1)");
        // The other connection's open read keeps the file from being written;
        // the commit fails at once instead of waiting for it.
        connection->execute("PRAGMA busy_timeout = 0");
        // BEGIN keeps the read lock after the SELECT has finished; without it the lock would end
        // with the statement and the commit would go through.
        reader->execute("BEGIN; SELECT count(*) FROM t");
        const Failure failure = failureOf([&] { transaction->commit(); });
        EXPECT_TRUE(failure.sqlite);
        // 5 is SQLITE_BUSY.
        EXPECT_EQ(failure.code, 5);
        EXPECT_EQ(failure.sql, "COMMIT TRANSACTION");
        EXPECT_TRUE(transaction->isActive());
        // Ends the read before the block lets go of the transaction, which is still active and is
        // rolled back there.
        reader->execute("COMMIT");
    }
    // No row is left, so the text is empty, whereas the count below is itself one row holding 0.
    EXPECT_EQ(rows(), "");
    EXPECT_EQ(column0(reader, "SELECT count(*) FROM t"), "0");
}

TEST_F(SQLiteTransaction, AnEndedTopmostTransactionIsFollowedByANewOne) {
    const sq::TransactionPtr first = connection->transaction();
    connection->execute("INSERT INTO t VALUES (1)");
    first->commit();
    first->commit();    // nothing left to do
    first->rollback();  // nor here
    EXPECT_FALSE(first->isActive());

    // `first` still lives, yet the next transaction is a topmost one again.
    const sq::TransactionPtr second = connection->transaction();
    // What counts is whether the earlier transaction has ended, by commit here and by rollback
    // before the third, not whether its object is gone.
    EXPECT_TRUE(isTopmost(second));
    connection->execute("INSERT INTO t VALUES (2)");
    second->rollback();
    EXPECT_FALSE(second->isActive());

    const sq::TransactionPtr third = connection->transaction();
    EXPECT_TRUE(isTopmost(third));
    connection->execute("INSERT INTO t VALUES (3)");
    third->commit();
    // Nothing is left open: another connection sees what was committed.
    EXPECT_EQ(column0(files.open(), "SELECT v FROM t ORDER BY v"), "1,3");
}

TEST_F(SQLiteTransaction, ATransactionOutlivingItsConnection) {
    const sq::TransactionPtr transaction = connection->transaction();
    connection->execute("INSERT INTO t VALUES (1)");
    // Drops the fixture's pointer to the connection while the transaction lives on. From here a
    // commit throws, since it cannot be carried out, but a rollback stays quiet; the uncommitted
    // row never reaches the file.
    connection.reset();
    EXPECT_TRUE(transaction->isActive());
    EXPECT_EQ(failureOf([&] { transaction->commit(); }).what, "transaction: owner is dead");
    EXPECT_NO_THROW(transaction->rollback());
    EXPECT_EQ(column0(files.open(), "SELECT count(*) FROM t"), "0");
}

TEST_F(SQLiteTransaction, AForeignLockIsRefused) {
    const sq::ConnectionPtr other = files.open("other.db");
    // A real lock, held on a different connection, so the refusal depends on whose lock it is and
    // not on whether one is held.
    Lock lock(*other);
    EXPECT_EQ(failureOf([&] { connection->transaction(lock); }).what, "connection: invalid lock");
    const sq::TransactionPtr transaction = connection->transaction();
    EXPECT_EQ(failureOf([&] { transaction->commit(lock); }).what, "connection: invalid lock");
    // The refused commit changed nothing, so the transaction can still be ended.
    EXPECT_TRUE(transaction->isActive());
}

}  // namespace
