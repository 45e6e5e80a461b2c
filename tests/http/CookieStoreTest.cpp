/*
 * Hand-made cookies go straight into a cookie_store, which is then examined through find,
 * iteration and listeners. An insert stores the cookie in place of its namesake or, if the
 * arriving cookie is expired, just deletes that namesake; matching listeners are told. A find
 * starts at the host's own domain, goes up through its parents and filters by path, secure flag,
 * host-only flag and expiry. Expected results are often whole lists, because the order is checked
 * as well. The later tests cover copying, moving and swapping stores, and how long a range stays
 * usable.
 */
#include "corvane/http/crhttpcookie.h"

#include "CookieTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using boost::posix_time::seconds;
using corvane::http::cookie;
using corvane::http::cookie_store;
using corvane_test::expectThrowWithText;
using corvane_test::TestClock;
using Names = std::vector<std::string>;

cookie make(const std::string& name, const std::string& domain, const std::string& path = "/",
            const std::string& value = "v") {
    cookie c;
    c.set_name(name).set_value(value).set_domain(domain).set_path(path);
    return c;
}

template <class Range>
Names names(const Range& range) {
    Names result;
    for (const cookie& c : range) result.emplace_back(c.name());
    return result;
}

Names found(const cookie_store& store, std::string host, std::string path = "/",
            bool secure = false) {
    return names(store.find(std::move(host), std::move(path), secure));
}

// An empty host finds nothing, whereas more than 255 characters or more than 8 labels throws.
TEST(CookieStore, HostIsChecked) {
    cookie_store store;
    store.insert(make("x", "b.c"));
    EXPECT_TRUE(store.find("", "/", false).empty());

    expectThrowWithText<std::length_error>([&] { store.find(std::string(256, 'h'), "/", false); },
                                           "host name exceeds limit");
    expectThrowWithText<std::range_error>([&] { store.find("a.b.c.d.e.f.g.h.i", "/", false); },
                                          "can't split range");

    // 255 characters in 8 labels is still searched.
    std::string host = std::string(255 - 7 * 2, 'h');
    // The 241 letters and seven pieces of two characters give 255. The last pieces make b.c a
    // parent of the host, so x is found.
    for (const char* label : {".g", ".f", ".e", ".d", ".a", ".b", ".c"}) host += label;
    ASSERT_EQ(host.size(), 255u);
    EXPECT_EQ(found(store, host), Names{"x"});
}

// A find runs from the most specific domain outward, while iterating the store follows the
// reversed keys: c, c.ab, c.b, c.b.a, c.b.x, d. That puts ab.c ahead of b.c, and it is no parent
// of a.b.c although its text looks similar.
TEST(CookieStore, ParentDomainsFollowTheHost) {
    cookie_store store;
    for (const char* domain : {"c", "x.b.c", "b.c", "a.b.c", "d", "ab.c"}) {
        store.insert(make(std::string("at ") + domain, domain));
    }
    EXPECT_EQ(found(store, "a.b.c"), (Names{"at a.b.c", "at b.c", "at c"}));
    EXPECT_EQ(found(store, "b.c"), (Names{"at b.c", "at c"}));
    EXPECT_EQ(found(store, "z.a.b.c"), (Names{"at a.b.c", "at b.c", "at c"}));
    EXPECT_EQ(found(store, "A.B.C"), Names{}) << "labels keep their case";
    EXPECT_EQ(names(store), (Names{"at c", "at ab.c", "at b.c", "at a.b.c", "at x.b.c", "at d"}))
        << "whole store in key order";
    EXPECT_EQ(store.size(), 6u);
}

TEST(CookieStore, FilterRules) {
    struct Case {
        // Looked up by exact label text, which is why A.B.C is not found for the host a.b.c.
        const char* domain;
        const char* path;
        // Restricts the cookie to a host equal to its domain, so a.b.c gets no such cookie of b.c.
        bool host_only;
        bool secure;
        const char* host;
        // Must begin with the cookie's path, compared without regard to case: /foo fits /FOO/x but
        // not /fo. An empty request path still finds a cookie with path /.
        const char* request_path;
        bool secure_request;
        bool found;
    };
    const Case cases[] = {
        {"b.c", "/", true, false, "b.c", "/", false, true},
        {"b.c", "/", true, false, "a.b.c", "/", false, false},
        {"b.c", "/", false, false, "a.b.c", "/", false, true},
        {"b.c", "/", false, true, "b.c", "/", false, false},
        {"b.c", "/", false, true, "b.c", "/", true, true},
        {"b.c", "/foo", false, false, "b.c", "/foo", false, true},
        {"b.c", "/foo", false, false, "b.c", "/foobar", false, true},
        {"b.c", "/foo", false, false, "b.c", "/FOO/x", false, true},
        {"b.c", "/foo", false, false, "b.c", "/fo", false, false},
        {"b.c", "/foo", false, false, "b.c", "", false, false},
        {"b.c", "", false, false, "b.c", "/anything", false, true},
        {"b.c", "/", false, false, "b.c", "", false, true},
        {"A.B.C", "/", false, false, "a.b.c", "/", false, false},
    };
    for (const Case& k : cases) {
        cookie_store store;
        cookie c = make("n", k.domain, k.path);
        c.set_host_only(k.host_only).set_secure(k.secure);
        store.insert(c);
        EXPECT_EQ(found(store, k.host, k.request_path, k.secure_request).size(), k.found ? 1u : 0u)
            << k.domain << k.path << (k.host_only ? " host-only" : "")
            << (k.secure ? " secure" : "") << " for " << k.host << k.request_path
            << (k.secure_request ? " secure" : "");
    }
}

// The cookie carries the test clock's function, so find judges it by that clock. At exactly start
// + 60 s it counts as expired and is filtered out.
TEST(CookieStore, ExpiredCookiesAreNotSent) {
    TestClock clock;
    cookie_store store;
    cookie c(&TestClock::now);
    c.set_name("p").set_domain("a.b.c").set_persistent(true).set_expiry(TestClock::start +
                                                                        seconds(60));
    store.insert(c);
    EXPECT_EQ(found(store, "a.b.c"), Names{"p"});
    clock.advance(seconds(60));
    EXPECT_EQ(found(store, "a.b.c"), Names{});
    EXPECT_EQ(store.size(), 1u) << "time passing removes nothing";
}

// Within a domain, the name with its case and the path tell cookies apart. The cookie a at /x and
// the cookie A at / are kept beside a at /, and value 2 replaces only value 1.
TEST(CookieStore, NamesakesAreReplacedAndDeleted) {
    TestClock clock;
    cookie_store store;
    std::vector<std::string> set_calls, remove_calls;
    // The empty domain makes both listeners hear of every cookie.
    store.subscribe_set([&](const cookie& c) { set_calls.emplace_back(c.value()); }, "", false);
    store.subscribe_remove([&](const cookie& c) { remove_calls.emplace_back(c.value()); }, "",
                           false);

    store.insert(make("a", "b.c", "/", "1"));
    store.insert(make("z", "b.c", "/", "9"));
    store.insert(make("a", "b.c", "/", "2"));
    store.insert(make("a", "b.c", "/x", "3"));
    store.insert(make("A", "b.c", "/", "4"));
    EXPECT_EQ(set_calls, (Names{"1", "9", "2", "3", "4"}));
    Names values;
    for (const cookie& c : store) values.emplace_back(c.value());
    EXPECT_EQ(values, (Names{"9", "2", "3", "4"})) << "a replacement goes to the end of its group";

    cookie gone(&TestClock::now);
    // An expired arrival with a namesake is a deletion: value 2 goes, nothing takes its place, and
    // only the remove listener runs.
    gone.set_name("a").set_value("expired").set_domain("b.c").set_path("/");
    gone.set_persistent(true).set_expiry(TestClock::start);
    store.insert(gone);
    EXPECT_EQ(remove_calls, Names{"expired"}) << "listeners hear of the arriving cookie";
    EXPECT_EQ(set_calls.size(), 5u);
    EXPECT_EQ(store.size(), 3u);

    store.insert(gone);  // no namesake any more
    // With nothing to delete, no listener is told and the expired cookie is not stored.
    EXPECT_EQ(remove_calls.size(), 1u);
    EXPECT_EQ(store.size(), 3u);
}

TEST(CookieStore, ThrowingSetListenerLeavesTheStore) {
    cookie_store store;
    store.insert(make("a", "b.c", "/", "1"));
    // Subscribed after the first insert, which would otherwise throw too. The second insert must
    // not have replaced value 1 by the time the exception gets out.
    store.subscribe_set([](const cookie&) { throw std::runtime_error("no"); }, "", false);
    EXPECT_THROW(store.insert(make("a", "b.c", "/", "2")), std::runtime_error);
    Names values;
    for (const cookie& c : store) values.emplace_back(c.value());
    EXPECT_EQ(values, Names{"1"});
}

TEST(CookieStore, ListenerDomains) {
    struct Case {
        const char* listener;
        bool subdomains;
        const char* cookie_domain;
        bool called;
    };
    // Unlike in find, case is ignored here. Subdomains are matched at a label boundary, so b.c
    // hears of a.b.c but not of xb.c.
    const Case cases[] = {
        {"b.c", true, "b.c", true},   {"b.c", true, "a.b.c", true}, {"b.c", true, "xb.c", false},
        {"b.c", false, "b.c", true},  {"b.c", false, "B.C", true},  {"b.c", false, "a.b.c", false},
        {"b.c", true, "c", false},    {"", false, "x.y", true},     {"", false, "", true},
        {"B.c", true, "a.b.C", true},
    };
    for (const Case& k : cases) {
        cookie_store store;
        int calls = 0;
        store.subscribe_set([&](const cookie&) { ++calls; }, k.listener, k.subdomains);
        store.insert(make("n", k.cookie_domain));
        EXPECT_EQ(calls, k.called ? 1 : 0)
            << k.listener << (k.subdomains ? " and below" : "") << " for " << k.cookie_domain;
    }
}

// A new id is one above the largest in use, counted over both kinds of listener. Dropping 2 makes
// 2 come up again; dropping 1 while 2 is in use makes 3 the next.
TEST(CookieStore, ListenerIds) {
    cookie_store store;
    auto nothing = [](const cookie&) {};
    EXPECT_EQ(store.subscribe_set(nothing, "", false), 1u);
    EXPECT_EQ(store.subscribe_remove(nothing, "", false), 2u);
    store.unsubscribe(2);
    EXPECT_EQ(store.subscribe_set(nothing, "", false), 2u) << "the largest id comes back";
    store.unsubscribe(1);
    store.unsubscribe(7);  // unknown: nothing happens
    EXPECT_EQ(store.subscribe_remove(nothing, "", false), 3u);

    // Set listeners stay in front of remove listeners whatever the order of
    // subscription: removing one set listener must not turn a remove listener
    // into a set listener.
    int set_calls = 0;
    int remove_calls = 0;
    cookie_store ordered;
    const auto first = ordered.subscribe_set(nothing, "", false);
    ordered.subscribe_remove([&](const cookie&) { ++remove_calls; }, "", false);
    ordered.subscribe_set([&](const cookie&) { ++set_calls; }, "", false);
    // Two set listeners shrink to one here. If the border between the kinds did not move along,
    // the insert below would call the remove listener.
    ordered.unsubscribe(first);
    ordered.insert(make("n", "b.c"));
    EXPECT_EQ(set_calls, 1);
    EXPECT_EQ(remove_calls, 0);

    ordered.unsubscribe_all();
    ordered.insert(make("n", "b.c"));
    EXPECT_EQ(set_calls, 1);
    // With no listener left, numbering starts at 1 again.
    EXPECT_EQ(ordered.subscribe_set(nothing, "", false), 1u);
}

TEST(CookieStore, ClearAndIndependentCopies) {
    cookie_store store;
    int calls = 0;
    store.subscribe_set([&](const cookie&) { ++calls; }, "", false);
    store.insert(make("a", "b.c"));

    // The copied listener still refers to the same counter, so inserts into either store add to
    // calls.
    cookie_store copy(store);
    copy.insert(make("b", "b.c"));
    EXPECT_EQ(calls, 2) << "the copy keeps the listener";
    EXPECT_EQ(found(store, "b.c"), Names{"a"});
    EXPECT_EQ(found(copy, "b.c"), (Names{"a", "b"}));

    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(found(copy, "b.c"), (Names{"a", "b"}));
    store.insert(make("c", "b.c"));
    EXPECT_EQ(calls, 3) << "clear keeps listeners";

    cookie_store assigned;
    assigned = copy;
    copy.clear();
    EXPECT_EQ(found(assigned, "b.c"), (Names{"a", "b"}));
    // Assigning through this reference is self-assignment, which must not lose the two cookies.
    const cookie_store& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.size(), 2u);

    cookie_store moved(std::move(assigned));
    EXPECT_EQ(moved.size(), 2u);
    // Afterwards moved holds c, taken from store, and store holds a and b.
    swap(moved, store);
    EXPECT_EQ(names(moved), Names{"c"});
    EXPECT_EQ(names(store), (Names{"a", "b"}));
}

// Temporary strings passed to find are destroyed at the end of that statement, so the range needs
// copies of its own to keep filtering later.
TEST(CookieStore, RangesOwnWhatTheyNeed) {
    cookie_store store;
    store.insert(make("root", "b.c", "/"));
    store.insert(make("deep", "b.c", "/deep"));
    store.insert(make("parent", "c", "/"));
    store.insert(make("host", "a.b.c", "/"));

    // Host and path strings handed over live as long as the range.
    auto range = store.find(std::string("a.b.c"), std::string("/deep/er"), false);
    // Cookies of one domain come in order of insertion, so root precedes deep despite its shorter
    // path.
    EXPECT_EQ(names(range), (Names{"host", "root", "deep", "parent"}));

    // The filter also holds walking backwards.
    auto short_path = store.find(std::string("a.b.c"), std::string("/x"), false);
    Names backwards;
    // Walking starts at end(), so the iterator steps back before it is read. It has to step over
    // deep, which lies between parent and root but does not fit /x.
    for (auto it = short_path.end(); it != short_path.begin();)
        backwards.emplace_back((--it)->name());
    EXPECT_EQ(backwards, (Names{"parent", "root", "host"}));

    const std::string host = "a.b.c";
    EXPECT_EQ(names(store.find(host, "/", false)), (Names{"host", "root", "parent"}));
}

}  // namespace
