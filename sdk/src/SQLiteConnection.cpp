#include "corvane/SQLiteConnection.h"

#include "SQLiteCount.h"

#include "corvane/SQLiteDataReader.h"
#include "corvane/SQLiteDbMetadata.h"
#include "corvane/SQLiteStatement.h"
#include "corvane/SQLiteTransaction.h"
#include "corvane/make_shared_helper.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <exception>
#include <stdexcept>
#include <vector>

namespace corvane {
namespace sqlite {

Connection::Connection() : api_(&SQLiteAPI::instance()) {}

// close() throws while statements are unfinished and leaves handle_ set, which is what the
// fallback relies on.
Connection::~Connection() {
    try {
        LockType lock(*this);
        if (is_open(lock)) close(lock);
    } catch (...) {
        // Statements of this connection still live: the handle closes when the
        // last of them is finalized.
        api_->close_v2(handle_);
    }
}

ConnectionPtr Connection::open(const std::string& path, int flags) {
    const ConnectionPtr connection = boost::make_shared<MakeSharedHelper<Connection>>();
    // The handle goes straight into the connection, so if this call or the next one throws, the
    // destructor releases it.
    connection->api_->open(path, flags, &connection->handle_);
    connection->api_->busy_timeout(connection->handle_, busyTimeoutMilliseconds);
    return connection;
}

// Rejects a lock that is not held or belongs to another connection.
void Connection::proveLock(LockType& lock) const {
    if (!lock.owns_lock(this))
        BOOST_THROW_EXCEPTION(std::runtime_error("connection: invalid lock"));
}

sqlite3* Connection::verify(LockType& lock) {
    proveLock(lock);
    if (!handle_) BOOST_THROW_EXCEPTION(std::runtime_error("connection: database is closed"));
    return handle_;
}

// Closing twice is harmless. The handle is cleared only after SQLite has closed it, so a failed
// close leaves the connection open.
void Connection::close(LockType& lock) {
    proveLock(lock);
    if (!handle_) return;
    api_->close(handle_);
    handle_ = nullptr;
}

bool Connection::is_open(LockType& lock) {
    proveLock(lock);
    return handle_ != nullptr;
}

bool Connection::is_readonly(LockType& lock) {
    return api_->db_readonly(verify(lock), "main");
}

std::string Connection::filename(LockType& lock) {
    return api_->db_filename(verify(lock), "main");
}

int Connection::changes(LockType& lock) {
    return api_->changes(verify(lock));
}

// Returns the rows changed by the latest INSERT, UPDATE or DELETE. After a statement such as
// CREATE TABLE this is still the earlier number.
int Connection::execute(LockType& lock, const std::string& sql) {
    api_->execute(verify(lock), sql);
    return changes(lock);
}

int Connection::execute(const std::string& sql) {
    // Held over both the statement and the reading of its change count, so another user of the
    // lock cannot alter the count in between.
    LockType lock(*this);
    return execute(lock, sql);
}

// The first call gives a topmost transaction; a call made while that one is active gives an inner
// one tied to it. Once the topmost has ended, the next call starts a new topmost.
TransactionPtr Connection::transaction(LockType& lock) {
    verify(lock);
    const ConnectionPtr self = shared_from_this();
    // A topmost transaction that has ended no longer encloses anything: a
    // savepoint taken now would stand outside any transaction.
    const TransactionPtr topmost = topmost_.lock();
    if (topmost && topmost->isActive())
        return boost::make_shared<MakeSharedHelper<InnerTransaction>>(lock, self, topmost);
    const TransactionPtr fresh =
        boost::make_shared<MakeSharedHelper<TopmostTransaction>>(lock, self);
    // Stored after construction, so a transaction that failed to begin is not remembered. The
    // reference is weak, hence the lock() above.
    topmost_ = fresh;
    return fresh;
}

TransactionPtr Connection::transaction() {
    LockType lock(*this);
    return transaction(lock);
}

StatementPtr Connection::statement(LockType& lock, const std::string& sql) {
    sqlite3* handle = verify(lock);
    const StatementPtr statement =
        boost::make_shared<MakeSharedHelper<Statement>>(api_, shared_from_this());
    // The compiled statement is stored in its owner at once, and the owner also holds a reference
    // to this connection.
    api_->prepare(handle, sql, &statement->handle_);
    return statement;
}

// Creates the metadata in the database on first use; check and creation happen under the caller's
// one lock.
MetadataPtr Connection::metadata(LockType& lock) {
    verify(lock);
    const MetadataPtr metadata = boost::make_shared<MakeSharedHelper<Metadata>>(shared_from_this());
    if (!metadata->exists(lock)) metadata->create(lock);
    return metadata;
}

MetadataPtr Connection::metadata() {
    LockType lock(*this);
    return metadata(lock);
}

bool Connection::has_index(LockType& lock, const std::string& table, const std::string& index) {
    return selectCount(*this, lock, "SELECT count(*) FROM pragma_index_list(?) WHERE name = ?",
                       table, &index) == 1;
}

// A missing table yields no column rows, so the count is 0. A view has columns and counts as
// present.
bool Connection::has_table(LockType& lock, const std::string& table) {
    return selectCount(*this, lock, "SELECT count(*) FROM pragma_table_info(?)", table) > 0;
}

bool Connection::has_table(const std::string& table) {
    LockType lock(*this);
    return has_table(lock, table);
}

// The name is compared exactly, including case, and can match one column at most.
bool Connection::has_column(LockType& lock, const std::string& table, const std::string& column) {
    return selectCount(*this, lock, "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?",
                       table, &column) == 1;
}

bool Connection::has_column(const std::string& table, const std::string& column) {
    LockType lock(*this);
    return has_column(lock, table, column);
}

// With direction false this database is copied to the file; with true the file's content replaces
// this database.
void Connection::backup(LockType& lock, const std::string& path, bool direction) {
    sqlite3* handle = verify(lock);
    // The file's connection is private to this call; its lock is not needed.
    const ConnectionPtr file = open(path, ReadWrite | Create);
    sqlite3* source = direction ? file->handle_ : handle;
    sqlite3* destination = direction ? handle : file->handle_;
    sqlite3_backup* backup = api_->backup_init(destination, source);
    std::exception_ptr failure;
    try {
        // -1 copies all pages in one step.
        api_->backup_step(backup, -1);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must run even after a failed step: an unfinished backup would keep the file's connection
    // from closing. The step's error is therefore held back until this is done.
    try {
        api_->backup_finish(backup);
    } catch (...) {
        // The step's outcome is what counts.
    }
    if (failure) std::rethrow_exception(failure);
}

std::int64_t Connection::last_insert_rowid(LockType& lock) {
    return api_->last_insert_rowid(verify(lock));
}

// Faster than the full check, as it does not compare index content with the tables.
bool Connection::quick_integrity_check(LockType& lock, std::string& report, int limit) {
    return integrityCheck(lock, "quick_check", report, limit);
}

bool Connection::full_integrity_check(LockType& lock, std::string& report, int limit) {
    return integrityCheck(lock, "integrity_check", report, limit);
}

bool Connection::integrityCheck(LockType& lock, const char* pragma, std::string& report,
                                int limit) {
    // Outside the try block, so a wrong lock or a closed database throws instead of being reported
    // as damage.
    verify(lock);
    const std::string sql = limit < 0 ? (boost::format("PRAGMA %1%") % pragma).str()
                                      : (boost::format("PRAGMA %1%(%2%)") % pragma % limit).str();
    std::vector<std::string> rows;
    try {
        const StatementPtr statement = this->statement(lock, sql);
        const DataReaderPtr reader = statement->reader(lock);
        for (; !reader->isEnd(); reader->next(lock)) {
            rows.emplace_back();
            reader->getString(lock, 0, rows.back());
        }
    } catch (...) {
        // Badly damaged files can make the check itself fail; this is SQLite's own wording for
        // SQLITE_CORRUPT.
        report = "database disk image is malformed";
        return false;
    }
    // An intact database yields the single row "ok"; the report is then left as the caller passed
    // it. Otherwise each row is one problem and becomes one line.
    if (rows.size() == 1 && rows.front() == "ok") return true;
    report.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) report += '\n';
        report += rows[i];
    }
    return false;
}

}  // namespace sqlite
}  // namespace corvane
