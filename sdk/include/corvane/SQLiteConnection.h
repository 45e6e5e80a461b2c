// One open SQLite database file, the entry point of the SQLite wrapper.
//
// A connection is shared between threads: a thread takes the connection's
// recursive mutex by making a LockType and keeps it across a whole sequence of
// calls (prepare, bind, step, read). Every operation takes that lock object as
// proof and throws std::runtime_error "connection: invalid lock" when it was
// made on another connection. On a closed connection every operation but
// is_open and close throws std::runtime_error.
//
// Statements, metadata accessors and transactions hold the connection weakly;
// release them before the connection. SQLite failures come out as sqlite_error
// (corvane/SQLiteAPI.h).
#pragma once

#include "corvane/SQLiteAPI.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/lockable_adapter.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/strict_lock.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <string>

namespace corvane {
namespace sqlite {

class Connection;
class Statement;
class Transaction;
class Metadata;

using ConnectionPtr = boost::shared_ptr<Connection>;
using StatementPtr = boost::shared_ptr<Statement>;
using TransactionPtr = boost::shared_ptr<Transaction>;
using MetadataPtr = boost::shared_ptr<Metadata>;

class Connection : public boost::enable_shared_from_this<Connection>,
                   public boost::lockable_adapter<boost::recursive_mutex> {
public:
    using LockType = boost::strict_lock<Connection>;

    // How long a call waits for a lock that another connection holds: a lock
    // held for an instant (the checkpoint of a closing connection) is waited
    // for, one held for good (another process's exclusive hold) still ends in
    // SQLITE_BUSY.
    static constexpr int busyTimeoutMilliseconds = 5000;

    // Opens the file with OpeningFlags or-ed together, waiting on locks as
    // above; throws on failure with the file name attached.
    static ConnectionPtr open(const std::string& path, int flags);

    // Closes the handle; while statements of the connection still live, it
    // closes once the last of them is finalized.
    virtual ~Connection();

    // Closes the handle; a second close does nothing. SQLite refuses (and the
    // connection stays open) while statements of it are still alive.
    void close(LockType& lock);
    bool is_open(LockType& lock);
    bool is_readonly(LockType& lock);
    std::string filename(LockType& lock);
    int changes(LockType& lock);

    // Runs every SQL statement of the text; returns changes() afterwards.
    int execute(LockType& lock, const std::string& sql);
    int execute(const std::string& sql);

    // The first transaction taken is a topmost one (BEGIN); while it is active,
    // every further one is a savepoint inside it.
    TransactionPtr transaction(LockType& lock);
    TransactionPtr transaction();

    // Prepares the first SQL statement of the text.
    StatementPtr statement(LockType& lock, const std::string& sql);

    // The accessor of the table "meta", created when missing.
    MetadataPtr metadata(LockType& lock);
    MetadataPtr metadata();

    bool has_index(LockType& lock, const std::string& table, const std::string& index);
    bool has_table(LockType& lock, const std::string& table);
    bool has_table(const std::string& table);
    bool has_column(LockType& lock, const std::string& table, const std::string& column);
    bool has_column(const std::string& table, const std::string& column);

    // Copies this database into the file at `path` (direction false), or the
    // file's database into this one (true). The file is created when missing.
    void backup(LockType& lock, const std::string& path, bool direction = false);

    std::int64_t last_insert_rowid(LockType& lock);

    // True on a sound database, leaving `report` untouched; otherwise false
    // with the check's rows in `report`, or "database disk image is malformed"
    // when the check cannot run at all. A negative limit runs the check
    // without a limit on the number of errors.
    bool quick_integrity_check(LockType& lock, std::string& report, int limit = -1);
    bool full_integrity_check(LockType& lock, std::string& report, int limit = -1);

protected:
    Connection();

private:
    // The lock proof and the open test of every operation; the open handle.
    sqlite3* verify(LockType& lock);
    void proveLock(LockType& lock) const;
    bool integrityCheck(LockType& lock, const char* pragma, std::string& report, int limit);

    SQLiteAPI* api_;
    sqlite3* handle_ = nullptr;
    boost::weak_ptr<Transaction> topmost_;
};

}  // namespace sqlite
}  // namespace corvane
