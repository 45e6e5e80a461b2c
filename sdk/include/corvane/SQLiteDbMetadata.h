// Named values in the table "meta" of a database (made by
// Connection::metadata, which creates the table when missing).
//
// The accessor holds its connection weakly ("sqlite metadata: owner is dead"
// once it is gone). Operations take the caller's lock of the connection; the
// forms without a lock take it themselves for the call. Values are ints or
// texts, stored as text and converted back on reading.
#pragma once

#include "corvane/SQLiteConnection.h"
#include "corvane/SQLiteDataReader.h"
#include "corvane/SQLiteStatement.h"

#include <boost/fusion/include/vector.hpp>
#include <boost/optional.hpp>
#include <boost/weak_ptr.hpp>

#include <string>

namespace corvane {
namespace sqlite {

class Metadata {
public:
    using LockType = Connection::LockType;

    virtual ~Metadata() = default;

    ConnectionPtr owner() const;

    bool exists(LockType& lock);
    bool exists();
    void create(LockType& lock);
    void create();
    bool has(LockType& lock, const std::string& name);
    bool has(const std::string& name);
    // The number of rows deleted.
    int remove(LockType& lock, const std::string& name);
    void remove(const std::string& name);

    // The stored value, or `defaultValue` for a missing name or a NULL value.
    template <class T>
    T getValue(LockType& lock, const std::string& name, const T& defaultValue) {
        const StatementPtr statement =
            owner()->statement(lock, "SELECT value FROM meta WHERE name = ?");
        statement->bind(lock, 0, name);
        const DataReaderPtr reader = statement->reader(lock);
        if (reader->isEnd()) return defaultValue;
        boost::fusion::vector<boost::optional<T>> row;
        reader->get(lock, row);
        const boost::optional<T>& value = boost::fusion::at_c<0>(row);
        return value ? *value : defaultValue;
    }

    template <class T>
    T getValue(const std::string& name, const T& defaultValue) {
        const ConnectionPtr connection = owner();
        LockType lock(*connection);
        return getValue(lock, name, defaultValue);
    }

    // Inserts the name or updates its value.
    template <class T>
    void setValue(LockType& lock, const std::string& name, const T& value) {
        const ConnectionPtr connection = owner();
        StatementPtr statement;
        if (count(lock, name) == 1) {
            statement = connection->statement(lock, "UPDATE meta SET value = ? WHERE name = ?");
            statement->bind(lock, 0, value);
            statement->bind(lock, 1, name);
        } else {
            statement = connection->statement(lock, "INSERT INTO meta(name, value) VALUES(?, ?)");
            statement->bind(lock, 0, name);
            statement->bind(lock, 1, value);
        }
        statement->execute(lock);
    }

    template <class T>
    void setValue(const std::string& name, const T& value) {
        const ConnectionPtr connection = owner();
        LockType lock(*connection);
        setValue(lock, name, value);
    }

protected:
    explicit Metadata(const ConnectionPtr& owner) : owner_(owner) {}

private:
    int count(LockType& lock, const std::string& name);

    boost::weak_ptr<Connection> owner_;
};

}  // namespace sqlite
}  // namespace corvane
