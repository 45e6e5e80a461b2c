// The lowest layer of the SQLite wrapper: one error type for every failed
// SQLite call and one process-wide object through which the connection,
// statements, readers, metadata and transactions make their calls.
//
// Positions given to SQLiteAPI are 0-based for parameters and columns alike;
// the bind calls hand SQLite the position plus 1. SQLite's own C types are only
// declared here, so this header never pulls in <sqlite3.h>.
#pragma once

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;

namespace corvane {
namespace sqlite {

// A failed SQLite call. what() is always "sqlite error"; the details travel as
// the error infos below, plus boost::errinfo_api_function (the failed call) and,
// for failures of open, boost::errinfo_file_name.
class sqlite_error : public virtual std::exception, public virtual boost::exception {
public:
    const char* what() const noexcept override { return "sqlite error"; }
};

// SQLite's result code of the failed call.
using errinfo_sqlite_code = boost::error_info<struct tag_sqlite_code, int>;
// The SQL concerned: the text handed to prepare or execute, or the expanded
// SQL (bound values substituted) of a prepared statement.
using errinfo_sql_statement = boost::error_info<struct tag_sql_statement, std::string>;
// sqlite3_errmsg of the connection.
using errinfo_sql_message = boost::error_info<struct tag_sql_message, std::string>;

// The wrapper's own open flags; Connection::open takes them or-ed together.
enum OpeningFlags {
    NoMutex = 0x01,
    SharedCache = 0x04,
    PrivateCache = 0x08,
    ReadOnly = 0x10,
    ReadWrite = 0x20,
    Create = 0x40,
};

// Stateless; callable from any thread. Serialising the use of one database
// handle is the connection lock's job. Reporting calls throw sqlite_error and
// never retry (SQLITE_BUSY is raised at once); plain accessors pass SQLite's
// answer through.
class SQLiteAPI {
public:
    using ExecCallback = int (*)(void*, int, char**, char**);

    // The one instance; built on first use, shut down at process exit.
    static SQLiteAPI& instance();

    // Maps OpeningFlags onto SQLITE_OPEN_*; std::runtime_error for a
    // contradictory pair or a bit that is no flag.
    static int mapOpeningFlags(int flags);

    // Whatever fails, the exception carries the file name. The handle SQLite
    // allocated stays in *db also on failure; the caller closes it.
    void open(const char* filename, int flags, sqlite3** db) const;
    void open(const std::string& filename, int flags, sqlite3** db) const;
    void close(sqlite3* db) const;
    // Closes once the last statement of the handle is finalized; never fails.
    void close_v2(sqlite3* db) const;
    // How long a call waits for a lock held by another connection before it
    // answers SQLITE_BUSY; 0 answers at once.
    void busy_timeout(sqlite3* db, int milliseconds) const;

    // Compiles only the first SQL statement of the text.
    void prepare(sqlite3* db, const char* sql, std::size_t length, sqlite3_stmt** stmt) const;
    void prepare(sqlite3* db, const std::string& sql, sqlite3_stmt** stmt) const;
    void prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) const;

    // True for a row, false once the statement is done.
    bool step(sqlite3_stmt* stmt) const;

    // Runs every statement of the text. A callback that returns non-zero ends
    // the run early, which is no failure.
    void execute(sqlite3* db, const char* sql, ExecCallback callback = nullptr,
                 void* arg = nullptr) const;
    void execute(sqlite3* db, const std::string& sql, ExecCallback callback = nullptr,
                 void* arg = nullptr) const;

    // transient: SQLite copies the bytes; otherwise the caller keeps them
    // unchanged until the statement is reset, rebound or finalized.
    void bind(sqlite3_stmt* stmt, int index, const void* data, int size, bool transient) const;
    void bind(sqlite3_stmt* stmt, int index, const void* data, std::uint64_t size,
              bool transient) const;
    void bind(sqlite3_stmt* stmt, int index, double value) const;
    void bind(sqlite3_stmt* stmt, int index, int value) const;
    void bind(sqlite3_stmt* stmt, int index, std::int64_t value) const;
    void bind(sqlite3_stmt* stmt, int index) const;
    // size -1: up to the NUL.
    void bind(sqlite3_stmt* stmt, int index, const char* data, int size, bool transient) const;
    void bind(sqlite3_stmt* stmt, int index, const char* data, std::uint64_t size,
              std::uint8_t encoding, bool transient) const;

    // By-name forms of every bind: a name the statement lacks is bound at an
    // invalid position, which SQLite refuses with SQLITE_RANGE.
    template <class... Args>
    void bind(sqlite3_stmt* stmt, const char* name, Args... args) const {
        bind(stmt, bind_parameter_index(stmt, name) - 1, args...);
    }
    template <class... Args>
    void bind(sqlite3_stmt* stmt, const std::string& name, Args... args) const {
        bind(stmt, name.c_str(), args...);
    }

    void clear_bindings(sqlite3_stmt* stmt) const;
    void reset(sqlite3_stmt* stmt) const;

    // Online backup between the "main" databases of two handles.
    sqlite3_backup* backup_init(sqlite3* destination, sqlite3* source) const;
    // Anything but SQLITE_DONE is raised, so a partial step counts as failure.
    void backup_step(sqlite3_backup* backup, int pages) const;
    void backup_finish(sqlite3_backup* backup) const;

    int changes(sqlite3* db) const;
    std::int64_t last_insert_rowid(sqlite3* db) const;
    std::string db_filename(sqlite3* db, const char* name) const;
    bool db_readonly(sqlite3* db, const char* name) const;
    int errcode(sqlite3* db) const;
    int extended_errcode(sqlite3* db) const;
    std::string errmsg(sqlite3* db) const;
    std::string errstr(int code) const;

    int bind_parameter_count(sqlite3_stmt* stmt) const;
    // SQLite's 1-based numbers; 0 when there is no such parameter.
    int bind_parameter_index(sqlite3_stmt* stmt, const char* name) const;
    int bind_parameter_index(sqlite3_stmt* stmt, const std::string& name) const;
    const char* bind_parameter_name(sqlite3_stmt* stmt, int number) const;

    int column_count(sqlite3_stmt* stmt) const;
    const char* column_name(sqlite3_stmt* stmt, int column) const;
    // The first column whose name equals the given one ignoring case; -1 when
    // none does (SQLite then answers every column call as for NULL).
    int column_index(sqlite3_stmt* stmt, const char* name) const;
    int column_index(sqlite3_stmt* stmt, const std::string& name) const;

    int column_bytes(sqlite3_stmt* stmt, int column) const;
    void column_blob(sqlite3_stmt* stmt, int column, const void*& data, int* size = nullptr) const;
    void column_text(sqlite3_stmt* stmt, int column, const char*& text, int* size = nullptr) const;
    void column_double(sqlite3_stmt* stmt, int column, double& value) const;
    void column_int(sqlite3_stmt* stmt, int column, int& value) const;
    void column_int64(sqlite3_stmt* stmt, int column, std::int64_t& value) const;
    bool column_is_null(sqlite3_stmt* stmt, int column) const;

    // By-name forms of the column accessors.
    template <class Name>
    int column_bytes(sqlite3_stmt* stmt, const Name& name) const {
        return column_bytes(stmt, column_index(stmt, name));
    }
    template <class Name, class... Out>
    void column_blob(sqlite3_stmt* stmt, const Name& name, Out&&... out) const {
        column_blob(stmt, column_index(stmt, name), out...);
    }
    template <class Name, class... Out>
    void column_text(sqlite3_stmt* stmt, const Name& name, Out&&... out) const {
        column_text(stmt, column_index(stmt, name), out...);
    }
    template <class Name>
    void column_double(sqlite3_stmt* stmt, const Name& name, double& value) const {
        column_double(stmt, column_index(stmt, name), value);
    }
    template <class Name>
    void column_int(sqlite3_stmt* stmt, const Name& name, int& value) const {
        column_int(stmt, column_index(stmt, name), value);
    }
    template <class Name>
    void column_int64(sqlite3_stmt* stmt, const Name& name, std::int64_t& value) const {
        column_int64(stmt, column_index(stmt, name), value);
    }
    template <class Name>
    bool column_is_null(sqlite3_stmt* stmt, const Name& name) const {
        return column_is_null(stmt, column_index(stmt, name));
    }

    void finalize(sqlite3_stmt* stmt) const;
    std::string sql(sqlite3_stmt* stmt) const;
    // The statement's SQL with its bound values; the plain SQL when SQLite
    // cannot expand it (out of memory, or longer than its length limit).
    void expanded_sql(sqlite3_stmt* stmt, std::string& out) const;

    SQLiteAPI(const SQLiteAPI&) = delete;
    SQLiteAPI& operator=(const SQLiteAPI&) = delete;

private:
    SQLiteAPI();
    ~SQLiteAPI();
};

}  // namespace sqlite
}  // namespace corvane
