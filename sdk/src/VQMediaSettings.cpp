/*
 * Keeps string settings in a map sorted by key and hands them out as text or converted to numbers
 * and booleans. Objects are made through create() or copy(), which put them under a shared
 * pointer; set() and merge() rely on that to return the same object for chaining. Both write
 * through assign(), so a key has one value and the last write wins. Iterators hold a map position
 * on the heap, and printing walks the entries in key order.
 */
#include "corvane/media_settings.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <ostream>

namespace corvane {

struct media_settings::impl {
    // std::less<std::string> compares byte-wise through char_traits<char>,
    // which compares as unsigned char: the byte order the Part asks for.
    std::map<std::string, std::string> entries;
};

struct media_settings::iterator::position {
    std::map<std::string, std::string>::const_iterator it;
};

media_settings::iterator::iterator() = default;
media_settings::iterator::iterator(std::unique_ptr<position> pos) : pos_(std::move(pos)) {}
// Each iterator owns its position, so advancing a copy does not move the original; an iterator
// without a position copies as one without.
media_settings::iterator::iterator(const iterator& other)
    : pos_(other.pos_ ? new position(*other.pos_) : nullptr) {}
media_settings::iterator& media_settings::iterator::operator=(const iterator& other) {
    // The new position is allocated before reset() frees the old one, so a failed allocation
    // leaves this iterator unchanged.
    if (this != &other) pos_.reset(other.pos_ ? new position(*other.pos_) : nullptr);
    return *this;
}
media_settings::iterator::~iterator() = default;

bool media_settings::iterator::operator==(const iterator& other) const {
    // Two iterators without a position are equal, and one without never equals one with. Otherwise
    // both must come from the same settings object, since map iterators of different containers
    // may not be compared.
    if (!pos_ || !other.pos_) return !pos_ && !other.pos_;
    return pos_->it == other.pos_->it;
}

void media_settings::iterator::next() {
    // Needs a position that is not at the end; neither this nor operator* checks for it.
    ++pos_->it;
}

const media_settings::entry_type& media_settings::iterator::operator*() const {
    return *pos_->it;
}

media_settings::media_settings(private_tag) : impl_(new impl) {}
media_settings::~media_settings() = default;

media_settings_ptr media_settings::create() {
    // Ownership by a shared_ptr is what makes shared_from_this() valid in set() and merge().
    return boost::make_shared<media_settings>(private_tag());
}

media_settings_ptr media_settings::copy(const media_settings_ptr& other) {
    return copy(other.get());
}

media_settings_ptr media_settings::copy(const media_settings* other) {
    media_settings_ptr result = create();
    // A null source gives an empty object, not a null pointer. The entries themselves are copied,
    // so later writes to either object do not show in the other.
    if (other) result->impl_->entries = other->impl_->entries;
    return result;
}

void media_settings::assign(const std::string& key, const std::string& value) {
    auto& entries = impl_->entries;
    // One search serves both cases, as lower_bound finds the key or the place where it belongs.
    // With keys "a" and "c", assigning "b" lands on "c", the keys differ, and the entry goes in
    // just before it.
    auto it = entries.lower_bound(key);
    if (it != entries.end() && it->first == key)
        it->second = value;
    else
        entries.emplace_hint(it, key, value);
}

media_settings_ptr media_settings::set(const std::string& key, const std::string& value) {
    assign(key, value);
    return shared_from_this();
}

media_settings_ptr media_settings::merge(const media_settings_ptr& other) {
    // Merging an object into itself leaves it as it is; the copy of the
    // entries keeps the walk independent of the writes in any case.
    if (other && other.get() != this) {
        // Values from other replace those under the same key and the remaining entries stay: {a:1,
        // b:2} merged with {b:3} becomes {a:1, b:3}.
        for (const auto& entry : other->impl_->entries) assign(entry.first, entry.second);
    }
    return shared_from_this();
}

bool media_settings::has(const std::string& key) const {
    return impl_->entries.find(key) != impl_->entries.end();
}

std::string media_settings::get(const std::string& key) const {
    auto it = impl_->entries.find(key);
    // A missing key and a stored empty value look the same to the caller here; has() or
    // get_optional() tells them apart.
    return it == impl_->entries.end() ? std::string() : it->second;
}

boost::optional<std::string> media_settings::get_optional(const std::string& key) const {
    auto it = impl_->entries.find(key);
    if (it == impl_->entries.end()) return boost::none;
    return it->second;
}

media_settings::iterator media_settings::begin() const {
    return iterator(
        std::unique_ptr<iterator::position>(new iterator::position{impl_->entries.cbegin()}));
}

media_settings::iterator media_settings::end() const {
    return iterator(
        std::unique_ptr<iterator::position>(new iterator::position{impl_->entries.cend()}));
}

std::size_t media_settings::size() const {
    return impl_->entries.size();
}
bool media_settings::empty() const {
    return impl_->entries.empty();
}

std::ostream& media_settings::print(std::ostream& os) const {
    os << '{';
    bool first = true;
    for (const auto& entry : impl_->entries) {
        // The separator goes before every entry but the first, so two entries print as
        // {"a":"1";"b":"2"} and an empty object as {}.
        if (!first) os << ';';
        first = false;
        os << '"' << entry.first << "\":\"" << entry.second << '"';
    }
    return os << '}';
}

std::ostream& media_settings::print(std::ostream& os, const media_settings& settings) {
    return settings.print(os);
}

std::ostream& operator<<(std::ostream& os, const media_settings& settings) {
    return settings.print(os);
}

std::string media_settings::get_string(const std::string& key,
                                       const std::string& default_value) const {
    return get_as<std::string>(key, default_value);
}

bool media_settings::get_bool(const std::string& key) const {
    return get_as<bool>(key);
}
bool media_settings::get_bool(const std::string& key, bool default_value) const {
    return get_as<bool>(key, default_value);
}

int media_settings::get_int(const std::string& key) const {
    return get_as<int>(key);
}
int media_settings::get_int(const std::string& key, int default_value) const {
    return get_as<int>(key, default_value);
}

std::uint32_t media_settings::get_uint32(const std::string& key) const {
    return get_as<std::uint32_t>(key);
}
std::uint32_t media_settings::get_uint32(const std::string& key,
                                         std::uint32_t default_value) const {
    return get_as<std::uint32_t>(key, default_value);
}

std::uint64_t media_settings::get_uint64(const std::string& key) const {
    return get_as<std::uint64_t>(key);
}
std::uint64_t media_settings::get_uint64(const std::string& key,
                                         std::uint64_t default_value) const {
    return get_as<std::uint64_t>(key, default_value);
}

double media_settings::get_double(const std::string& key) const {
    std::string value = get(key);
    double result = 0;
    // The text is tried unchanged first, so "1.5" returns here and only text that fails to convert
    // gets its commas replaced: "1,5" becomes "1.5" below.
    if (boost::conversion::try_lexical_convert(value, result)) return result;
    // Settings typed under a locale with a decimal comma.
    std::replace(value.begin(), value.end(), ',', '.');
    // A missing key arrives as an empty string, fails both conversions and throws
    // boost::bad_lexical_cast here, as does text that is no number.
    return boost::lexical_cast<double>(value);
}

}  // namespace corvane
