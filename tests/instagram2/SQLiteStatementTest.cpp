/*
 * Checks prepared statements and their readers, from single values to whole structs. A statement
 * is made by the connection, gets its parameters through bind at zero-based positions, and then
 * runs either through execute, which gives the number of changed rows, or through reader, which
 * stands on the first row and moves on with next. Structs adapted for Boost.Fusion are bound and
 * read member by member in their adapted order, or as a list of member numbers. Counts and sizes
 * are checked before anything is bound or read, so a call that does not fit changes nothing.
 */
#include "corvane/SQLiteStatement.h"

#include "SQLiteTestSupport.h"

#include <gtest/gtest.h>
#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/fusion/include/make_vector.hpp>
#include <boost/fusion/include/vector_tie.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdint>
#include <string>

namespace {

// A record with the member types the wrapper has to carry: blobs, texts, 32 and 64 bit integers,
// and optionals, which stand for columns that may be NULL.
struct PhotoRecord {
    boost::uuids::uuid id;
    std::string query;
    int type;
    std::int64_t created;
    boost::optional<std::string> title;
    boost::optional<int> state;
    std::string file;
    int flags;
    std::int64_t size;
    boost::optional<std::int64_t> taken;
    std::string owner;
    boost::optional<boost::uuids::uuid> parent;
    std::string key;
};

}  // namespace

// The order here numbers the members from 0, id, to 12, key, and these are the numbers used in
// bind<12, 0> and get<12, 0>. It must match the column order of kCreate, since whole records are
// bound and read by position. The macro has to stand outside any namespace.
BOOST_FUSION_ADAPT_STRUCT(PhotoRecord, id, query, type, created, title, state, file, flags, size,
                          taken, owner, parent, key)

namespace {

using namespace corvane_test;
using Lock = sq::Connection::LockType;

// Fills the 16 bytes with consecutive values from seed on, so different seeds give different ids.
// uuidOf(0) is 00 to 0F, the blob that BlobObjectsMustMatchTheirSize reads.
boost::uuids::uuid uuidOf(std::uint8_t seed) {
    boost::uuids::uuid id;
    for (std::size_t i = 0; i < id.size(); ++i) id.data[i] = static_cast<std::uint8_t>(seed + i);
    return id;
}

// Every optional is set, and created and size exceed 32 bits, so a value cut to an int on its way
// would show.
PhotoRecord fullRecord() {
    return {uuidOf(1), "cats",    2,      1234567890123LL,  std::string("title"),
            1,         "a/b.jpg", 5,      int64_t{1} << 40, int64_t{77},
            "owner",   uuidOf(9), "key-1"};
}

// The key sorts after key-1 of fullRecord, so that ORDER BY key returns the two records in the
// order they were written.
PhotoRecord emptyOptionals() {
    PhotoRecord record = fullRecord();
    record.id = uuidOf(2);
    record.title = boost::none;
    record.state = boost::none;
    record.taken = boost::none;
    record.parent = boost::none;
    record.key = "key-2";
    return record;
}

// Compares member by member, so a failure names the one that differs.
void expectSame(const PhotoRecord& a, const PhotoRecord& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.query, b.query);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.created, b.created);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.taken, b.taken);
    EXPECT_EQ(a.owner, b.owner);
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.key, b.key);
}

const char* const kCreate =
    "CREATE TABLE photos (id BLOB, query TEXT, type INTEGER, created INTEGER, title TEXT, "
    "state INTEGER, file TEXT, flags INTEGER, size INTEGER, taken INTEGER, owner TEXT, "
    "parent BLOB, key TEXT)";
const char* const kInsertAll = "INSERT INTO photos VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

class SQLiteStatement : public ::testing::Test {
protected:
    void SetUp() override { connection->execute(kCreate); }

    SQLiteFiles files;
    sq::ConnectionPtr connection = files.open();
};

TEST_F(SQLiteStatement, WholeRecordsRoundTripThroughAReader) {
    const PhotoRecord written[] = {fullRecord(), emptyOptionals()};
    {
        Lock lock(*connection);
        const sq::StatementPtr insert = connection->statement(lock, kInsertAll);
        for (const PhotoRecord& record : written) {
            // The second record reuses the statement, and a reset keeps old bindings. Its empty
            // optionals must therefore bind NULL actively, or the title and the others of the
            // first record would be stored again.
            insert->bind(lock, record);
            EXPECT_EQ(insert->execute(lock), 1);
            // SQLite refuses to bind a statement that has been stepped and not reset.
            insert->reset(lock);
        }
    }
    // Empty optionals were stored as NULL.
    EXPECT_EQ(column0(connection,
                      "SELECT title IS NULL AND state IS NULL AND taken IS NULL AND "
                      "parent IS NULL FROM photos ORDER BY key"),
              "0,1");

    Lock lock(*connection);
    const sq::StatementPtr select =
        connection->statement(lock, "SELECT * FROM photos ORDER BY key");
    const sq::DataReaderPtr reader = select->reader(lock);
    for (const PhotoRecord& expected : written) {
        ASSERT_FALSE(reader->isEnd());
        PhotoRecord read = fullRecord();  // every optional set, so NULLs must clear them
        reader->get(lock, read);
        expectSame(read, expected);
        reader->next(lock);
    }
    EXPECT_TRUE(reader->isEnd());
    reader->next(lock);  // a reader at its end stays there
    EXPECT_TRUE(reader->isEnd());
}

TEST_F(SQLiteStatement, ChosenMembersBindAndReadInListOrder) {
    const PhotoRecord record = fullRecord();
    Lock lock(*connection);
    const sq::StatementPtr insert =
        connection->statement(lock, "INSERT INTO photos (key, id) VALUES (?, ?)");
    // The first parameter gets member 12, the key, and the second member 0, the id: the order of
    // the list counts, not that of the struct.
    insert->bind<12, 0>(lock, record);
    EXPECT_EQ(insert->execute(lock), 1);

    const sq::StatementPtr select =
        connection->statement(lock, "SELECT 'skipped', key, id, typeof(id) FROM photos");
    const sq::DataReaderPtr reader = select->reader(lock);
    ASSERT_FALSE(reader->isEnd());
    // Starts from another key and id, so equal values below can only come from the row.
    PhotoRecord read = emptyOptionals();
    read.id = uuidOf(100);
    // Reading starts at column 1, past the 'skipped' text: column 1 goes to the key and column 2
    // to the id.
    reader->get<12, 0>(lock, read, 1);
    EXPECT_EQ(read.key, record.key);
    EXPECT_EQ(read.id, record.id);
    std::string type;
    reader->getString(lock, 3, type);
    EXPECT_EQ(type, "blob");
}

TEST_F(SQLiteStatement, ValuesByTypeAndNulls) {
    Lock lock(*connection);
    // Seven parameters but eight columns: the literal NULL is column 5, so from there on a
    // parameter's column is one higher than its position. Parameter 5 is read as column 6 and
    // parameter 6 as column 7.
    const sq::StatementPtr select =
        connection->statement(lock, "SELECT ?, ?, ? IS NULL, ?, ?, NULL, ?, ?");
    const std::string empty;
    const boost::optional<int> noInt;
    // Cut to 32 bits this would read as 3.
    const std::int64_t big = (std::int64_t{1} << 40) + 3;
    // The temporary string is gone after this line, before the statement runs, so the text read
    // back shows that bind took a copy.
    select->bind(lock, 0, std::string("copied"));
    select->bind(lock, 1, empty);
    select->bind(lock, 2, noInt);
    select->bind(lock, 3, big);
    select->bind(lock, 4, "plain");
    // Without a value the parameter is set to NULL.
    select->bind(lock, 5);
    // The zero in the middle would end a C string, so the length is passed along and checked again
    // when reading.
    const char bytes[] = {'a', '\0', 'b'};
    select->bind(lock, 6, bytes, 3);
    const sq::DataReaderPtr reader = select->reader(lock);
    ASSERT_FALSE(reader->isEnd());

    // The targets for NULL start with values, to show that reading a NULL clears them: a plain
    // string becomes empty and an optional none.
    std::string copied, emptyText, plain, nullText = "stale";
    int isNull = 0;
    std::int64_t readBig = 0;
    boost::optional<int> nullInt = 5;
    boost::optional<std::string> nullOptional = std::string("stale");
    reader->get(lock, boost::fusion::vector_tie(copied, emptyText, isNull, readBig, plain));
    reader->getString(lock, 5, nullText);
    reader->get(lock, 5, nullInt);
    reader->get(lock, 6, nullOptional);
    EXPECT_EQ(copied, "copied");
    EXPECT_EQ(emptyText, "");
    EXPECT_FALSE(reader->isNull(lock, 1));  // an empty text is no NULL
    EXPECT_EQ(isNull, 1);
    EXPECT_EQ(readBig, big);
    EXPECT_EQ(plain, "plain");
    EXPECT_EQ(nullText, "");
    EXPECT_FALSE(nullInt);
    EXPECT_FALSE(nullOptional);
    const void* blob = nullptr;
    int size = 0;
    reader->get(lock, 7, blob, size);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::string(static_cast<const char*>(blob), 3), std::string(bytes, 3));
}

TEST_F(SQLiteStatement, BlobObjectsMustMatchTheirSize) {
    // A uuid takes exactly 16 bytes. The literals have 16, 15 and 17, and a NULL has none, so only
    // the first may be copied into the object.
    struct Case {
        const char* sql;
        bool fits;
    } const cases[] = {
        {"SELECT x'000102030405060708090A0B0C0D0E0F'", true},
        {"SELECT x'000102030405060708090A0B0C0D0E'", false},
        {"SELECT x'000102030405060708090A0B0C0D0E0F10'", false},
        {"SELECT NULL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Lock lock(*connection);
        const sq::StatementPtr select = connection->statement(lock, c.sql);
        const sq::DataReaderPtr reader = select->reader(lock);
        // Differs from the blob's value, so the comparison below holds only when the bytes were
        // really read.
        boost::uuids::uuid id = uuidOf(50);
        const Failure failure = failureOf([&] { reader->get(lock, 0, id); });
        if (c.fits) {
            EXPECT_FALSE(failure.thrown) << failure.what;
            EXPECT_EQ(id, uuidOf(0));
        } else {
            EXPECT_EQ(failure.what, "sqlite: invalid object size");
        }
    }
}

TEST_F(SQLiteStatement, RecordsThatDoNotFitBindOrReadNothing) {
    Lock lock(*connection);
    const sq::StatementPtr insert =
        connection->statement(lock, "INSERT INTO photos (key, id) VALUES (?, ?)");
    const PhotoRecord record = fullRecord();
    // Bound first as a marker: if one of the refused binds below wrote even its first value,
    // 'kept' would be gone from the expanded SQL.
    insert->bind(lock, 0, std::string("kept"));
    const auto twelve = boost::fusion::make_vector(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);

    EXPECT_EQ(failureOf([&] { insert->bind(lock, record); }).what, "sqlite: too many parameters");
    EXPECT_EQ(failureOf([&] { insert->bind(lock, twelve); }).what, "sqlite: too many parameters");
    // Three members for two parameters. The whole record and the sequence above are refused with
    // another text than a member list is.
    EXPECT_EQ(failureOf([&] { insert->bind<12, 0, 1>(lock, record); }).what,
              "sqlite: too many fields expected");
    // Two members from position 1 would run past the second parameter.
    EXPECT_EQ(failureOf([&] { insert->bind<12, 0>(lock, record, 1); }).what,
              "sqlite: too many fields expected");
    EXPECT_EQ(insert->expandedSql(lock), "INSERT INTO photos (key, id) VALUES ('kept', NULL)");

    const sq::StatementPtr select = connection->statement(lock, "SELECT 'a', 'b'");
    const sq::DataReaderPtr reader = select->reader(lock);
    PhotoRecord read = fullRecord();
    std::string a, b, c;
    EXPECT_EQ(failureOf([&] { reader->get(lock, boost::fusion::vector_tie(a, b, c)); }).what,
              "sqlite: too many fields expected");
    // The key would fit column 1, but the second member would need column 2 of a two-column row.
    // Nothing is read, not even the part that fits, so the key stays key-1.
    EXPECT_EQ(failureOf([&] { reader->get<12, 1>(lock, read, 1); }).what,
              "sqlite: too many fields expected");
    EXPECT_EQ(a + b + c, "");
    EXPECT_EQ(read.key, "key-1");
}

TEST_F(SQLiteStatement, EmptyResultAndCommandResults) {
    connection->execute(
        "INSERT INTO photos (key) VALUES ('a'); INSERT INTO photos (key) VALUES ('b')");
    Lock lock(*connection);
    // Without rows a reader is at its end from the start, and the result is no error.
    EXPECT_TRUE(
        connection->statement(lock, "SELECT * FROM photos WHERE key = 'z'")->reader(lock)->isEnd());
    const sq::StatementPtr update = connection->statement(lock, "UPDATE photos SET flags = ?");
    update->bind(lock, 0, 3);
    EXPECT_EQ(update->execute(lock), 2);
    EXPECT_EQ(update->parameterCount(), 1);
    EXPECT_EQ(update->sql(), "UPDATE photos SET flags = ?");
    // sql() keeps the question mark, while the expanded text has the value bound above, even after
    // the statement has run.
    EXPECT_EQ(update->expandedSql(lock), "UPDATE photos SET flags = 3");
}

// Holding a statement does not keep its connection alive, so calls made afterwards must report
// that.
TEST_F(SQLiteStatement, AStatementOutlivingItsConnectionReportsADeadOwner) {
    sq::StatementPtr statement;
    {
        Lock lock(*connection);
        statement = connection->statement(lock, "SELECT ?");
    }
    const sq::ConnectionPtr other = files.open("other.db");
    connection.reset();  // cannot close while the statement lives; the failure is swallowed
    // The statement's own connection can no longer be locked, so another one supplies the lock the
    // calls require. The error names the dead owner and not the wrong lock, so the owner is looked
    // at first.
    Lock lock(*other);
    const std::string dead = "sqlite statement: owner is dead";
    EXPECT_EQ(failureOf([&] { statement->bind(lock, 0, 1); }).what, dead);
    EXPECT_EQ(failureOf([&] { statement->reset(lock); }).what, dead);
    EXPECT_EQ(failureOf([&] { statement->reader(lock); }).what, dead);
    EXPECT_EQ(failureOf([&] { statement->execute(lock); }).what, dead);
}

}  // namespace
