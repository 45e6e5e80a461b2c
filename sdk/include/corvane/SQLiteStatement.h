// One prepared SQL statement of a connection (made by Connection::statement).
//
// Values are bound by 0-based position, one at a time or as whole records
// through Boost.Fusion; the statement then either runs as a command (execute)
// or is read row by row (reader). Every operation that touches SQLite takes the
// caller's lock of the owning connection and proves it: "sqlite statement:
// owner is dead" once the connection is gone, "sqlite statement: wrong lock"
// for a lock of another connection.
//
// The statement holds its connection weakly and is finalized by its destructor
// under the connection's lock (on any thread); release it before the
// connection. Texts and blobs bound through the templates or by const reference
// are not copied: keep them unchanged until the statement has run.
//
// Value types bound by the templates: int, std::int64_t, std::string,
// boost::optional of these (NULL when empty) and trivially copyable non-scalar
// objects such as boost::uuids::uuid (a blob of their bytes).
#pragma once

#include "corvane/SQLiteAPI.h"
#include "corvane/SQLiteConnection.h"
#include "corvane/SQLiteDataReader.h"

#include <boost/fusion/include/at_c.hpp>
#include <boost/fusion/include/size.hpp>
#include <boost/optional.hpp>
#include <boost/throw_exception.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane {
namespace sqlite {

class Statement {
public:
    using LockType = Connection::LockType;

    virtual ~Statement();

    ConnectionPtr owner() const;
    // Throws "sqlite statement: wrong lock" unless the lock is on `connection`.
    static void checkLock(LockType& lock, const ConnectionPtr& connection);
    void verifyLock(LockType& lock) const;

    // Runs a statement that yields no rows; the number of rows changed. A row
    // throws "statement: use data reader interface". The statement is not
    // reset afterwards.
    int execute(LockType& lock) const;
    // Back to the start; bindings stay.
    void reset(LockType& lock);

    void bind(LockType& lock, int position, const std::string& value) const;
    // A temporary text is copied by SQLite.
    void bind(LockType& lock, int position, std::string&& value) const;
    void bind(LockType& lock, int position, const char* value) const;
    // A blob of `size` bytes, not copied.
    void bind(LockType& lock, int position, const void* data, int size) const;
    // NULL.
    void bind(LockType& lock, int position) const;

    template <class T>
    void bind(LockType& lock, int position, const T& value) const {
        verifyLock(lock);
        write(position, value);
    }

    // Element k of a Fusion sequence at position k. Throws "sqlite: too many
    // parameters" before binding anything when the sequence is longer than the
    // statement's parameter list.
    template <class Seq, class = detail::enable_if_sequence<Seq>>
    void bind(LockType& lock, const Seq& seq) const {
        constexpr int count = boost::fusion::result_of::size<Seq>::value;
        if (parameterCount() < count)
            BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: too many parameters"));
        bindSequence(lock, seq, std::make_index_sequence<count>());
    }

    // Chosen members of an adapted record: member I0 at position `first`, the
    // next chosen member at `first` + 1, and so on, so one record serves
    // statements whose parameter orders differ. Throws "sqlite: too many
    // fields expected" before binding anything when they would run past the
    // statement's parameters.
    template <int I0, int... I, class Adapter>
    void bind(LockType& lock, const Adapter& adapter, int first = 0) const {
        if (parameterCount() < first + 1 + static_cast<int>(sizeof...(I)))
            BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: too many fields expected"));
        int position = first;
        bind(lock, position++, boost::fusion::at_c<I0>(adapter));
        (bind(lock, position++, boost::fusion::at_c<I>(adapter)), ...);
    }

    int parameterCount() const;
    std::string sql() const;
    std::string expandedSql(LockType& lock) const;

    // A reader standing on the first row, or at its end for an empty result.
    DataReaderPtr reader(LockType& lock);

protected:
    Statement(SQLiteAPI* api, const ConnectionPtr& owner) : api_(api), owner_(owner) {}

private:
    friend class Connection;

    template <class Seq, std::size_t... K>
    void bindSequence(LockType& lock, const Seq& seq, std::index_sequence<K...>) const {
        (bind(lock, static_cast<int>(K), boost::fusion::at_c<K>(seq)), ...);
    }

    void write(int position, int value) const;
    void write(int position, std::int64_t value) const;
    void write(int position, const std::string& value) const;

    template <class T>
    void write(int position, const boost::optional<T>& value) const {
        if (value)
            write(position, *value);
        else
            api_->bind(handle_, position);
    }

    template <class T>
    void write(int position, const T& value) const {
        static_assert(detail::is_blob_object<T>::value,
                      "bind int, std::int64_t, std::string, boost::optional or a blob object");
        api_->bind(handle_, position, static_cast<const void*>(&value), static_cast<int>(sizeof(T)),
                   false);
    }

    SQLiteAPI* api_;
    boost::weak_ptr<Connection> owner_;
    sqlite3_stmt* handle_ = nullptr;
};

}  // namespace sqlite
}  // namespace corvane
