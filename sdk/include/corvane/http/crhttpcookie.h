// HTTP cookies: the cookie value type, the Set-Cookie parser and the store
// that keeps the cookies of one session.
//
// A cookie keeps all of its texts in one byte buffer addressed by 16-bit
// ranges, so it is one allocation and copies cheaply. The store orders
// cookies by their domain key (the domain's labels reversed) and answers
// which cookies go with a request.
//
// Neither class has a lock: one thread at a time may change a cookie or a
// store; concurrent readers of an unchanging object are safe. Misuse and
// limits are reported with standard exceptions (std::invalid_argument,
// std::overflow_error, std::range_error, std::length_error); a Set-Cookie
// header that is refused is an ordinary false result of `parse`.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/iterator/iterator_facade.hpp>
#include <boost/range/iterator_range.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace http {

class cookie {
public:
    // Returns the current UTC time.
    using now_getter_type = boost::posix_time::ptime (*)();
    // Begin and end offsets into the buffer, begin first.
    using range_type = std::pair<std::uint16_t, std::uint16_t>;
    using flags_type = std::uint64_t;

    static constexpr std::size_t max_data_size = 65535;
    static constexpr std::size_t max_domain_labels = 8;

    // An empty session cookie with the whole-second UTC clock.
    cookie();
    // The same with another clock; a null clock throws std::invalid_argument.
    explicit cookie(now_getter_type now_getter);

    // Texts: views into the buffer, valid until the cookie is next changed.
    // Each throws std::range_error "invalid range" on a broken range.
    std::string_view name() const { return range_text(name_range_); }
    std::string_view value() const { return range_text(value_range_); }
    std::string_view domain() const { return range_text(domain_range_); }
    std::string_view path() const { return range_text(path_range_); }
    // The domain's labels in reverse order joined by "." (a.b.c -> c.b.a).
    std::string_view domain_key() const { return range_text(domain_key_range_); }

    boost::posix_time::ptime expiry() const { return expiry_; }
    bool persistent() const { return flag(persistent_bit); }
    bool host_only() const { return flag(host_only_bit); }
    bool secure() const { return flag(secure_bit); }
    bool http_only() const { return flag(http_only_bit); }
    // 0 strict, 1 lax.
    unsigned same_site() const { return static_cast<unsigned>((flags_ >> same_site_shift) & 3u); }
    flags_type flags() const { return flags_; }
    // True when persistent and the clock's time is at or after the expiry.
    bool expired() const;

    // Orders by the domain key's bytes (unsigned, shorter prefix first).
    bool operator<(const cookie& other) const;

    // Setters return the cookie so that calls chain. A text that would take
    // the buffer past 65535 bytes throws std::overflow_error "cookie overflow";
    // the field's old text is then gone and its range empty.
    cookie& set_name(std::string_view text);
    cookie& set_value(std::string_view text);
    cookie& set_path(std::string_view text);
    // Drops one leading "." and rebuilds the domain key. A domain of more
    // than 8 labels throws std::range_error "can't split range" after the
    // domain is stored; the key is then empty.
    cookie& set_domain(std::string_view text);
    // Leaves the persistent flag alone.
    cookie& set_expiry(boost::posix_time::ptime expiry);
    cookie& set_persistent(bool on) { return set_flag(persistent_bit, on); }
    cookie& set_host_only(bool on) { return set_flag(host_only_bit, on); }
    cookie& set_secure(bool on) { return set_flag(secure_bit, on); }
    cookie& set_http_only(bool on) { return set_flag(http_only_bit, on); }
    // Keeps the value's low two bits.
    cookie& set_same_site(unsigned value);
    cookie& set_flags(flags_type flags);

    // Turns one Set-Cookie header value into a cookie for a request to `host`
    // and `path`, made over a secure connection or not. On acceptance the
    // result (with the whole-second UTC clock) replaces this cookie and the
    // result is true; a refused header returns false and changes nothing.
    // Throws std::range_error for more than 16 parts or a domain of more than
    // 8 labels, std::overflow_error for texts past the buffer's limit; this
    // cookie is then unchanged.
    bool parse(std::string_view text, std::string_view host, bool secure, std::string_view path);

    // True when `attribute` starts with `name` (ASCII case ignored) and has a
    // non-empty text after the first "=" behind it; `attribute` is then
    // narrowed to that text.
    static bool match_attribute(std::string_view& attribute, const char* name, std::size_t length,
                                const std::locale& locale);
    // The UTF-8 locale with the "%a, %d %b %Y %H:%M:%S GMT" time input facet.
    static const std::locale& expires_locale();

    // Building blocks of the setters, open to code that assembles a cookie.
    std::size_t data_size() const { return data_.size(); }
    range_type end_range() const;
    // Appends at the buffer's end and returns the range of the new bytes.
    range_type append(std::string_view text);
    std::string_view range_text(range_type range) const;
    // Removes the bytes of `range`, shifts the fields behind it and sets
    // `range` to the empty range at the end.
    void erase_range(range_type& range);
    // Replaces the text of one of the five field ranges.
    void set_range(range_type& range, std::string_view text);
    void strip_domain_dot();
    void update_domain_key();
    void throw_on_data_overflow(std::size_t size) const;
    void throw_on_invalid_range(range_type range) const;

private:
    enum : unsigned {
        persistent_bit = 0,
        host_only_bit = 1,
        secure_bit = 2,
        http_only_bit = 3,
        same_site_shift = 4,
    };

    bool flag(unsigned bit) const { return (flags_ >> bit) & 1u; }
    cookie& set_flag(unsigned bit, bool on);

    now_getter_type now_getter_;
    std::vector<char> data_;
    range_type name_range_{0, 0};
    range_type value_range_{0, 0};
    range_type domain_range_{0, 0};
    range_type path_range_{0, 0};
    range_type domain_key_range_{0, 0};
    boost::posix_time::ptime expiry_;
    flags_type flags_ = 0;
};

void swap(cookie& a, cookie& b) noexcept;

// The cookies of one session, ordered by domain key; cookies with equal keys
// keep the order in which they arrived. Copies are deep (cookies and
// listeners); a moved-from store may only be assigned to or destroyed.
class cookie_store {
    struct walk;

public:
    // A host or path argument of `find`: borrows the caller's characters, or
    // owns a string moved in.
    class param {
    public:
        param(const char* text) : view_(text) {}
        param(std::string_view text) : view_(text) {}
        param(const std::string& text) : view_(text) {}
        param(std::string&& text) : owned_(std::move(text)) {}
        std::string_view text() const { return owned_ ? std::string_view(*owned_) : view_; }
        bool owns() const { return owned_.has_value(); }

    private:
        std::string_view view_;
        std::optional<std::string> owned_;
    };

    // A bidirectional iterator over stored cookies. It shares the state of
    // the walk it belongs to, so a range stays usable on its own; it is valid
    // until the store is next changed.
    class iterator : public boost::iterator_facade<iterator, const cookie,
                                                   boost::bidirectional_traversal_tag> {
    public:
        iterator() = default;

    private:
        friend class boost::iterator_core_access;
        friend class cookie_store;

        iterator(std::shared_ptr<const walk> walk, std::size_t index);

        const cookie& dereference() const;
        bool equal(const iterator& other) const { return index_ == other.index_; }
        void increment();
        void decrement();

        std::shared_ptr<const walk> walk_;
        std::size_t index_ = 0;
    };
    using iterator_range = boost::iterator_range<iterator>;
    using callback_type = std::function<void(const cookie&)>;
    using listener_id = std::uint64_t;

    cookie_store();
    cookie_store(const cookie_store& other);
    cookie_store(cookie_store&& other) noexcept;
    cookie_store& operator=(const cookie_store& other);
    cookie_store& operator=(cookie_store&& other) noexcept;
    ~cookie_store();
    void swap(cookie_store& other) noexcept;

    // A live cookie replaces its namesake (same domain key, name and path)
    // or is added; an expired one only deletes its namesake. Set listeners
    // hear of every live cookie before it is stored, remove listeners of
    // every expired cookie that deletes one. A throwing listener ends the
    // operation where it stands.
    void insert(const cookie& c);
    void insert(cookie&& c);

    // The cookies to send to `host` and `path` ("/" when empty): those of the
    // host's own domain first, then of each parent domain; host-only cookies
    // only for the very host, secure ones only when `secure`, and only
    // cookies whose path is a prefix of the request path (case ignored) and
    // that have not expired. The range is filtered lazily while it is walked.
    // Throws std::range_error for a host of more than 8 labels and
    // std::length_error for one of more than 255 characters.
    iterator_range find(param&& host, param&& path, bool secure) const;

    // Drops every cookie; listeners stay.
    void clear();
    iterator begin() const;
    iterator end() const;
    std::size_t size() const;

    // Listeners for cookies of `domain` (every domain when empty), and of its
    // subdomains too when asked. Ids start at 1, one above the largest in use.
    listener_id subscribe_set(callback_type callback, std::string domain, bool include_subdomains);
    listener_id subscribe_remove(callback_type callback, std::string domain,
                                 bool include_subdomains);
    void unsubscribe(listener_id id);
    void unsubscribe_all();

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

inline void swap(cookie_store& a, cookie_store& b) noexcept {
    a.swap(b);
}

}  // namespace http
}  // namespace corvane
