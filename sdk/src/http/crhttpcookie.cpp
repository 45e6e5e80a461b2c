/*
 * Turns the text of a Set-Cookie header into a cookie, or refuses it when its domain, Secure
 * attribute or name prefix does not fit the host and connection it came from. A cookie keeps its
 * texts in one buffer, data_, and each field is a pair of 16-bit offsets into it, so an edit that
 * moves characters must also correct the other ranges. The text setters go through set_range,
 * which drops the old text and appends the new; set_domain also rebuilds the reversed domain key.
 * parse fills a separate cookie and swaps it in last, so a refused text leaves the object
 * unchanged.
 */
#include "corvane/http/crhttpcookie.h"

#include "corvane/text_convert.h"
#include "crhttpcookie_split.h"

#include <libpsl.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace corvane {
namespace http {

namespace {

using boost::posix_time::ptime;

const char host_prefix[] = "__Host-";
const char secure_prefix[] = "__Secure-";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The result still points into the caller's characters, so it lives only as long as they do.
std::string_view trim(std::string_view text, const std::ctype<char>& ctype) {
    while (!text.empty() && ctype.is(std::ctype_base::space, text.front())) text.remove_prefix(1);
    while (!text.empty() && ctype.is(std::ctype_base::space, text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trim_left(std::string_view text, const std::ctype<char>& ctype) {
    while (!text.empty() && ctype.is(std::ctype_base::space, text.front())) text.remove_prefix(1);
    return text;
}

bool iequals(std::string_view a, std::string_view b, const std::ctype<char>& ctype) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ctype.toupper(a[i]) != ctype.toupper(b[i])) return false;
    }
    return true;
}

// True when `domain` is the host itself or one of its parent domains; case
// is ignored. A bare suffix ("b.c" of "ab.c") is not enough.
bool domain_matches_host(std::string_view host, std::string_view domain,
                         const std::ctype<char>& ctype) {
    if (domain.size() > host.size()) return false;
    // For host "a.b.c" and domain "b.c", start is 2 and host[1] is the dot that makes it a parent
    // domain. parse passes only a non-empty domain.
    const std::size_t start = host.size() - domain.size();
    if (!iequals(host.substr(start), domain, ctype)) return false;
    return start == 0 || host[start - 1] == '.';
}

// The public-suffix list: the newer of the system's copy (Debian's
// publicsuffix package) and the library's own; loaded once.
const psl_ctx_t* public_suffixes() {
    static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t*)> latest(psl_latest(nullptr),
                                                                         psl_free);
    // psl_latest can return null; the built-in list then serves, and it is owned by libpsl, so
    // nothing here frees it.
    return latest ? latest.get() : psl_builtin();
}

// True for a domain under which unrelated sites register ("com", "co.uk",
// an unlisted top-level name): no cookie may cover all of them.
bool is_public_suffix(std::string_view domain, const std::ctype<char>& ctype) {
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    // The copy provides both the lower case and the terminating null that libpsl expects.
    std::string lower(domain);
    for (char& c : lower) c = ctype.tolower(c);
    const psl_ctx_t* list = public_suffixes();
    // Without a list, only a name with a single label counts as a suffix: "com" does, "co.uk" does
    // not.
    if (!list) return lower.find('.') == std::string::npos;
    return psl_is_public_suffix(list, lower.c_str()) != 0;
}

// Reads straight from the caller's characters; nothing is copied.
class view_buffer : public std::streambuf {
public:
    explicit view_buffer(std::string_view text) {
        // setg takes non-const pointers, but only a get area is set up, so the characters are read
        // and never written. The text must outlive the buffer.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

std::optional<ptime> read_time(std::string_view text) {
    view_buffer buffer(text);
    std::istream in(&buffer);
    in.imbue(cookie::expires_locale());
    ptime time(boost::posix_time::not_a_date_time);
    in >> time;
    // A date that parses to a special value counts as unreadable too, so callers only get real
    // points in time.
    if (in.fail() || in.bad() || time.is_special()) return std::nullopt;
    return time;
}

std::optional<std::int64_t> read_number(std::string_view text) {
    view_buffer buffer(text);
    std::istream in(&buffer);
    in.imbue(cookie::expires_locale());
    std::int64_t number = 0;
    in >> number;
    // Only a failed read is refused: "60 s" gives 60, while a number too large for 64 bits sets
    // the fail bit and gives nothing.
    if (in.fail() || in.bad()) return std::nullopt;
    return number;
}

// `now` plus `seconds`, held at the largest time that can be written.
ptime add_seconds(ptime now, std::int64_t seconds) {
    const ptime latest(boost::posix_time::max_date_time);
    // Comparing with the seconds left before the addition keeps a huge count from running past the
    // date range. A special `now` has no usable difference, so it gives the latest time as well.
    if (now.is_special() || seconds >= (latest - now).total_seconds()) return latest;
    return now + boost::posix_time::seconds(static_cast<long>(seconds));
}

}  // namespace

cookie::cookie() : cookie(&boost::posix_time::second_clock::universal_time) {}

cookie::cookie(now_getter_type getter)
    : now_getter_(getter), expiry_(boost::posix_time::min_date_time) {
    if (!now_getter_) BOOST_THROW_EXCEPTION(std::invalid_argument("cookie: undefined utc getter"));
    data_.reserve(128);
}

void swap(cookie& a, cookie& b) noexcept {
    cookie temporary(std::move(a));
    a = std::move(b);
    b = std::move(temporary);
}

bool cookie::expired() const {
    // A cookie that is not persistent has no end date, so the clock does not matter; expiry_ still
    // holds min_date_time then and would otherwise read as long past.
    if (!persistent()) return false;
    // Special values compare as their tick counts would: not-a-date-time
    // and +infinity lie beyond every clock reading, -infinity before it.
    if (expiry_.is_not_a_date_time() || expiry_.is_pos_infinity()) return false;
    if (expiry_.is_neg_infinity()) return true;
    // A cookie whose expiry equals the current time has already expired.
    return !(now_getter_() < expiry_);
}

// Only the domain keys take part, so cookies of one domain are equivalent in this order whatever
// their names.
bool cookie::operator<(const cookie& other) const {
    // char_traits<char> compares as unsigned char, shorter prefix first.
    return domain_key() < other.domain_key();
}

cookie& cookie::set_name(std::string_view text) {
    set_range(name_range_, text);
    return *this;
}

cookie& cookie::set_value(std::string_view text) {
    set_range(value_range_, text);
    return *this;
}

cookie& cookie::set_path(std::string_view text) {
    set_range(path_range_, text);
    return *this;
}

cookie& cookie::set_domain(std::string_view text) {
    set_range(domain_range_, text);
    // The dot must go before the key is built: ".example.com" is stored as "example.com" and gets
    // the key "com.example".
    strip_domain_dot();
    update_domain_key();
    return *this;
}

cookie& cookie::set_expiry(boost::posix_time::ptime expiry) {
    expiry_ = expiry;
    return *this;
}

cookie& cookie::set_same_site(unsigned value) {
    // Clears the two-bit field before writing it; the mask on `value` keeps larger numbers from
    // spilling into neighbouring flags.
    flags_ = (flags_ & ~(flags_type(3) << same_site_shift)) |
             (flags_type(value & 3u) << same_site_shift);
    return *this;
}

cookie& cookie::set_flags(flags_type flags) {
    flags_ = flags;
    return *this;
}

cookie& cookie::set_flag(unsigned bit, bool on) {
    if (on) {
        flags_ |= flags_type(1) << bit;
    } else {
        flags_ &= ~(flags_type(1) << bit);
    }
    return *this;
}

cookie::range_type cookie::end_range() const {
    const auto end = static_cast<std::uint16_t>(data_.size());
    return {end, end};
}

cookie::range_type cookie::append(std::string_view text) {
    // The check comes before the narrowing to 16 bits, so offsets are made only from a size within
    // max_data_size.
    throw_on_data_overflow(data_.size() + text.size());
    const range_type range{static_cast<std::uint16_t>(data_.size()),
                           static_cast<std::uint16_t>(data_.size() + text.size())};
    // `text` must not point into data_, since a vector cannot insert a range of its own elements;
    // set_range copies such text first.
    data_.insert(data_.end(), text.begin(), text.end());
    return range;
}

std::string_view cookie::range_text(range_type range) const {
    // The returned view points into data_ and is good only until the next change to the buffer.
    throw_on_invalid_range(range);
    return std::string_view(data_.data() + range.first, range.second - range.first);
}

void cookie::erase_range(range_type& range) {
    throw_on_invalid_range(range);
    const range_type erased = range;  // `range` may be one of the fields below
    const std::uint16_t length = erased.second - erased.first;
    if (length != 0) {
        data_.erase(data_.begin() + erased.first, data_.begin() + erased.second);
        // Fields behind the gap slide down by its length. With "ab12x", name {0,2}, value {2,4}
        // and path {4,5}, erasing the value leaves "abx" and moves the path to {2,3}.
        for (range_type* field :
             {&name_range_, &value_range_, &domain_range_, &path_range_, &domain_key_range_}) {
            if (field->first >= erased.second) {
                field->first -= length;
                field->second -= length;
            }
        }
    }
    // The erased field becomes an empty range at the new end, which is still a valid range; in the
    // example above, {3,3}.
    range = end_range();
}

void cookie::set_range(range_type& range, std::string_view text) {
    const char* base = data_.data();
    if (!text.empty() && text.data() >= base && text.data() < base + data_.size()) {
        // The new text is a piece of this buffer, which is about to change.
        const std::string copy(text);
        // The copy lies outside data_, so this second call takes the ordinary path below.
        set_range(range, copy);
        return;
    }
    if (range.first != range.second) erase_range(range);
    // The size is checked once the old text is gone, so a full buffer can still swap a text for
    // one of the same length. If this throws, the field is left empty.
    throw_on_data_overflow(data_.size() + text.size());
    range = append(text);
}

void cookie::strip_domain_dot() {
    const std::string_view domain_text = domain();
    if (domain_text.empty() || domain_text.front() != '.') return;
    const std::uint16_t dot = domain_range_.first;
    data_.erase(data_.begin() + dot);
    // The text now begins where the dot stood, so only the end of the range moves. One dot is
    // removed; a second would stay.
    --domain_range_.second;
    // The domain is normally the last text; keep anything behind it in place.
    for (range_type* field : {&name_range_, &value_range_, &path_range_, &domain_key_range_}) {
        // An empty range may sit exactly at the dot's offset; it remains valid there and must not
        // move.
        if (field->first > dot) {
            --field->first;
            --field->second;
        }
    }
}

void cookie::update_domain_key() {
    if (domain_key_range_.first != domain_key_range_.second) erase_range(domain_key_range_);
    domain_key_range_ = end_range();
    const std::string_view domain_text = domain();
    if (domain_text.empty()) return;

    std::array<std::string_view, max_domain_labels> labels;
    const std::size_t count = detail::split(domain_text, '.', labels);
    // Offsets, since appending may move the buffer that the labels point into.
    std::array<std::pair<std::size_t, std::size_t>, max_domain_labels> pieces;
    std::size_t key_length = count - 1;
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i] = {static_cast<std::size_t>(labels[i].data() - data_.data()), labels[i].size()};
        key_length += labels[i].size();
    }
    throw_on_data_overflow(data_.size() + key_length);

    data_.reserve(data_.size() + key_length);
    // Runs from the last label to the first, with a dot before each one except the first written.
    for (std::size_t i = count; i-- > 0;) {
        if (i + 1 != count) data_.push_back('.');
        for (std::size_t k = 0; k < pieces[i].second; ++k) {
            data_.push_back(data_[pieces[i].first + k]);  // capacity reserved above
        }
    }
    // The start was fixed by end_range above, before the first character of the key was appended.
    domain_key_range_.second = static_cast<std::uint16_t>(data_.size());
}

void cookie::throw_on_data_overflow(std::size_t size) const {
    if (size > max_data_size) BOOST_THROW_EXCEPTION(std::overflow_error("cookie overflow"));
}

void cookie::throw_on_invalid_range(range_type range) const {
    // An offset equal to the size is allowed, because empty ranges sit at the end of the buffer.
    if (range.second < range.first || range.first > data_.size() || range.second > data_.size()) {
        BOOST_THROW_EXCEPTION(std::range_error("invalid range"));
    }
}

const std::locale& cookie::expires_locale() {
    static const std::locale locale = [] {
        using facet = boost::posix_time::time_input_facet;
        const std::locale& base = utf8_locale();
        if (std::has_facet<facet>(base)) return base;
        // The locale takes ownership of the facet and deletes it. "GMT" is literal text in the
        // format, so the time read is taken as UTC, like the default clock of a cookie.
        return std::locale(base, new facet("%a, %d %b %Y %H:%M:%S GMT"));
    }();
    return locale;
}

// On a match `attribute` is cut down to the text after '='; otherwise it is left as it was, so
// another name can be tried. "Max-Age=60" with length 7 becomes "60", while "Max-Age=" has no
// value and counts as no match.
bool cookie::match_attribute(std::string_view& attribute, const char* name, std::size_t length,
                             const std::locale& locale) {
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    if (attribute.size() < length || !iequals(attribute.substr(0, length), {name, length}, ctype)) {
        return false;
    }
    const std::size_t equals = attribute.find('=', length);
    if (equals == std::string_view::npos || equals + 1 == attribute.size()) return false;
    attribute.remove_prefix(equals + 1);
    return true;
}

bool cookie::parse(std::string_view text, std::string_view host, bool secure,
                   std::string_view path) {
    const std::locale& locale = expires_locale();
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);

    std::array<std::string_view, 16> parts;
    const std::size_t count = detail::split(text, ';', parts);
    const std::string_view first = count ? parts[0] : std::string_view();
    // Only the first '=' separates name from value, so "a=b=c" gives the name "a" and the value
    // "b=c".
    const std::size_t equals = first.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = trim(first.substr(0, equals), ctype);
    if (name.empty()) return false;
    const bool host_prefixed = starts_with(name, host_prefix);
    const bool prefixed = host_prefixed || starts_with(name, secure_prefix);
    std::string_view value = trim(first.substr(equals + 1), ctype);
    // One enclosing pair of quotes is dropped; the size check keeps a lone quote from being taken
    // for both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }

    cookie result;
    result.set_name(name).set_value(value);

    if (count == 1) {
        // A prefixed name promises attributes that a bare pair lacks.
        if (prefixed) return false;
        // With no attributes, the cookie belongs to this host alone, and the path and secure flag
        // come from the caller.
        result.set_domain(host).set_path(path).set_host_only(true).set_secure(secure);
        swap(*this, result);
        return true;
    }

    // Attributes are gathered first and applied after the loop, so their order in the text does
    // not matter; of a repeated attribute, the last usable one wins. The views point into `text`.
    std::optional<ptime> expires;
    std::optional<std::int64_t> max_age;
    std::optional<std::string_view> domain_attribute;
    std::optional<std::string_view> path_attribute;
    std::optional<unsigned> same_site;
    bool secure_attribute = false;
    bool http_only = false;

    for (std::size_t i = 1; i < count; ++i) {
        std::string_view attribute = trim_left(parts[i], ctype);
        if (attribute.empty()) continue;
        // The first letter, in either case, picks the few names worth comparing; unknown
        // attributes are ignored.
        switch (std::tolower(static_cast<unsigned char>(attribute.front()))) {
            case 'd':
                if (match_attribute(attribute, "domain", 6, locale)) domain_attribute = attribute;
                break;
            case 'e':
                if (match_attribute(attribute, "expires", 7, locale)) {
                    // An unreadable date is ignored, not refused: without another expiry the
                    // cookie stays a session cookie.
                    if (auto time = read_time(trim(attribute, ctype))) expires = time;
                }
                break;
            case 'h':
                if (iequals(trim(attribute, ctype), "httponly", ctype)) http_only = true;
                break;
            case 'm':
                if (match_attribute(attribute, "max-age", 7, locale)) {
                    if (auto number = read_number(trim(attribute, ctype))) max_age = number;
                }
                break;
            case 'p':
                if (match_attribute(attribute, "path", 4, locale)) path_attribute = attribute;
                break;
            case 's':
                if (iequals(trim(attribute, ctype), "secure", ctype)) {
                    secure_attribute = true;
                } else if (match_attribute(attribute, "samesite", 8, locale)) {
                    const std::string_view mode = trim(attribute, ctype);
                    // Any mode other than these two leaves same_site unset, and with it the flags
                    // a new cookie starts with.
                    if (iequals(mode, "strict", ctype)) {
                        same_site = 0;
                    } else if (iequals(mode, "lax", ctype)) {
                        same_site = 1;
                    }
                }
                break;
            default:
                break;
        }
    }

    if (expires) result.set_expiry(*expires).set_persistent(true);
    // Applied after Expires so that Max-Age wins when both are present. Zero or less sets the
    // earliest date, which makes the cookie expired at once.
    if (max_age) {
        result.set_expiry(*max_age <= 0 ? ptime(boost::posix_time::min_date_time)
                                        : add_seconds(result.now_getter_(), *max_age));
        result.set_persistent(true);
    }

    if (domain_attribute) {
        std::string_view domain_text = *domain_attribute;
        if (!domain_text.empty() && domain_text.front() == '.') domain_text.remove_prefix(1);
        if (!domain_text.empty() && !domain_matches_host(host, domain_text, ctype)) return false;
        if (!domain_text.empty() && is_public_suffix(domain_text, ctype)) {
            // A suffix's own host may still set a cookie, for itself alone.
            if (!iequals(domain_text, host, ctype)) return false;
            result.set_domain(host).set_host_only(true);
        } else {
            result.set_domain(domain_text);
        }
    } else {
        // Without a Domain attribute, the cookie is not shared with subdomains.
        result.set_domain(host).set_host_only(true);
    }

    result.set_path(path_attribute ? *path_attribute : path);

    if (secure_attribute) {
        // A Secure cookie is accepted only when the caller says the connection is secure.
        if (!secure) return false;
        result.set_secure(true);
    }
    // Prefixed names hold the server to what the prefix promises.
    if (prefixed && !secure_attribute) return false;
    // "__Host-" ties a cookie to one host and its whole path space: a Domain attribute is refused
    // even if it names the host itself, and Path must be given as exactly "/".
    if (host_prefixed && (domain_attribute || !path_attribute || *path_attribute != "/")) {
        return false;
    }

    if (http_only) result.set_http_only(true);
    if (same_site) result.set_same_site(*same_site);

    // Every check has passed by now, so this is the first change to *this; a setter that threw on
    // overflow would have left it untouched too.
    swap(*this, result);
    return true;
}

}  // namespace http
}  // namespace corvane
