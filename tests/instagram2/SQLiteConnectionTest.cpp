/*
 * Checks a connection on real database files: what its errors carry, which lock a call needs,
 * closing, schema queries, backup in both directions, integrity checks, and waiting between
 * threads and between connections. Work that spans several calls takes a Lock made on the
 * connection and passes it to each of them, so that statements, readers and row ids belong to one
 * locked stretch. The tests on a wrong lock and on a closed connection share one list of
 * operations from openOperations and differ in the error they expect. A second connection to the
 * same or another file plays the rival or supplies the wrong lock.
 */
#include "corvane/SQLiteConnection.h"

#include "SQLiteTestSupport.h"

#include "corvane/SQLiteDbMetadata.h"
#include "corvane/SQLiteTransaction.h"

#include "../support/Eventually.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <boost/filesystem.hpp>
#include <boost/fusion/include/make_vector.hpp>
#include <boost/fusion/include/vector_tie.hpp>

#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_test;
using Lock = sq::Connection::LockType;

class SQLiteConnection : public ::testing::Test {
protected:
    void SetUp() override { connection->execute("CREATE TABLE t (v INTEGER)"); }

    // Declared before the connection, which is opened through it; members are destroyed in reverse
    // order, so the connection is released before the files.
    SQLiteFiles files;
    sq::ConnectionPtr connection = files.open();
};

TEST_F(SQLiteConnection, FailuresCarryTheirCallAndContext) {
    const sq::ConnectionPtr other = files.open("other.db");
    const std::string missing = files.file("missing/folder/x.db");
    const std::string unopened = files.file("never.db");
    // One failing call and the details its error must carry. Empty texts in api, sql and file mean
    // that the error has none, while an empty message accepts whatever SQLite says.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* what;
        int code;  // -1: no SQLite code
        const char* api;
        std::string sql;
        const char* message;  // contained in the SQLite message
        std::string file;
    };
    const std::vector<Case> cases = {
        {"read-only and read-write",
         [&] { sq::Connection::open(unopened, sq::ReadOnly | sq::ReadWrite); },
         "sqlite: contradictory open mode specified", -1, "", "", "", unopened},
        {"shared and private cache",
         [&] {
             sq::Connection::open(unopened,
                                  sq::ReadWrite | sq::Create | sq::SharedCache | sq::PrivateCache);
         },
         "sqlite: contradictory open mode specified", -1, "", "", "", unopened},
        {"bit 0x02", [&] { sq::Connection::open(unopened, sq::ReadWrite | sq::Create | 0x02); },
         "sqlite: unhandled opening flag", -1, "", "", "", unopened},
        {"bit 0x80", [&] { sq::Connection::open(unopened, sq::ReadWrite | sq::Create | 0x80); },
         "sqlite: unhandled opening flag", -1, "", "", "", unopened},
        {"open in a missing folder",
         [&] { sq::Connection::open(missing, sq::ReadWrite | sq::Create); }, "sqlite error", 14,
         "::sqlite3_open_v2(filename, db, mapOpeningFlags(flags), nullptr)", "", "", missing},
        {"bad SQL at prepare",
         [&] {
             Lock lock(*connection);
             connection->statement(lock, "SELEC v FROM t");
         },
         "sqlite error", 1, "sqlite3_prepare_v2", "SELEC v FROM t", "syntax error", ""},
        {"bad SQL at execute", [&] { connection->execute("INSERT INTO nowhere VALUES (1)"); },
         "sqlite error", 1, "sqlite3_exec", "INSERT INTO nowhere VALUES (1)", "no such table", ""},
        {"step against another connection's write lock",
         [&] {
             // The write transaction belongs to this local connection and ends when the lambda is
             // left, so the cases after it find the database unlocked.
             const sq::ConnectionPtr writer = files.open();
             writer->execute("BEGIN IMMEDIATE");
             // Refused at once rather than after the lock wait.
             connection->execute("PRAGMA busy_timeout = 0");
             Lock lock(*connection);
             const sq::StatementPtr insert =
                 connection->statement(lock, "INSERT INTO t VALUES (?)");
             // The bound 42 shows up in the SQL of the error, which is the expanded text and not
             // the one with the question mark.
             insert->bind(lock, 0, 42);
             insert->execute(lock);
         },
         "sqlite error", 5, "sqlite3_step", "INSERT INTO t VALUES (42)", "", ""},
        {"binding past the last parameter",
         [&] {
             // Positions count from 0, so 1 is the second parameter of a statement that has one.
             // SQLite itself refuses it, hence a code; the parameter left unbound is expanded as
             // NULL.
             Lock lock(*connection);
             connection->statement(lock, "SELECT ?")->bind(lock, 1, 7);
         },
         "sqlite error", 25, "::sqlite3_bind_int(stmt, index + 1, value)", "SELECT NULL", "", ""},
        {"too many parameters",
         [&] {
             // Two values for one parameter are refused by the count alone, before SQLite is
             // asked, so there is no code and no SQL.
             Lock lock(*connection);
             connection->statement(lock, "SELECT ?")->bind(lock, boost::fusion::make_vector(1, 2));
         },
         "sqlite: too many parameters", -1, "", "", "", ""},
        {"too many fields",
         [&] {
             Lock lock(*connection);
             int a = 0, b = 0;
             connection->statement(lock, "SELECT 1")
                 ->reader(lock)
                 ->get(lock, boost::fusion::vector_tie(a, b));
         },
         "sqlite: too many fields expected", -1, "", "", "", ""},
        {"execute of a SELECT",
         [&] {
             Lock lock(*connection);
             connection->statement(lock, "SELECT 1")->execute(lock);
         },
         "statement: use data reader interface", -1, "", "", "", ""},
        {"connection given another connection's lock",
         [&] {
             Lock lock(*other);
             connection->execute(lock, "INSERT INTO t VALUES (1)");
         },
         "connection: invalid lock", -1, "", "", "", ""},
        {"statement given another connection's lock",
         [&] {
             // Prepared under the right lock, which is released when the inner lambda returns. The
             // execute below then runs with only the wrong lock held.
             const sq::StatementPtr insert = [&] {
                 Lock lock(*connection);
                 return connection->statement(lock, "INSERT INTO t VALUES (1)");
             }();
             Lock lock(*other);
             insert->execute(lock);
         },
         "sqlite statement: wrong lock", -1, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure failure = failureOf(c.call);
        // Stops at the first call that does not throw, as the fields below would mean nothing.
        ASSERT_TRUE(failure.thrown);
        EXPECT_EQ(failure.what, c.what);
        EXPECT_EQ(failure.sqlite, c.code >= 0);
        // Errors raised by the wrapper itself have no SQLite code, which is not the same as code
        // 0.
        EXPECT_EQ(failure.code, c.code >= 0 ? boost::optional<int>(c.code) : boost::none);
        EXPECT_EQ(failure.api, c.api);
        EXPECT_EQ(failure.sql, c.sql);
        // An empty text is found at position 0 of any message, so such cases pass here.
        EXPECT_NE(failure.message.find(c.message), std::string::npos) << failure.message;
        EXPECT_EQ(failure.file, c.file);
    }
    // Refused flags never reached SQLite, and nothing wrote to either database.
    EXPECT_FALSE(boost::filesystem::exists(unopened));
    EXPECT_EQ(column0(connection, "SELECT count(*) FROM t"), "0");
    EXPECT_EQ(column0(other, "SELECT count(*) FROM sqlite_master"), "0");
}

// Every operation of the connection that needs an open database, with `lock`;
// the integrity checks write into `report`.
std::vector<std::function<void()>> openOperations(const sq::ConnectionPtr& connection, Lock& lock,
                                                  const std::string& backupFile,
                                                  std::string& report) {
    // The calls run after this returns: capture the objects, not the parameters.
    const sq::ConnectionPtr c = connection;
    // The lambdas copy these pointers, not the lock or the report, so both must outlive the
    // returned calls. The connection is held through its shared pointer and the file name as a
    // copy of its own.
    Lock* l = &lock;
    std::string* r = &report;
    return {
        [=] { c->is_readonly(*l); },
        [=] { c->filename(*l); },
        [=] { c->changes(*l); },
        [=] { c->execute(*l, "DROP TABLE t"); },
        [=] { c->transaction(*l); },
        [=] { c->statement(*l, "SELECT 1"); },
        [=] { c->metadata(*l); },
        [=] { c->has_index(*l, "t", "i"); },
        [=] { c->has_table(*l, "t"); },
        [=] { c->has_column(*l, "t", "v"); },
        [=] { c->backup(*l, backupFile); },
        [=] { c->last_insert_rowid(*l); },
        [=] { c->quick_integrity_check(*l, *r, -1); },
        [=] { c->full_integrity_check(*l, *r, -1); },
    };
}

// Runs the calls in order and goes on after a mismatch. The trace shows the position in the list:
// 3, for example, is the DROP TABLE of openOperations.
void expectEachFails(const std::vector<std::function<void()>>& calls, const std::string& what) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failureOf(calls[i]).what, what);
    }
}

// The lock passed is a valid one, but of the other connection, so a mere check that some lock is
// held would not do.
TEST_F(SQLiteConnection, EveryOperationNeedsThisConnectionsLock) {
    const sq::ConnectionPtr other = files.open("other.db");
    Lock lock(*other);
    std::string report = "untouched";
    auto calls = openOperations(connection, lock, files.file("copy.db"), report);
    // These two are not in openOperations because they also work on a closed connection, as the
    // next test shows.
    calls.push_back([&] { connection->close(lock); });
    calls.push_back([&] { connection->is_open(lock); });
    expectEachFails(calls, "connection: invalid lock");
    EXPECT_EQ(report, "untouched");
    EXPECT_FALSE(boost::filesystem::exists(files.file("copy.db")));
    // Table t has survived the DROP TABLE in the list, and metadata() was refused before it could
    // create its table.
    EXPECT_TRUE(connection->has_table("t"));
    EXPECT_FALSE(connection->has_table("meta"));
}

// The lock is taken once and stays valid across the close: it belongs to the connection object,
// not to the database handle. Operations are thus refused for the closed database and not for
// their lock.
TEST_F(SQLiteConnection, AClosedConnectionRefusesEveryOperation) {
    Lock lock(*connection);
    EXPECT_TRUE(connection->is_open(lock));
    connection->close(lock);
    connection->close(lock);  // a second close does nothing
    EXPECT_FALSE(connection->is_open(lock));
    std::string report;
    expectEachFails(openOperations(connection, lock, files.file("copy.db"), report),
                    "connection: database is closed");
    EXPECT_FALSE(boost::filesystem::exists(files.file("copy.db")));
}

// Code 5 is SQLite's busy answer to sqlite3_close while a statement is not finalized. The refused
// close must leave the connection usable, so that closing can be tried again once the statement is
// gone.
TEST_F(SQLiteConnection, CloseIsRefusedWhileAStatementLives) {
    Lock lock(*connection);
    {
        // The block ends the statement's life before the second close.
        const sq::StatementPtr statement = connection->statement(lock, "SELECT 1");
        const Failure failure = failureOf([&] { connection->close(lock); });
        EXPECT_TRUE(failure.sqlite);
        EXPECT_EQ(failure.code, 5);
        EXPECT_EQ(failure.api, "::sqlite3_close(db)");
        EXPECT_TRUE(connection->is_open(lock));
    }
    connection->close(lock);
    EXPECT_FALSE(connection->is_open(lock));
}

TEST_F(SQLiteConnection, AccessorsAndExecute) {
    Lock lock(*connection);
    // The result is the row count of the last INSERT alone: the first adds one row and the second
    // two, which gives 2 and not 3. The last row id is 3, as all three rows are in the table.
    EXPECT_EQ(connection->execute(lock, "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2), (3)"),
              2);
    EXPECT_EQ(connection->changes(lock), 2);
    EXPECT_EQ(connection->last_insert_rowid(lock), 3);
    // Both paths are resolved before they are compared, since SQLite may report the file under
    // another spelling, for example with links followed.
    EXPECT_EQ(boost::filesystem::canonical(connection->filename(lock)),
              boost::filesystem::canonical(files.file("test.db")));
    EXPECT_FALSE(connection->is_readonly(lock));
    const sq::ConnectionPtr reading = sq::Connection::open(files.file("test.db"), sq::ReadOnly);
    Lock readingLock(*reading);
    EXPECT_TRUE(reading->is_readonly(readingLock));
}

// The answers are computed while the table is built and compared afterwards. A missing table gives
// false and no error, and an index counts only for its own table: u_a exists, yet not on t.
TEST_F(SQLiteConnection, SchemaQueries) {
    connection->execute("CREATE TABLE u (a TEXT, b TEXT); CREATE INDEX u_a ON u(a)");
    Lock lock(*connection);
    struct Case {
        const char* name;
        bool answer;
        bool expected;
    } const cases[] = {
        {"table t", connection->has_table(lock, "t"), true},
        {"missing table", connection->has_table(lock, "nowhere"), false},
        {"column u.b", connection->has_column(lock, "u", "b"), true},
        {"missing column", connection->has_column(lock, "u", "c"), false},
        {"column of a missing table", connection->has_column(lock, "nowhere", "a"), false},
        {"index u_a", connection->has_index(lock, "u", "u_a"), true},
        {"index on another table", connection->has_index(lock, "t", "u_a"), false},
        {"missing index", connection->has_index(lock, "u", "u_b"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
}

}  // namespace

namespace {

// With true as the last argument the copy runs the other way, from the file into this database.
// The row deleted in between proves it: 1,3 becomes 1,2,3 again.
TEST_F(SQLiteConnection, BackupCopiesAndRestoresTheDatabase) {
    connection->execute("INSERT INTO t VALUES (1), (2), (3)");
    const std::string copy = files.file("copy.db");
    {
        // The statement and its reader end with this block. They may stand open while the database
        // is the source, but they would block the restore below, where it is the destination.
        Lock lock(*connection);
        // A reader stands on a row while the copy is made.
        const sq::StatementPtr select = connection->statement(lock, "SELECT v FROM t");
        const sq::DataReaderPtr reader = select->reader(lock);
        connection->backup(lock, copy);
        EXPECT_FALSE(reader->isEnd());
    }
    EXPECT_EQ(column0(files.open("copy.db"), "SELECT v FROM t ORDER BY v"), "1,2,3");

    connection->execute("DELETE FROM t WHERE v = 2");
    {
        Lock lock(*connection);
        connection->backup(lock, copy, true);
    }
    EXPECT_EQ(column0(connection, "SELECT v FROM t ORDER BY v"), "1,2,3");
}

TEST_F(SQLiteConnection, BackupFailuresLeaveTheDatabaseAsItWas) {
    connection->execute("INSERT INTO t VALUES (1)");
    const std::string missing = files.file("missing/copy.db");
    const std::string copy = files.file("copy.db");
    Lock lock(*connection);

    // The error names the file that could not be opened, here the target and not the connection's
    // own database. Code 14 is SQLite's answer for that.
    const Failure toMissingFolder = failureOf([&] { connection->backup(lock, missing); });
    EXPECT_EQ(toMissingFolder.code, 14);
    EXPECT_EQ(toMissingFolder.file, missing);

    // Copying into this database while one of its readers is running is
    // refused, and the reason comes with the error.
    const sq::StatementPtr select = connection->statement(lock, "SELECT v FROM t");
    const sq::DataReaderPtr reader = select->reader(lock);
    // The refusal comes from sqlite3_backup_init, before a page is copied. Row 1 is therefore
    // still there, although copy.db was not filled beforehand.
    const Failure intoBusy = failureOf([&] { connection->backup(lock, copy, true); });
    EXPECT_TRUE(intoBusy.sqlite);
    EXPECT_EQ(intoBusy.api, "sqlite3_backup_init");
    EXPECT_EQ(intoBusy.message, "destination database is in use");
    EXPECT_EQ(column0(connection, "SELECT v FROM t"), "1");
}

// A database over several pages whose pages 11 to 14 are then overwritten.
void writeDamagedDatabase(const SQLiteFiles& files, const std::string& name) {
    {
        // The block closes the connection before the file is changed behind SQLite's back, so that
        // no later write or cached page hides the damage. The 300 rows of 400 digits are stored in
        // the table and again in the index, about 240,000 bytes or some 60 pages, so pages 11 to
        // 14 are in use.
        const sq::ConnectionPtr db = files.open(name);
        db->execute(
            "PRAGMA page_size = 4096; CREATE TABLE big (n INTEGER, t TEXT); "
            "CREATE INDEX big_t ON big(t); "
            "WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < 299) "
            "INSERT INTO big SELECT n, printf('%0400d', n) FROM c");
    }
    // Opening for both reading and writing keeps the contents; writing alone would empty the file.
    std::fstream file(files.file(name), std::ios::in | std::ios::out | std::ios::binary);
    // Pages count from 1, so page 11 starts at byte 40960. Page 1 with the header and the schema
    // stays intact, and the database can still be opened and queried.
    file.seekp(4096 * 10);
    // A fixed pattern, 11, 48, 85 and so on, gives the same damage in every run.
    for (int i = 0; i < 4096 * 4; ++i) file.put(static_cast<char>((i * 37 + 11) % 256));
}

// Counts the places where part starts in text. The search goes on one character after each hit, so
// overlapping hits count too.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(SQLiteConnection, IntegrityChecks) {
    connection->execute("INSERT INTO t VALUES (1)");
    writeDamagedDatabase(files, "damaged.db");
    std::ofstream(files.file("text.db")) << "plain text, no database here\n";

    using Check = bool (sq::Connection::*)(Lock&, std::string&, int);
    // Both checks must treat a sound, a damaged and a foreign file alike, so each goes through the
    // same three blocks by member pointer.
    for (Check check :
         {&sq::Connection::quick_integrity_check, &sq::Connection::full_integrity_check}) {
        {
            Lock lock(*connection);
            for (int limit : {-1, 10}) {
                // A sound database leaves the report as it was: the result tells the outcome, and
                // the text is written only when there are problems.
                std::string report = "previous";
                EXPECT_TRUE(((*connection).*check)(lock, report, limit));
                EXPECT_EQ(report, "previous");
            }
        }
        {
            const sq::ConnectionPtr damaged = files.open("damaged.db");
            Lock lock(*damaged);
            // The limit caps the problems reported. The heading comes first, so each problem line
            // follows a line break and can be counted by it: one for limit 1, three for limit 3.
            for (int limit : {1, 3}) {
                std::string report;
                EXPECT_FALSE(((*damaged).*check)(lock, report, limit));
                EXPECT_EQ(report.rfind("*** in database main ***\n", 0), 0u) << report;
                EXPECT_EQ(countOf(report, "\nPage "), static_cast<std::size_t>(limit)) << report;
            }
        }
        {
            // Opening succeeds although the file is no database, because SQLite reads it only on
            // first use. The check then returns false and puts the error text in the report
            // instead of throwing.
            const sq::ConnectionPtr text = files.open("text.db");
            Lock lock(*text);
            std::string report;
            EXPECT_FALSE(((*text).*check)(lock, report, -1));
            EXPECT_EQ(report, "database disk image is malformed");
        }
    }
}

TEST_F(SQLiteConnection, ThreadsShareOneConnectionUnderItsLock) {
    connection->execute("PRAGMA synchronous = OFF");  // about locking, not durability
    constexpr int kRows = 200;
    auto insert = [&](int base) {
        for (int i = 0; i < kRows; ++i) {
            // Taken anew for each row, so the two threads can alternate, and held until the row
            // has been read back. The last row id belongs to the connection, so an insert by the
            // other thread in between would replace it.
            Lock lock(*connection);
            const sq::StatementPtr statement =
                connection->statement(lock, "INSERT INTO t VALUES (?)");
            statement->bind(lock, 0, base + i);
            // A failed ASSERT leaves only this lambda and so ends this thread's inserts; the row
            // counts after the joins then fall short.
            ASSERT_EQ(statement->execute(lock), 1);
            // The row id read under the same lock is this thread's own insert.
            const sq::StatementPtr select =
                connection->statement(lock, "SELECT v FROM t WHERE rowid = ?");
            select->bind(lock, 0, connection->last_insert_rowid(lock));
            const sq::DataReaderPtr reader = select->reader(lock);
            int v = -1;
            reader->get(lock, 0, v);
            ASSERT_EQ(v, base + i);
        }
    };
    // The bases keep the values apart, 0 to 199 and 1000 to 1199, so a lost or doubled insert
    // shows in one of the two counts of 400.
    std::thread first(insert, 0);
    std::thread second(insert, 1000);
    first.join();
    second.join();
    EXPECT_EQ(column0(connection, "SELECT count(*) FROM t"), "400");
    EXPECT_EQ(column0(connection,
                      "SELECT count(DISTINCT v) FROM t WHERE v < 200 OR "
                      "v BETWEEN 1000 AND 1199"),
              "400");
}

// Whether the thread `tid` of this process is inside a sleep call, as
// SQLite's busy wait is between its tries.
bool sleeping(pid_t tid) {
    // Linux puts the number of the system call a blocked thread is in at the start of this file.
    // For a running thread it holds a word instead, so the read fails and the answer is false, as
    // it is when the file cannot be opened.
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return (file >> call) && (call == SYS_nanosleep || call == SYS_clock_nanosleep);
}

// A lock another connection holds for a moment is waited for: the holder
// lets go only once the reader sleeps in SQLite's busy wait, which a reader
// without a busy timeout never reaches (it fails at once with code 5).
TEST_F(SQLiteConnection, ALockHeldForAMomentIsWaitedFor) {
    connection->execute("INSERT INTO t VALUES (7)");
    const sq::ConnectionPtr holder = files.open();
    // An exclusive transaction keeps other connections from reading, not just from writing.
    holder->execute("BEGIN EXCLUSIVE");
    std::promise<pid_t> started;
    // The async policy forces a thread of its own. It reports its kernel thread id before it
    // reads, since that id is what names its folder under /proc.
    auto read = std::async(std::launch::async, [&] {
        started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        return column0(connection, "SELECT v FROM t");
    });
    const pid_t reader = started.get_future().get();
    bool waited = false;
    // Ends either when the reader sleeps or when its read is over. Only the first sets waited, so
    // a reader that failed at once is told apart from one that waits.
    EXPECT_TRUE(eventually([&] {
        waited = sleeping(reader);
        return waited || read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    // Must come before read.get(), which would otherwise wait for a reader that waits for this
    // lock. The checks around it are EXPECTs, so the lock is released even when they fail.
    holder->execute("COMMIT");
    EXPECT_TRUE(waited);
    std::string value;
    EXPECT_NO_THROW(value = read.get());
    EXPECT_EQ(value, "7");
}

}  // namespace
