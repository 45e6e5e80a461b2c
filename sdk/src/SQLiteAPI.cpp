/*
 * Wraps the SQLite C interface in one shared object whose methods turn failing result codes into
 * exceptions. An error carries the code and the name of the call, and where available the SQL,
 * SQLite's message or the file name. The object keeps no connection or statement: callers own the
 * raw handles, pass them in and must close or finalize them. The usual order is open, prepare,
 * bind, step, read columns, then reset for another run or finalize. Columns and bind indexes count
 * from 0 here, while SQLite's own parameter numbers count from 1.
 */
#include "corvane/SQLiteAPI.h"

#include <sqlite3.h>
#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/throw_exception.hpp>

#include <locale>
#include <memory>
#include <stdexcept>

namespace corvane {
namespace sqlite {

namespace {

// The error of a failed call: its code and the call's fixed name. Callers add
// what else the call reports and throw it with BOOST_THROW_EXCEPTION.
sqlite_error failure(int code, const char* api) {
    sqlite_error error;
    error << errinfo_sqlite_code(code) << boost::errinfo_api_function(api);
    return error;
}

// With transient set, SQLite copies the bytes during the bind call. Without it, the caller's
// buffer must stay alive and unchanged until the parameter is bound again or the statement is
// finalized.
sqlite3_destructor_type destructor(bool transient) {
    return transient ? SQLITE_TRANSIENT : SQLITE_STATIC;
}

}  // namespace

// A failed call on a prepared statement carries its expanded SQL.
#define CORVANE_SQLITE_CHECK_STMT(rc, stmt, api)                                     \
    do {                                                                             \
        const int rc_ = (rc);                                                        \
        if (rc_ != SQLITE_OK) {                                                      \
            std::string sql_;                                                        \
            expanded_sql(stmt, sql_);                                                \
            BOOST_THROW_EXCEPTION(failure(rc_, api) << errinfo_sql_statement(sql_)); \
        }                                                                            \
    } while (false)

// For calls without a statement to quote. The result goes into a local first, so the call
// expression is evaluated once.
#define CORVANE_SQLITE_CHECK(rc, api)                                   \
    do {                                                                \
        const int rc_ = (rc);                                           \
        if (rc_ != SQLITE_OK) BOOST_THROW_EXCEPTION(failure(rc_, api)); \
    } while (false)

// Built on first use, and C++ makes that initialization thread-safe. If the constructor throws,
// the next call tries again.
SQLiteAPI& SQLiteAPI::instance() {
    static SQLiteAPI api;
    return api;
}

SQLiteAPI::SQLiteAPI() {
    CORVANE_SQLITE_CHECK(::sqlite3_initialize(), "::sqlite3_initialize()");
}

// Runs at program exit; SQLite expects connections to be closed before its shutdown.
SQLiteAPI::~SQLiteAPI() {
    ::sqlite3_shutdown();
}

// Translates this API's flags to SQLite's and throws on contradictory or unknown ones. ReadWrite |
// Create, for example, becomes SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE.
int SQLiteAPI::mapOpeningFlags(int flags) {
    if ((flags & SharedCache) && (flags & PrivateCache))
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: contradictory open mode specified"));
    if ((flags & ReadOnly) && (flags & ReadWrite))
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: contradictory open mode specified"));
    static const struct {
        int ours;
        int theirs;
    } table[] = {
        {NoMutex, SQLITE_OPEN_NOMUTEX},           {SharedCache, SQLITE_OPEN_SHAREDCACHE},
        {PrivateCache, SQLITE_OPEN_PRIVATECACHE}, {ReadOnly, SQLITE_OPEN_READONLY},
        {ReadWrite, SQLITE_OPEN_READWRITE},       {Create, SQLITE_OPEN_CREATE},
    };
    int mapped = 0;
    for (const auto& flag : table) {
        if (flags & flag.ours) {
            mapped |= flag.theirs;
            // Handled bits are removed, so whatever remains after the loop is a flag the table
            // does not know.
            flags &= ~flag.ours;
        }
    }
    if (flags != 0) BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: unhandled opening flag"));
    return mapped;
}

// Even when opening fails, SQLite usually stores a handle in *db, and the caller must still close
// it. Errors from the flag mapping pass through the same catch and get the file name too.
void SQLiteAPI::open(const char* filename, int flags, sqlite3** db) const {
    try {
        CORVANE_SQLITE_CHECK(::sqlite3_open_v2(filename, db, mapOpeningFlags(flags), nullptr),
                             "::sqlite3_open_v2(filename, db, mapOpeningFlags(flags), nullptr)");
    } catch (boost::exception& e) {
        e << boost::errinfo_file_name(filename);
        throw;
    }
}

void SQLiteAPI::open(const std::string& filename, int flags, sqlite3** db) const {
    open(filename.c_str(), flags, db);
}

// Fails with SQLITE_BUSY while statements or backups of the connection are unfinished; the handle
// then stays open and usable. A null handle is accepted.
void SQLiteAPI::close(sqlite3* db) const {
    CORVANE_SQLITE_CHECK(::sqlite3_close(db), "::sqlite3_close(db)");
}

// Compiles only the first statement in the text, since the tail pointer is not asked for. Text
// holding just blanks or a comment succeeds with a null statement.
void SQLiteAPI::prepare(sqlite3* db, const char* sql, std::size_t length,
                        sqlite3_stmt** stmt) const {
    const int rc = ::sqlite3_prepare_v2(db, sql, static_cast<int>(length), stmt, nullptr);
    if (rc != SQLITE_OK) {
        // No statement exists to expand after a failure, so the raw text is attached along with
        // the connection's message.
        BOOST_THROW_EXCEPTION(failure(rc, "sqlite3_prepare_v2")
                              << errinfo_sql_statement(std::string(sql, length))
                              << errinfo_sql_message(errmsg(db)));
    }
}

void SQLiteAPI::prepare(sqlite3* db, const std::string& sql, sqlite3_stmt** stmt) const {
    prepare(db, sql.data(), sql.size(), stmt);
}

void SQLiteAPI::prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) const {
    prepare(db, sql, std::char_traits<char>::length(sql), stmt);
}

// Unlike close(), it succeeds with statements still open: SQLite keeps the connection until the
// last of them is finalized.
void SQLiteAPI::close_v2(sqlite3* db) const {
    ::sqlite3_close_v2(db);
}

// Sets how long SQLite keeps retrying on a locked table before it reports SQLITE_BUSY; zero or
// less turns the waiting off.
void SQLiteAPI::busy_timeout(sqlite3* db, int milliseconds) const {
    CORVANE_SQLITE_CHECK(::sqlite3_busy_timeout(db, milliseconds),
                         "::sqlite3_busy_timeout(db, milliseconds)");
}

// True when a row is ready to be read, false when the statement has finished. Other results throw
// with the expanded SQL.
bool SQLiteAPI::step(sqlite3_stmt* stmt) const {
    const int rc = ::sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    CORVANE_SQLITE_CHECK_STMT(rc, stmt, "sqlite3_step");
    return false;
}

// Runs the statements in the text one after another; those before a failing one keep their effect
// unless a transaction undoes them.
void SQLiteAPI::execute(sqlite3* db, const char* sql, ExecCallback callback, void* arg) const {
    const int rc = ::sqlite3_exec(db, sql, callback, arg, nullptr);
    // SQLITE_ABORT is what sqlite3_exec returns when the callback asks to stop by returning
    // nonzero, so an early end is not an error.
    if (rc != SQLITE_OK && rc != SQLITE_ABORT) {
        BOOST_THROW_EXCEPTION(failure(rc, "sqlite3_exec")
                              << errinfo_sql_statement(sql) << errinfo_sql_message(errmsg(db)));
    }
}

void SQLiteAPI::execute(sqlite3* db, const std::string& sql, ExecCallback callback,
                        void* arg) const {
    execute(db, sql.c_str(), callback, arg);
}

// Like the other bind overloads, it takes a zero-based index and adds one for SQLite: index 0
// fills the first parameter. Binding to a statement that has been stepped and not reset fails.
void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const void* data, int size,
                     bool transient) const {
    CORVANE_SQLITE_CHECK_STMT(
        ::sqlite3_bind_blob(stmt, index + 1, data, size, destructor(transient)), stmt,
        "::sqlite3_bind_blob(stmt, index + 1, data, size, transient ? "
        "((sqlite3_destructor_type)-1): ((sqlite3_destructor_type)0))");
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const void* data, std::uint64_t size,
                     bool transient) const {
    CORVANE_SQLITE_CHECK_STMT(
        ::sqlite3_bind_blob64(stmt, index + 1, data, size, destructor(transient)), stmt,
        "::sqlite3_bind_blob64(stmt, index + 1, data, size, transient ? "
        "((sqlite3_destructor_type)-1): ((sqlite3_destructor_type)0))");
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, double value) const {
    CORVANE_SQLITE_CHECK_STMT(::sqlite3_bind_double(stmt, index + 1, value), stmt,
                              "::sqlite3_bind_double(stmt, index + 1, value)");
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, int value) const {
    CORVANE_SQLITE_CHECK_STMT(::sqlite3_bind_int(stmt, index + 1, value), stmt,
                              "::sqlite3_bind_int(stmt, index + 1, value)");
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, std::int64_t value) const {
    CORVANE_SQLITE_CHECK_STMT(::sqlite3_bind_int64(stmt, index + 1, value), stmt,
                              "::sqlite3_bind_int64(stmt, index + 1, value)");
}

// Binds SQL NULL.
void SQLiteAPI::bind(sqlite3_stmt* stmt, int index) const {
    CORVANE_SQLITE_CHECK_STMT(::sqlite3_bind_null(stmt, index + 1), stmt,
                              "::sqlite3_bind_null(stmt, index + 1)");
}

// The size is in bytes, not characters; a negative size makes SQLite read up to the terminating
// zero.
void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const char* data, int size,
                     bool transient) const {
    CORVANE_SQLITE_CHECK_STMT(
        ::sqlite3_bind_text(stmt, index + 1, data, size, destructor(transient)), stmt,
        "::sqlite3_bind_text(stmt, index + 1, data, size, transient ? "
        "((sqlite3_destructor_type)-1): ((sqlite3_destructor_type)0))");
}

// The encoding is one of SQLite's text constants, such as SQLITE_UTF8, and the size is in bytes
// for each of them.
void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const char* data, std::uint64_t size,
                     std::uint8_t encoding, bool transient) const {
    CORVANE_SQLITE_CHECK_STMT(
        ::sqlite3_bind_text64(stmt, index + 1, data, size, destructor(transient), encoding), stmt,
        "::sqlite3_bind_text64(stmt, index + 1, data, size, transient ? "
        "((sqlite3_destructor_type)-1): ((sqlite3_destructor_type)0), encoding)");
}

// Sets the parameters back to NULL, which reset() does not do.
void SQLiteAPI::clear_bindings(sqlite3_stmt* stmt) const {
    CORVANE_SQLITE_CHECK_STMT(::sqlite3_clear_bindings(stmt), stmt,
                              "::sqlite3_clear_bindings(stmt)");
}

// Makes the statement ready to run again with its bindings kept. SQLite repeats the error of the
// last step here, so after a failed step this throws as well, although the statement has been
// reset.
void SQLiteAPI::reset(sqlite3_stmt* stmt) const {
    CORVANE_SQLITE_CHECK_STMT(::sqlite3_reset(stmt), stmt, "::sqlite3_reset(stmt)");
}

// Copies between the main databases of two different connections. The returned object must go to
// backup_finish(), whether or not the steps succeed.
sqlite3_backup* SQLiteAPI::backup_init(sqlite3* destination, sqlite3* source) const {
    sqlite3_backup* backup = ::sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) {
        // SQLite leaves the reason in the destination handle.
        BOOST_THROW_EXCEPTION(failure(errcode(destination), "sqlite3_backup_init")
                              << errinfo_sql_message(errmsg(destination)));
    }
    return backup;
}

// Succeeds only if this one call completes the copy. A negative page count copies everything that
// remains; a positive one that leaves pages over makes SQLite return SQLITE_OK, which throws here.
void SQLiteAPI::backup_step(sqlite3_backup* backup, int pages) const {
    const int rc = ::sqlite3_backup_step(backup, pages);
    if (rc != SQLITE_DONE) BOOST_THROW_EXCEPTION(failure(rc, "::sqlite3_backup_step(obj, page)"));
}

// Releases the backup object even when it throws; the error can be that of an earlier failed step.
void SQLiteAPI::backup_finish(sqlite3_backup* backup) const {
    CORVANE_SQLITE_CHECK(::sqlite3_backup_finish(backup), "::sqlite3_backup_finish(obj)");
}

// Counts rows of the latest INSERT, UPDATE or DELETE; other statements leave the number as it was.
int SQLiteAPI::changes(sqlite3* db) const {
    return ::sqlite3_changes(db);
}

std::int64_t SQLiteAPI::last_insert_rowid(sqlite3* db) const {
    return ::sqlite3_last_insert_rowid(db);
}

// Empty for an in-memory or temporary database, and also when no database has that name.
std::string SQLiteAPI::db_filename(sqlite3* db, const char* name) const {
    const char* file = ::sqlite3_db_filename(db, name);
    return file ? file : "";
}

bool SQLiteAPI::db_readonly(sqlite3* db, const char* name) const {
    return ::sqlite3_db_readonly(db, name) != 0;
}

// Describes the most recent call on the connection, so read it before making another one.
int SQLiteAPI::errcode(sqlite3* db) const {
    return ::sqlite3_errcode(db);
}

int SQLiteAPI::extended_errcode(sqlite3* db) const {
    return ::sqlite3_extended_errcode(db);
}

// Returned as a copy, because SQLite may overwrite its own text on the next call.
std::string SQLiteAPI::errmsg(sqlite3* db) const {
    return ::sqlite3_errmsg(db);
}

// The general text for a code; it needs no connection.
std::string SQLiteAPI::errstr(int code) const {
    return ::sqlite3_errstr(code);
}

// This is the largest parameter number: a statement whose only parameter is ?5 gives 5.
int SQLiteAPI::bind_parameter_count(sqlite3_stmt* stmt) const {
    return ::sqlite3_bind_parameter_count(stmt);
}

// The name includes its prefix, as in ":id". The result counts from 1, with 0 for not found, so
// subtract one before passing it to bind().
int SQLiteAPI::bind_parameter_index(sqlite3_stmt* stmt, const char* name) const {
    return ::sqlite3_bind_parameter_index(stmt, name);
}

int SQLiteAPI::bind_parameter_index(sqlite3_stmt* stmt, const std::string& name) const {
    return bind_parameter_index(stmt, name.c_str());
}

// Takes SQLite's number, counted from 1, and gives null for a plain "?".
const char* SQLiteAPI::bind_parameter_name(sqlite3_stmt* stmt, int number) const {
    return ::sqlite3_bind_parameter_name(stmt, number);
}

int SQLiteAPI::column_count(sqlite3_stmt* stmt) const {
    return ::sqlite3_column_count(stmt);
}

const char* SQLiteAPI::column_name(sqlite3_stmt* stmt, int column) const {
    return ::sqlite3_column_name(stmt, column);
}

// Compares names without regard to case, under the global locale. The first match wins when names
// repeat, and -1 means there is none.
int SQLiteAPI::column_index(sqlite3_stmt* stmt, const char* name) const {
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    const int count = ::sqlite3_column_count(stmt);
    for (int column = 0; column < count; ++column) {
        const char* a = name;
        const char* b = ::sqlite3_column_name(stmt, column);
        // SQLite returns a null name when it runs out of memory.
        if (!b) continue;
        while (*a && *b && ctype.toupper(*a) == ctype.toupper(*b)) {
            ++a;
            ++b;
        }
        // Both names must end together: "id" against "idx" stops with 'x' left over and does not
        // match.
        if (!*a && !*b) return column;
    }
    return -1;
}

int SQLiteAPI::column_index(sqlite3_stmt* stmt, const std::string& name) const {
    return column_index(stmt, name.c_str());
}

int SQLiteAPI::column_bytes(sqlite3_stmt* stmt, int column) const {
    return ::sqlite3_column_bytes(stmt, column);
}

// The pointer belongs to SQLite and lasts until the next step, reset, finalize or type conversion
// of the column. It is null for NULL and for an empty blob.
void SQLiteAPI::column_blob(sqlite3_stmt* stmt, int column, const void*& data, int* size) const {
    data = ::sqlite3_column_blob(stmt, column);
    // Asked for after the value, since fetching it may convert the column and change its length.
    if (size) *size = ::sqlite3_column_bytes(stmt, column);
}

// Same lifetime as in column_blob(); the size leaves out the terminating zero. NULL gives a null
// pointer, which tells it from empty text.
void SQLiteAPI::column_text(sqlite3_stmt* stmt, int column, const char*& text, int* size) const {
    text = reinterpret_cast<const char*>(::sqlite3_column_text(stmt, column));
    if (size) *size = ::sqlite3_column_bytes(stmt, column);
}

void SQLiteAPI::column_double(sqlite3_stmt* stmt, int column, double& value) const {
    value = ::sqlite3_column_double(stmt, column);
}

// SQLite converts other types, so NULL reads as 0; a larger integer is cut to its lower 32 bits.
void SQLiteAPI::column_int(sqlite3_stmt* stmt, int column, int& value) const {
    value = ::sqlite3_column_int(stmt, column);
}

void SQLiteAPI::column_int64(sqlite3_stmt* stmt, int column, std::int64_t& value) const {
    value = ::sqlite3_column_int64(stmt, column);
}

// Ask before reading the value in another type, because the reported type is undefined after a
// conversion.
bool SQLiteAPI::column_is_null(sqlite3_stmt* stmt, int column) const {
    return ::sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

// The result is ignored: it only repeats the error of the last step, and the statement is gone
// either way.
void SQLiteAPI::finalize(sqlite3_stmt* stmt) const {
    ::sqlite3_finalize(stmt);
}

std::string SQLiteAPI::sql(sqlite3_stmt* stmt) const {
    const char* text = ::sqlite3_sql(stmt);
    return text ? text : "";
}

// Gives the SQL with bound values filled in. SQLite returns null when memory or its length limit
// does not allow that, and the text with placeholders is used instead.
void SQLiteAPI::expanded_sql(sqlite3_stmt* stmt, std::string& out) const {
    std::unique_ptr<char, decltype(&::sqlite3_free)> text(::sqlite3_expanded_sql(stmt),
                                                          &::sqlite3_free);
    out = text ? std::string(text.get()) : sql(stmt);
}

}  // namespace sqlite
}  // namespace corvane

#undef CORVANE_SQLITE_CHECK_STMT
#undef CORVANE_SQLITE_CHECK
