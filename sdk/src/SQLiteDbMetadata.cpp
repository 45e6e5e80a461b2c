/*
 * Keeps a name/value table in the SQLite database of a connection that it refers to only weakly.
 * The overloads without a lock pin the connection, lock it and call the overload that takes the
 * lock. The table has to exist before names are counted or removed, because SQLite cannot prepare
 * a statement on a missing table.
 */
#include "corvane/SQLiteDbMetadata.h"

#include "SQLiteCount.h"

#include <boost/throw_exception.hpp>

#include <stdexcept>

namespace corvane {
namespace sqlite {

ConnectionPtr Metadata::owner() const {
    ConnectionPtr connection = owner_.lock();
    if (!connection) BOOST_THROW_EXCEPTION(std::runtime_error("sqlite metadata: owner is dead"));
    return connection;
}

bool Metadata::exists(LockType& lock) {
    return owner()->has_table(lock, "meta");
}

bool Metadata::exists() {
    // Declared before the lock, so the lock is released before this reference to the connection is
    // dropped.
    const ConnectionPtr connection = owner();
    LockType lock(*connection);
    return exists(lock);
}

// There is no IF NOT EXISTS, so SQLite rejects a second create; ask exists first.
void Metadata::create(LockType& lock) {
    owner()->execute(lock, "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID");
}

void Metadata::create() {
    const ConnectionPtr connection = owner();
    LockType lock(*connection);
    create(lock);
}

int Metadata::count(LockType& lock, const std::string& name) {
    return selectCount(*owner(), lock, "SELECT count(*) FROM meta WHERE name = ?", name);
}

bool Metadata::has(LockType& lock, const std::string& name) {
    // The name is the primary key, so the count is either 0 or 1.
    return count(lock, name) == 1;
}

bool Metadata::has(const std::string& name) {
    const ConnectionPtr connection = owner();
    LockType lock(*connection);
    return has(lock, name);
}

int Metadata::remove(LockType& lock, const std::string& name) {
    const StatementPtr statement = owner()->statement(lock, "DELETE FROM meta WHERE name = ?");
    statement->bind(lock, 0, name);
    return statement->execute(lock);
}

void Metadata::remove(const std::string& name) {
    const ConnectionPtr connection = owner();
    LockType lock(*connection);
    remove(lock, name);
}

}  // namespace sqlite
}  // namespace corvane
