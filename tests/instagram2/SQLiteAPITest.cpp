/*
 * Checks the thin layer over SQLite's C calls on raw handles: lookup by name, zero-based
 * positions, the details an error carries, and results judged differently from SQLite's own codes.
 * The fixture holds one open database and at most one statement, which prepare replaces. Values
 * are bound first, the statement is stepped before its columns are read, and it is reset before it
 * is bound again.
 */
#include "corvane/SQLiteAPI.h"

#include "SQLiteTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using namespace corvane_test;

// Raw handles on one file, released in the right order.
class SQLiteAPI : public ::testing::Test {
protected:
    void SetUp() override { api.open(files.file("api.db"), sq::ReadWrite | sq::Create, &db); }
    // sqlite3_close refuses a database that still has statements, so the statement goes first.
    void TearDown() override {
        if (stmt) api.finalize(stmt);
        api.close(db);
    }

    sqlite3_stmt* prepare(const std::string& sql) {
        if (stmt) api.finalize(stmt);
        // Cleared before the call, so that a failing prepare leaves no finalized handle for
        // TearDown to finalize again.
        stmt = nullptr;
        api.prepare(db, sql, &stmt);
        return stmt;
    }

    SQLiteFiles files;
    sq::SQLiteAPI& api = sq::SQLiteAPI::instance();
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
};

TEST_F(SQLiteAPI, ColumnNamesMatchWithoutRegardToCase) {
    prepare("SELECT 1 AS Alpha, 2 AS beta, 3 AS alpha");
    // Alpha and alpha both match, and the leftmost column wins.
    struct Case {
        const char* name;
        int column;
    } const cases[] = {{"ALPHA", 0}, {"alpha", 0},  {"Beta", 1},
                       {"bet", -1},  {"betas", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(api.column_index(stmt, c.name), c.column) << c.name;

    ASSERT_TRUE(api.step(stmt));
    int value = 0;
    api.column_int(stmt, "BETA", value);
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(api.column_is_null(stmt, std::string("gamma")));  // no such column reads as NULL
}

TEST_F(SQLiteAPI, PositionsAreZeroBasedAndNamesAreLookedUp) {
    prepare("SELECT ?1, :two");
    api.bind(stmt, 0, 10);
    api.bind(stmt, ":two", std::int64_t{20});
    EXPECT_EQ(api.bind_parameter_index(stmt, ":two"), 2);
    EXPECT_EQ(api.bind_parameter_index(stmt, ":three"), 0);
    ASSERT_TRUE(api.step(stmt));
    int first = 0;
    std::int64_t second = 0;
    api.column_int(stmt, 0, first);
    api.column_int64(stmt, 1, second);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 20);
    EXPECT_FALSE(api.step(stmt));
    // Without the reset SQLite answers a bind on a stepped statement with misuse, 21, instead of
    // the range error 25 expected below. The values 10 and 20 stay bound.
    api.reset(stmt);

    // Position 2 is the third of two parameters; the unknown name resolves to 0, below SQLite's
    // first index 1.
    for (const auto& bind : {std::function<void()>([&] { api.bind(stmt, 2, 1); }),
                             std::function<void()>([&] { api.bind(stmt, ":three", 1); })}) {
        const Failure failure = failureOf(bind);
        EXPECT_EQ(failure.what, "sqlite error");
        EXPECT_EQ(failure.code, 25);
        EXPECT_EQ(failure.sql, "SELECT 10, 20");
    }
}

// A nonzero return makes sqlite3_exec stop with an abort code, which execute must not report.
int stopAtFirstRow(void* rows, int, char**, char**) {
    ++*static_cast<int*>(rows);
    return 1;
}

TEST_F(SQLiteAPI, ExecuteStoppedByItsCallbackIsNoFailure) {
    int rows = 0;
    EXPECT_NO_THROW(api.execute(db, "SELECT 1 UNION ALL SELECT 2", &stopAtFirstRow, &rows));
    EXPECT_EQ(rows, 1);
}

// SQLite answers a step that leaves pages with 0, its plain success code, yet the layer throws.
// The 100 rows of 500 digits need over ten pages, so one page cannot finish the copy; -1 copies
// the rest.
TEST_F(SQLiteAPI, ABackupStepThatLeavesPagesIsAFailure) {
    api.execute(db,
                "CREATE TABLE t (v TEXT); WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 "
                "FROM c WHERE n < 99) INSERT INTO t SELECT printf('%0500d', n) FROM c");
    sqlite3* copy = nullptr;
    api.open(files.file("copy.db"), sq::ReadWrite | sq::Create, &copy);
    sqlite3_backup* backup = api.backup_init(copy, db);
    const Failure partial = failureOf([&] { api.backup_step(backup, 1); });
    EXPECT_EQ(partial.code, 0);
    EXPECT_EQ(partial.api, "::sqlite3_backup_step(obj, page)");
    EXPECT_NO_THROW(api.backup_step(backup, -1));
    api.backup_finish(backup);
    api.close(copy);
}

}  // namespace
