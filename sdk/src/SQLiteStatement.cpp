/*
 * Runs a prepared SQLite statement and reads its rows. The caller binds values, then calls execute
 * for statements that give no rows or reader for queries. A reader steps the same handle the
 * statement holds, so both share one cursor. Statement methods that take a lock check that it
 * belongs to the owning connection, while the DataReader methods here leave that parameter unused
 * and rely on the caller holding it.
 */
#include "corvane/SQLiteStatement.h"

#include "corvane/SQLiteDataReader.h"
#include "corvane/make_shared_helper.h"

#include <boost/make_shared.hpp>

namespace corvane {
namespace sqlite {

Statement::~Statement() {
    if (!handle_) return;
    // The pointer keeps the connection alive through finalize and, declared before the lock,
    // outlives it.
    const ConnectionPtr connection = owner_.lock();
    if (!connection) {
        // The connection left its handle open for this statement; finalizing
        // it lets the handle close.
        api_->finalize(handle_);
        return;
    }
    LockType lock(*connection);
    api_->finalize(handle_);
}

ConnectionPtr Statement::owner() const {
    ConnectionPtr connection = owner_.lock();
    if (!connection) BOOST_THROW_EXCEPTION(std::runtime_error("sqlite statement: owner is dead"));
    return connection;
}

// Holding just any lock is not enough: one taken on another connection would not keep other
// threads off this handle.
void Statement::checkLock(LockType& lock, const ConnectionPtr& connection) {
    if (!lock.owns_lock(connection.get()))
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite statement: wrong lock"));
}

void Statement::verifyLock(LockType& lock) const {
    checkLock(lock, owner());
}

int Statement::execute(LockType& lock) const {
    const ConnectionPtr connection = owner();
    checkLock(lock, connection);
    // A true step means a row is waiting, so a query with results is refused here, though only
    // after its first step has run.
    if (api_->step(handle_))
        BOOST_THROW_EXCEPTION(std::runtime_error("statement: use data reader interface"));
    return connection->changes(lock);
}

// SQLite takes new bindings on a stepped statement only after a reset; the old values stay bound
// until they are replaced.
void Statement::reset(LockType& lock) {
    verifyLock(lock);
    api_->reset(handle_);
}

void Statement::bind(LockType& lock, int position, const std::string& value) const {
    verifyLock(lock);
    write(position, value);
}

void Statement::bind(LockType& lock, int position, std::string&& value) const {
    verifyLock(lock);
    // Passes true where the lvalue overload passes false: the string may be a temporary whose
    // bytes are gone soon after this call.
    api_->bind(handle_, position, value.data(), static_cast<int>(value.size()), true);
}

void Statement::bind(LockType& lock, int position, const char* value) const {
    verifyLock(lock);
    // A size of -1 has SQLite measure the text up to its terminating zero.
    api_->bind(handle_, position, value, -1, false);
}

void Statement::bind(LockType& lock, int position, const void* data, int size) const {
    verifyLock(lock);
    api_->bind(handle_, position, data, size, false);
}

void Statement::bind(LockType& lock, int position) const {
    verifyLock(lock);
    api_->bind(handle_, position);
}

int Statement::parameterCount() const {
    return api_->bind_parameter_count(handle_);
}

std::string Statement::sql() const {
    return api_->sql(handle_);
}

std::string Statement::expandedSql(LockType& lock) const {
    verifyLock(lock);
    std::string text;
    api_->expanded_sql(handle_, text);
    return text;
}

DataReaderPtr Statement::reader(LockType& lock) {
    verifyLock(lock);
    DataReaderPtr reader = boost::make_shared<MakeSharedHelper<DataReader>>(api_, handle_, owner());
    // Steps once up front, so the caller gets a reader already on the first row, or at its end if
    // the result is empty.
    reader->next(lock);
    return reader;
}

void Statement::write(int position, int value) const {
    api_->bind(handle_, position, value);
}

void Statement::write(int position, std::int64_t value) const {
    api_->bind(handle_, position, value);
}

void Statement::write(int position, const std::string& value) const {
    api_->bind(handle_, position, value.data(), static_cast<int>(value.size()), false);
}

void DataReader::next(LockType& /*lock*/) {
    // The end is sticky: another step after the last row could make SQLite run the statement again
    // from the start.
    if (!end_) end_ = !api_->step(handle_);
}

int DataReader::columnCount() const {
    return api_->column_count(handle_);
}

void DataReader::getString(LockType& /*lock*/, int column, std::string& value) {
    read(column, value);
}

bool DataReader::isNull(LockType& /*lock*/, int column) {
    return api_->column_is_null(handle_, column);
}

// The pointer refers to SQLite's own memory and holds only until the next step, reset or finalize,
// so copy the bytes to keep them.
void DataReader::get(LockType& /*lock*/, int column, const void*& data, int& size) {
    api_->column_blob(handle_, column, data, &size);
}

// Extra columns are allowed: three columns satisfy a request for two fields, one column does not.
void DataReader::requireColumns(int count) const {
    if (columnCount() < count)
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: too many fields expected"));
}

void DataReader::read(int column, int& value) {
    api_->column_int(handle_, column, value);
}

void DataReader::read(int column, std::int64_t& value) {
    api_->column_int64(handle_, column, value);
}

// A NULL column gives an empty string, so only isNull tells the two apart. The explicit size keeps
// zero bytes inside the text.
void DataReader::read(int column, std::string& value) {
    const char* text = nullptr;
    int size = 0;
    api_->column_text(handle_, column, text, &size);
    if (text)
        value.assign(text, static_cast<std::size_t>(size));
    else
        value.clear();
}

}  // namespace sqlite
}  // namespace corvane
