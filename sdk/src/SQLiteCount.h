// The one-number queries of the wrapper: "SELECT count(*) ..." with names
// bound as texts at positions 0 and 1.
#pragma once

#include "corvane/SQLiteConnection.h"
#include "corvane/SQLiteDataReader.h"
#include "corvane/SQLiteStatement.h"

#include <boost/fusion/include/vector.hpp>

#include <string>

namespace corvane {
namespace sqlite {

inline int selectCount(Connection& connection, Connection::LockType& lock, const char* sql,
                       const std::string& first, const std::string* second = nullptr) {
    const StatementPtr statement = connection.statement(lock, sql);
    statement->bind(lock, 0, first);
    if (second) statement->bind(lock, 1, *second);
    const DataReaderPtr reader = statement->reader(lock);
    boost::fusion::vector<int> row(0);
    if (!reader->isEnd()) reader->get(lock, row);
    return boost::fusion::at_c<0>(row);
}

}  // namespace sqlite
}  // namespace corvane
