// Helpers of the SQLite wrapper tests: database files in a scratch folder and
// the details of a caught failure.
#pragma once

#include "corvane/SQLiteAPI.h"
#include "corvane/SQLiteConnection.h"
#include "corvane/SQLiteDataReader.h"
#include "corvane/SQLiteStatement.h"

#include "../support/ScratchFolder.h"

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>

#include <exception>
#include <string>

namespace corvane_test {

namespace sq = corvane::sqlite;

class SQLiteFiles {
public:
    std::string file(const std::string& name) const { return scratch_.file(name); }

    // The Create flag makes the file when it is missing, so a test can open the same name again to
    // see what another connection left in it.
    sq::ConnectionPtr open(const std::string& name = "test.db") const {
        return sq::Connection::open(file(name), sq::ReadWrite | sq::Create);
    }

private:
    ScratchFolder scratch_{"sqlite"};
};

// The first column of every row of a query, as texts ("NULL" for NULL).
inline std::string column0(const sq::ConnectionPtr& connection, const std::string& sql) {
    // One lock is held from preparing the statement to reading the last row, since those calls are
    // all handed it.
    sq::Connection::LockType lock(*connection);
    const sq::StatementPtr statement = connection->statement(lock, sql);
    const sq::DataReaderPtr reader = statement->reader(lock);
    std::string rows;
    // The reader already stands on the first row here, so the end is tested before reading; a
    // query without rows gives an empty text.
    for (; !reader->isEnd(); reader->next(lock)) {
        std::string value;
        reader->getString(lock, 0, value);
        if (!rows.empty()) rows += ",";
        // NULL is asked for separately, which keeps it apart from an empty text: rows 1, NULL and
        // 3 give "1,NULL,3".
        rows += reader->isNull(lock, 0) ? "NULL" : value;
    }
    return rows;
}

// What a failing call threw, with the wrapper's error infos.
struct Failure {
    bool thrown = false;
    bool sqlite = false;  // a sq::sqlite_error
    std::string what;
    // Unset when the exception carries no code, which differs from a code of 0.
    boost::optional<int> code;
    std::string api;
    std::string sql;
    std::string message;
    std::string file;
};

// Runs the call and turns its exception into a value. A call that returns normally leaves the
// defaults, with thrown false; an exception not derived from std::exception passes through to the
// caller.
template <class F>
Failure failureOf(F&& call) {
    Failure failure;
    try {
        call();
    } catch (const std::exception& e) {
        failure.thrown = true;
        failure.what = e.what();
        failure.sqlite = dynamic_cast<const sq::sqlite_error*>(&e) != nullptr;
        // The two exception bases are unrelated, so this is a cast across the object, null for a
        // plain standard exception. An info that was not attached also comes back null and leaves
        // its field at the default.
        if (const auto* info = dynamic_cast<const boost::exception*>(&e)) {
            if (const int* code = boost::get_error_info<sq::errinfo_sqlite_code>(*info))
                failure.code = *code;
            if (const char* const* api = boost::get_error_info<boost::errinfo_api_function>(*info))
                failure.api = *api;
            if (const std::string* sql = boost::get_error_info<sq::errinfo_sql_statement>(*info))
                failure.sql = *sql;
            if (const std::string* message = boost::get_error_info<sq::errinfo_sql_message>(*info))
                failure.message = *message;
            if (const std::string* file = boost::get_error_info<boost::errinfo_file_name>(*info))
                failure.file = *file;
        }
    }
    return failure;
}

}  // namespace corvane_test
