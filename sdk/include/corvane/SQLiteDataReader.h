// Row reader of a prepared statement (made by Statement::reader).
//
// A reader stands on the current row while isEnd is false; next moves it on.
// It keeps its connection alive but not its statement: release the reader
// before the statement. Its operations trust the lock they are given (the
// statement proved it when it made the reader); keep holding that lock while
// reading. Column positions are 0-based.
//
// Values are read by their type: int, std::int64_t, std::string (NULL gives
// the empty text), boost::optional of these (empty for NULL), and trivially
// copyable non-scalar objects such as boost::uuids::uuid, read from a blob of
// exactly their size.
#pragma once

#include "corvane/SQLiteAPI.h"
#include "corvane/SQLiteConnection.h"

#include <boost/fusion/include/at_c.hpp>
#include <boost/fusion/include/is_sequence.hpp>
#include <boost/fusion/include/size.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/throw_exception.hpp>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane {
namespace sqlite {

namespace detail {

// Objects moved as a blob of their raw bytes.
template <class T>
struct is_blob_object
    : std::integral_constant<bool, std::is_trivially_copyable<T>::value &&
                                       !std::is_scalar<T>::value && !std::is_array<T>::value> {};

template <class Seq>
using enable_if_sequence =
    std::enable_if_t<boost::fusion::traits::is_sequence<std::decay_t<Seq>>::value>;

}  // namespace detail

class DataReader;
using DataReaderPtr = boost::shared_ptr<DataReader>;

class DataReader {
public:
    using LockType = Connection::LockType;

    virtual ~DataReader() = default;

    // Steps to the next row; at the end the reader stays at its end.
    void next(LockType& lock);
    bool isEnd() const { return end_; }
    int columnCount() const;

    void getString(LockType& lock, int column, std::string& value);
    bool isNull(LockType& lock, int column);
    // The column's blob; null data and size 0 for NULL. The bytes are valid
    // until the reader moves on.
    void get(LockType& lock, int column, const void*& data, int& size);

    // One column by the value's type.
    template <class T>
    void get(LockType& /*lock*/, int column, T& value) {
        read(column, value);
    }

    // Element k of a Fusion sequence (of references, or an adapted record)
    // from column k.
    template <class Seq, class = detail::enable_if_sequence<Seq>>
    void get(LockType& /*lock*/, Seq&& seq) {
        using Plain = std::decay_t<Seq>;
        constexpr int count = boost::fusion::result_of::size<Plain>::value;
        requireColumns(count);
        readSequence(seq, std::make_index_sequence<count>());
    }

    // Chosen members of an adapted record: member I0 from column `first`, the
    // next chosen member from `first` + 1, and so on.
    template <int I0, int... I, class Adapter>
    void get(LockType& /*lock*/, Adapter& adapter, int first = 0) {
        requireColumns(first + 1 + static_cast<int>(sizeof...(I)));
        int column = first;
        read(column++, boost::fusion::at_c<I0>(adapter));
        (read(column++, boost::fusion::at_c<I>(adapter)), ...);
    }

protected:
    DataReader(SQLiteAPI* api, sqlite3_stmt* handle, ConnectionPtr owner)
        : api_(api), handle_(handle), owner_(std::move(owner)) {}

private:
    // "sqlite: too many fields expected" when the row has fewer columns.
    void requireColumns(int count) const;

    template <class Seq, std::size_t... K>
    void readSequence(Seq& seq, std::index_sequence<K...>) {
        (read(static_cast<int>(K), boost::fusion::at_c<K>(seq)), ...);
    }

    void read(int column, int& value);
    void read(int column, std::int64_t& value);
    void read(int column, std::string& value);

    template <class T>
    void read(int column, boost::optional<T>& value) {
        if (api_->column_is_null(handle_, column)) {
            value = boost::none;
            return;
        }
        T read_value{};
        read(column, read_value);
        value = std::move(read_value);
    }

    template <class T>
    void read(int column, T& value) {
        static_assert(detail::is_blob_object<T>::value,
                      "read as int, std::int64_t, std::string, boost::optional or a blob object");
        const void* data = nullptr;
        int size = 0;
        api_->column_blob(handle_, column, data, &size);
        if (size != static_cast<int>(sizeof(T)))
            BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: invalid object size"));
        std::memcpy(static_cast<void*>(&value), data, sizeof(T));
    }

    SQLiteAPI* api_;
    sqlite3_stmt* handle_;
    ConnectionPtr owner_;
    bool end_ = false;
};

}  // namespace sqlite
}  // namespace corvane
