/*
 * Keeps cookies in a multiset sorted by domain key and tells listeners about those that pass
 * through insert. A lookup turns the host into the keys of its domain suffixes, gathers the
 * cookies under each and hands them to a walk shared by both ends of the range; expiry, host,
 * security and path are tested only as an iterator moves. An insert replaces the cookie of the
 * same domain key, name and path, and an expired cookie serves as a removal. One vector holds both
 * kinds of listeners, split by a count that must change along with it.
 */
#include "corvane/http/crhttpcookie.h"

#include "corvane/text_convert.h"
#include "crhttpcookie_split.h"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <stdexcept>

namespace corvane {
namespace http {

namespace {

// Sizes the key buffer in find as well: a key has the host's labels and dots, so it is never
// longer than the host.
constexpr std::size_t max_host_length = 255;

// Orders cookies, and looks them up, by the bytes of their domain key.
struct key_less {
    using is_transparent = void;
    // The cookie's own operator< must agree with the byte order of domain_key(), or the lookups by
    // key below miss stored cookies.
    bool operator()(const cookie& a, const cookie& b) const { return a < b; }
    bool operator()(const cookie& a, std::string_view key) const { return a.domain_key() < key; }
    bool operator()(std::string_view key, const cookie& b) const { return key < b.domain_key(); }
};

}  // namespace

// What an iterator walks: the candidate cookies in result order and the test
// each must pass. The host and path keep the caller's characters, or their
// own copy when the caller handed strings over.
struct cookie_store::walk {
    walk(param&& host_text, param&& path_text, bool secure_request, bool everything)
        : host(std::move(host_text)),
          path(std::move(path_text)),
          secure(secure_request),
          all(everything),
          ctype(&std::use_facet<std::ctype<char>>(utf8_locale())) {}

    bool accepts(const cookie& c) const {
        // An unfiltered walk passes expired cookies too.
        if (all) return true;
        if (c.expired()) return false;
        // The lookup for "a.example.com" also gathers the cookies of "example.com"; those bound to
        // that host alone drop out here.
        if (c.host_only() && c.domain() != host.text()) return false;
        if (c.secure() && !secure) return false;
        // The cookie's path must be a leading part of the request path, letter case ignored:
        // "/Docs" accepts "/docs/a".
        const std::string_view prefix = c.path();
        const std::string_view request = path.text();
        if (prefix.size() > request.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (ctype->toupper(prefix[i]) != ctype->toupper(request[i])) return false;
        }
        return true;
    }

    param host;
    param path;
    bool secure;
    bool all;
    const std::ctype<char>* ctype;
    // Points into the multiset's nodes: inserting other cookies leaves these valid, but replacing
    // or clearing a cookie, or destroying its store, ends them.
    std::vector<const cookie*> cookies;
};

class cookie_store::impl {
public:
    struct listener {
        callback_type callback;
        std::string domain;
        bool include_subdomains;
        listener_id id;

        // Compares from the end, ignoring ASCII case; a subdomain needs a "."
        // in front of the matched part.
        bool matches(std::string_view cookie_domain) const {
            if (domain.empty()) return true;
            std::size_t i = cookie_domain.size();
            for (std::size_t j = domain.size(); j > 0; --j, --i) {
                if (i == 0) return false;
                if (std::tolower(static_cast<unsigned char>(cookie_domain[i - 1])) !=
                    std::tolower(static_cast<unsigned char>(domain[j - 1]))) {
                    return false;
                }
            }
            // With the domain "example.com", "a.example.com" leaves i at 2 and a "." before the
            // match, while "badexample.com" leaves i at 3 and a "d", which is refused.
            return i == 0 || (include_subdomains && cookie_domain[i - 1] == '.');
        }
    };

    template <class Cookie>
    void insert(Cookie&& c) {
        // Asked once, so that a cookie running out midway can't be treated as live in one step and
        // expired in the next.
        const bool expired = c.expired();
        const std::size_t set_count = static_cast<std::size_t>(set_listener_count);
        // Set listeners hear of the cookie before it is stored; if one throws, the store is
        // unchanged.
        if (!expired) notify(0, set_count, c);
        auto [first, last] = cookies.equal_range(c.domain_key());
        const auto namesake = std::find_if(first, last, [&](const cookie& stored) {
            return stored.name() == c.name() && stored.path() == c.path();
        });
        // Remove listeners are told only when an expired cookie meets a stored namesake, and they
        // get the expired one. Replacement by a live cookie doesn't reach them.
        if (namesake != last) {
            if (expired) notify(set_count, listeners.size(), c);
            cookies.erase(namesake);
        }
        // Comes last because forwarding may move from c, which the steps above still read.
        if (!expired) cookies.insert(std::forward<Cookie>(c));
    }

    void notify(std::size_t begin, std::size_t end, const cookie& c) const {
        const std::string_view domain = c.domain();
        for (std::size_t i = begin; i < end; ++i) {
            const listener& l = listeners[i];
            if (l.callback && l.matches(domain)) l.callback(c);
        }
    }

    iterator_range find(param&& host, param&& path, bool secure) const {
        if (host.text().empty()) return {};
        if (path.text().empty()) path = param(std::string("/"));
        auto state = std::make_shared<walk>(std::move(host), std::move(path), secure, false);

        // Read from the state, not the parameters, which have been moved from.
        const std::string_view host_text = state->host.text();
        std::array<std::string_view, cookie::max_domain_labels> labels;
        const std::size_t count = detail::split(host_text, '.', labels);
        if (host_text.size() > max_host_length) {
            BOOST_THROW_EXCEPTION(std::length_error("host name exceeds limit"));
        }

        // The key of the host's last k labels, from the whole host up to its
        // last label alone.
        std::array<char, max_host_length + 1> key;
        // For "a.example.com" the keys are "com.example.a", "com.example" and "com", so cookies of
        // the closest domain come first.
        for (std::size_t k = count; k >= 1; --k) {
            std::size_t length = 0;
            for (std::size_t i = count; i-- > count - k;) {
                if (i + 1 != count) key[length++] = '.';
                std::memcpy(key.data() + length, labels[i].data(), labels[i].size());
                length += labels[i].size();
            }
            auto [first, last] = cookies.equal_range(std::string_view(key.data(), length));
            for (; first != last; ++first) state->cookies.push_back(&*first);
        }
        const std::size_t size = state->cookies.size();
        // The first iterator moves itself to the first accepted cookie; when none is accepted it
        // stops at size, just like the end.
        return {iterator(state, 0), iterator(state, size)};
    }

    std::shared_ptr<walk> everything() const {
        auto state = std::make_shared<walk>(param(""), param(""), false, true);
        state->cookies.reserve(cookies.size());
        for (const cookie& c : cookies) state->cookies.push_back(&c);
        return state;
    }

    // One above the largest id in use, starting at 1: with 1 and 3 left the next is 4. An id can
    // come back once its listener and all with larger ids are gone.
    listener_id next_id() const {
        listener_id largest = 0;
        for (const listener& l : listeners) largest = std::max(largest, l.id);
        return largest + 1;
    }

    std::multiset<cookie, key_less> cookies;
    std::vector<listener> listeners;  // set listeners first, then remove listeners
    // Index of the first remove listener; insert uses it to choose which part of the vector to
    // notify.
    int set_listener_count = 0;
};

cookie_store::iterator::iterator(std::shared_ptr<const walk> walk, std::size_t index)
    : walk_(std::move(walk)), index_(index) {
    while (index_ < walk_->cookies.size() && !walk_->accepts(*walk_->cookies[index_])) ++index_;
}

const cookie& cookie_store::iterator::dereference() const {
    return *walk_->cookies[index_];
}

void cookie_store::iterator::increment() {
    ++index_;
    while (index_ < walk_->cookies.size() && !walk_->accepts(*walk_->cookies[index_])) ++index_;
}

// Has no lower bound, so an accepted cookie must lie before the current position; never step back
// from the first.
void cookie_store::iterator::decrement() {
    do {
        --index_;
    } while (!walk_->accepts(*walk_->cookies[index_]));
}

cookie_store::cookie_store() : impl_(std::make_unique<impl>()) {}

// Copies the listeners with their ids as well, so an id from the source also unsubscribes in the
// copy.
cookie_store::cookie_store(const cookie_store& other)
    : impl_(std::make_unique<impl>(*other.impl_)) {}

cookie_store::cookie_store(cookie_store&& other) noexcept = default;

cookie_store& cookie_store::operator=(const cookie_store& other) {
    // The copy is complete before the old contents go, so a failure while copying leaves this
    // store as it was.
    if (this != &other) impl_ = std::make_unique<impl>(*other.impl_);
    return *this;
}

cookie_store& cookie_store::operator=(cookie_store&& other) noexcept = default;

// Defaulted here, where impl is a complete type, as deleting it requires.
cookie_store::~cookie_store() = default;

// Cookies and listeners change places together, and iterators keep following the cookies they were
// made for.
void cookie_store::swap(cookie_store& other) noexcept {
    impl_.swap(other.impl_);
}

void cookie_store::insert(const cookie& c) {
    impl_->insert(c);
}

void cookie_store::insert(cookie&& c) {
    impl_->insert(std::move(c));
}

cookie_store::iterator_range cookie_store::find(param&& host, param&& path, bool secure) const {
    return impl_->find(std::move(host), std::move(path), secure);
}

// Tells no remove listener, and leaves the subscriptions in place.
void cookie_store::clear() {
    impl_->cookies.clear();
}

// Builds a fresh list of all cookies on each call, as end does, so cookies inserted later don't
// show up in it.
cookie_store::iterator cookie_store::begin() const {
    return iterator(impl_->everything(), 0);
}

cookie_store::iterator cookie_store::end() const {
    return iterator(impl_->everything(), impl_->cookies.size());
}

// Counts cookies that expired after they were stored, since nothing purges them by time.
std::size_t cookie_store::size() const {
    return impl_->cookies.size();
}

cookie_store::listener_id cookie_store::subscribe_set(callback_type callback, std::string domain,
                                                      bool include_subdomains) {
    const listener_id id = impl_->next_id();
    // Goes in at the boundary: with two set listeners and one remove listener it takes index 2 and
    // the remove listener moves to 3.
    impl_->listeners.insert(impl_->listeners.begin() + impl_->set_listener_count,
                            {std::move(callback), std::move(domain), include_subdomains, id});
    ++impl_->set_listener_count;
    return id;
}

cookie_store::listener_id cookie_store::subscribe_remove(callback_type callback, std::string domain,
                                                         bool include_subdomains) {
    const listener_id id = impl_->next_id();
    impl_->listeners.push_back({std::move(callback), std::move(domain), include_subdomains, id});
    return id;
}

void cookie_store::unsubscribe(listener_id id) {
    auto& listeners = impl_->listeners;
    const auto found = std::find_if(listeners.begin(), listeners.end(),
                                    [id](const impl::listener& l) { return l.id == id; });
    if (found == listeners.end()) return;
    // Must come before the erase, which invalidates found.
    if (found - listeners.begin() < impl_->set_listener_count) --impl_->set_listener_count;
    listeners.erase(found);
}

void cookie_store::unsubscribe_all() {
    impl_->listeners.clear();
    // A count left over from the old list would make the next insert notify past the end of the
    // vector.
    impl_->set_listener_count = 0;
}

}  // namespace http
}  // namespace corvane
