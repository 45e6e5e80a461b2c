// The media library's one configuration carrier.
//
// An ordered map from text keys to text values, always held through
// media_settings_ptr. Callers fill it with set() and merge(); each component
// picks out the keys it knows and converts their text at the moment of
// reading through the typed reads below. Keys are ordered byte-wise.
//
// Typed reads follow boost::lexical_cast and never catch its
// boost::bad_lexical_cast: a value that does not convert reaches the component
// that asked. The forms with a default return it only for the empty text
// (absent key or empty value), never in place of bad text.
//
// No lock: an object may be read from several threads while nobody writes.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace corvane {

class media_settings;
typedef boost::shared_ptr<media_settings> media_settings_ptr;

class media_settings : public boost::enable_shared_from_this<media_settings> {
    struct impl;
    struct private_tag {};

public:
    typedef std::pair<const std::string, std::string> entry_type;

    // A handle on a position in the map, owning its own heap-held position so
    // that it can be copied and assigned freely. It stays valid while the
    // object lives and its entry is not removed (std::map's rules).
    class iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef entry_type value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const entry_type* pointer;
        typedef const entry_type& reference;

        iterator();
        iterator(const iterator& other);
        iterator& operator=(const iterator& other);
        ~iterator();

        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const { return !(*this == other); }
        void next();
        iterator& operator++() {
            next();
            return *this;
        }
        iterator operator++(int) {
            iterator before(*this);
            next();
            return before;
        }
        const entry_type& operator*() const;
        const entry_type* operator->() const { return &**this; }

    private:
        friend class media_settings;
        struct position;
        explicit iterator(std::unique_ptr<position> pos);
        std::unique_ptr<position> pos_;
    };
    typedef iterator const_iterator;

    // A new, empty object (one allocation).
    static media_settings_ptr create();
    // A new object holding every entry of `other`; a null `other` gives an
    // empty object. Later changes to either do not reach the other.
    static media_settings_ptr copy(const media_settings_ptr& other);
    static media_settings_ptr copy(const media_settings* other);

    // Inserts the entry or replaces the value of an existing key and returns
    // the object's own handle, so calls chain. Throws boost::bad_weak_ptr
    // (after storing the value) when no handle owns the object.
    media_settings_ptr set(const std::string& key, const std::string& value);
    // set() for every entry of `other`, in key order: on a shared key the
    // value of `other` wins. A null `other` changes nothing. Returns the own
    // handle like set().
    media_settings_ptr merge(const media_settings_ptr& other);

    bool has(const std::string& key) const;
    // The value; the empty text when the key is absent.
    std::string get(const std::string& key) const;
    boost::optional<std::string> get_optional(const std::string& key) const;

    iterator begin() const;
    iterator end() const;
    std::size_t size() const;
    bool empty() const;

    // {"k1":"v1";"k2":"v2"} in key order, nothing escaped; returns `os`.
    std::ostream& print(std::ostream& os) const;
    static std::ostream& print(std::ostream& os, const media_settings& settings);

    // Typed reads (see the top of this file).
    std::string get_string(const std::string& key, const std::string& default_value) const;
    bool get_bool(const std::string& key) const;
    bool get_bool(const std::string& key, bool default_value) const;
    int get_int(const std::string& key) const;
    int get_int(const std::string& key, int default_value) const;
    std::uint32_t get_uint32(const std::string& key) const;
    std::uint32_t get_uint32(const std::string& key, std::uint32_t default_value) const;
    std::uint64_t get_uint64(const std::string& key) const;
    std::uint64_t get_uint64(const std::string& key, std::uint64_t default_value) const;
    // A plain conversion first; when it fails, once more with every ","
    // read as "." (so "0,25" is 0.25).
    double get_double(const std::string& key) const;

    // Generic forms of the reads above for any type boost::lexical_cast knows.
    template <class T>
    T get_as(const std::string& key) const {
        return boost::lexical_cast<T>(get(key));
    }
    template <class T>
    T get_as(const std::string& key, const T& default_value) const {
        const std::string value = get(key);
        return value.empty() ? default_value : boost::lexical_cast<T>(value);
    }

    // Public only for boost::make_shared; use create().
    explicit media_settings(private_tag);
    ~media_settings();
    media_settings(const media_settings&) = delete;
    media_settings& operator=(const media_settings&) = delete;

private:
    void assign(const std::string& key, const std::string& value);
    std::unique_ptr<impl> impl_;
};

std::ostream& operator<<(std::ostream& os, const media_settings& settings);

}  // namespace corvane
