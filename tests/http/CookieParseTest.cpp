/*
 * Table-driven tests hand Set-Cookie text, a request host, a secure flag and a default path to
 * cookie::parse and read the result back through the getters. A header ends in one of three ways:
 * parse returns true and fills the cookie, returns false, or throws when a size limit is passed.
 * For the two failing ways the target is filled beforehand and must keep its contents. Expiry is
 * compared with the wall clock read around the call, since these cookies are given no test clock.
 */
#include "corvane/http/crhttpcookie.h"

#include "CookieTestSupport.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>
#include <string>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using corvane::http::cookie;
using corvane_test::expectCoversBuffer;
using corvane_test::expectThrowWithText;

// Request: host a.b.c and path /p unless a case names others.
struct Accepted {
    const char* header;
    bool secure;
    const char* name;
    const char* value;
    const char* domain;
    // The domain's labels in reverse order, so b.c is expected as c.b.
    const char* key;
    const char* path;
    // True without a usable Domain attribute, and also when Domain names a host that is itself a
    // public suffix, as with com.
    bool host_only;
    bool secure_flag;
    // Rows that stop after secure_flag take this host. It must stay the last field, because rows
    // are filled by position.
    const char* host = "a.b.c";
};

TEST(CookieParse, AcceptedHeaders) {
    // A pair of quotes is stripped but a single one is kept, and the value starts after the first
    // "=", so sid=a=b gives a=b. Prefix rules go by exact case: __host-sid passes without any
    // attribute. Of two Path attributes the later one counts.
    const Accepted cases[] = {
        {"sid=abc", false, "sid", "abc", "a.b.c", "c.b.a", "/p", true, false},
        // Without attributes the cookie is as secure as the request was.
        {"sid=abc", true, "sid", "abc", "a.b.c", "c.b.a", "/p", true, true},
        {"sid=\"abc\"", false, "sid", "abc", "a.b.c", "c.b.a", "/p", true, false},
        {"sid=\"", false, "sid", "\"", "a.b.c", "c.b.a", "/p", true, false},
        {"sid=", false, "sid", "", "a.b.c", "c.b.a", "/p", true, false},
        {"sid=a=b", false, "sid", "a=b", "a.b.c", "c.b.a", "/p", true, false},
        {" sid = abc ; Path=/x", false, "sid", "abc", "a.b.c", "c.b.a", "/x", true, false},
        // A final ";" adds no attribute; a final "; " adds an empty one.
        {"sid=1;", true, "sid", "1", "a.b.c", "c.b.a", "/p", true, true},
        {"sid=1; ", true, "sid", "1", "a.b.c", "c.b.a", "/p", true, false},
        {"__host-sid=1", false, "__host-sid", "1", "a.b.c", "c.b.a", "/p", true, false},
        {"__Host-sid=1; Secure; Path=/", true, "__Host-sid", "1", "a.b.c", "c.b.a", "/", true,
         true},
        {"__Secure-sid=1; Secure; Domain=b.c", true, "__Secure-sid", "1", "b.c", "c.b", "/p", false,
         true},
        {"a=1; Domain=.b.c", false, "a", "1", "b.c", "c.b", "/p", false, false},
        {"a=1; Domain=.b.c", false, "a", "1", "b.c", "c.b", "/p", false, false, "x.a.b.c"},
        {"a=1; Domain=b.c", false, "a", "1", "b.c", "c.b", "/p", false, false, "B.C"},
        {"a=1; Domain=A.B.C", false, "a", "1", "A.B.C", "C.B.A", "/p", false, false},
        {"a=1; Domain=.", false, "a", "1", "", "", "/p", false, false},
        // A registrable domain under a public suffix of two labels.
        {"a=1; Domain=example.co.uk", false, "a", "1", "example.co.uk", "uk.co.example", "/p",
         false, false, "www.example.co.uk"},
        // A public suffix's own host keeps its cookie for itself alone.
        {"a=1; Domain=com", false, "a", "1", "com", "com", "/p", true, false, "com"},
        {"a=1; Domain=.CO.UK", false, "a", "1", "co.uk", "uk.co", "/p", true, false, "co.uk"},
        {"a=1; domainfoo=b.c", false, "a", "1", "b.c", "c.b", "/p", false, false},
        {"a=1; Domain", false, "a", "1", "a.b.c", "c.b.a", "/p", true, false},
        {"a=1; Domain=", false, "a", "1", "a.b.c", "c.b.a", "/p", true, false},
        {"a=1; Path=/x; Path=/y", false, "a", "1", "a.b.c", "c.b.a", "/y", true, false},
        {"a=1; Path= /x", false, "a", "1", "a.b.c", "c.b.a", " /x", true, false},
        {"a=1; Path", false, "a", "1", "a.b.c", "c.b.a", "/p", true, false},
        {"a=1; Secure", true, "a", "1", "a.b.c", "c.b.a", "/p", true, true},
        {"a=1;  SECURE ", true, "a", "1", "a.b.c", "c.b.a", "/p", true, true},
        {"a=1; Securex", true, "a", "1", "a.b.c", "c.b.a", "/p", true, false},
        {"a=1; unknown=x; 9=z", false, "a", "1", "a.b.c", "c.b.a", "/p", true, false},
    };
    for (const Accepted& k : cases) {
        cookie c;
        // After a refusal the getters would describe an empty cookie, so the test stops here. "/p"
        // is the default path and is expected wherever the header has no usable Path.
        ASSERT_TRUE(c.parse(k.header, k.host, k.secure, "/p")) << k.header << " from " << k.host;
        EXPECT_EQ(c.name(), k.name) << k.header;
        EXPECT_EQ(c.value(), k.value) << k.header;
        EXPECT_EQ(c.domain(), k.domain) << k.header;
        EXPECT_EQ(c.domain_key(), k.key) << k.header;
        EXPECT_EQ(c.path(), k.path) << k.header;
        EXPECT_EQ(c.host_only(), k.host_only) << k.header;
        EXPECT_EQ(c.secure(), k.secure_flag) << k.header;
        EXPECT_FALSE(c.persistent()) << k.header;
        expectCoversBuffer(c);
    }
}

TEST(CookieParse, RefusedHeadersLeaveTheTargetAlone) {
    struct Case {
        const char* header;
        const char* host;
        bool secure;
    };
    // Domain matching goes by whole labels: b.c is the end of the text ab.c but not a parent of
    // it. A __Host- name needs a secure request, Secure, the path / and no Domain, so even
    // Domain=a.b.c from a.b.c is refused. With Secure alone the default path /p breaks the path
    // condition.
    const Case cases[] = {
        {"abc", "a.b.c", false},
        {"=abc", "a.b.c", false},
        {"  =abc; Path=/", "a.b.c", false},
        {"", "a.b.c", false},
        {"; a=1", "a.b.c", false},
        // Domain must be the host or one of its parents.
        {"a=1; Domain=.b.c", "x.y", false},
        {"a=1; Domain=b.c", "ab.c", false},
        {"a=1; Domain=example.com", "evil-example.com", false},
        {"a=1; Domain=z.a.b.c", "a.b.c", false},
        {"a=1; Domain=..b.c", "a.b.c", false},
        // Nor may it be a public suffix, which would reach every site under
        // it: listed, private to a host, or an unlisted top-level name.
        {"a=1; Domain=com", "shop.example.com", false},
        {"a=1; Domain=.com", "example.com", false},
        {"a=1; Domain=co.uk", "www.example.co.uk", false},
        {"a=1; Domain=Co.UK", "www.example.CO.uk", false},
        {"a=1; Domain=github.io", "user.github.io", false},
        {"a=1; Domain=test", "www.photos.test", false},
        {"a=1; Secure", "a.b.c", false},
        // Prefixed names must keep their promise.
        {"__Host-sid=1", "a.b.c", true},
        {"__Host-sid=1; ", "a.b.c", true},
        {"__Host-sid=1; Secure; Path=/", "a.b.c", false},
        {"__Host-sid=1; Path=/", "a.b.c", true},
        {"__Host-sid=1; Secure", "a.b.c", true},
        {"__Host-sid=1; Secure; Path=/x", "a.b.c", true},
        {"__Host-sid=1; Secure; Path=/; Domain=a.b.c", "a.b.c", true},
        {"__Secure-sid=1", "a.b.c", true},
        {"__Secure-sid=1; Path=/", "a.b.c", true},
        {"__Secure-sid=1; Secure", "a.b.c", false},
    };
    for (const Case& k : cases) {
        cookie target;
        // Neither text occurs in a header or host of the table, so a parse that wrote a field
        // before refusing would show up below.
        target.set_name("kept").set_domain("k.l");
        EXPECT_FALSE(target.parse(k.header, k.host, k.secure, "/p"))
            << k.header << " from " << k.host;
        EXPECT_EQ(target.name(), "kept") << k.header;
        EXPECT_EQ(target.domain(), "k.l") << k.header;
    }
}

TEST(CookieParse, ExpiryAndFlags) {
    const ptime before = boost::posix_time::second_clock::universal_time();
    const ptime in_2015(boost::gregorian::date(2015, 10, 21),
                        boost::posix_time::time_duration(7, 28, 0));
    // The start of Boost's date range serves both as the untouched expiry of a session cookie and
    // as the result of a Max-Age of zero or less. The persistent flag tells the two apart.
    const ptime earliest(boost::gregorian::date(1400, 1, 1));
    // This is an ordinary time at the end of the range, not a special value, so its row takes the
    // exact comparison. The shorter run of nines is clamped to it; the longer one is ignored and
    // leaves a session cookie.
    const ptime latest(boost::posix_time::max_date_time);
    struct Case {
        const char* header;
        bool persistent;
        // Expected expiry: `fixed` when set, else the time of parsing plus `after` seconds.
        ptime fixed;
        long after;
        bool http_only;
        // Lax reads back as 1. A later Strict brings it back to 0, while a later None changes
        // nothing.
        unsigned same_site;
    };
    // A default ptime is not_a_date_time, which is_special reports, so rows holding it are checked
    // against a time window instead.
    const ptime none;
    // Max-Age outranks Expires, 10abc counts as 10, and an unreadable second Max-Age leaves the
    // first in force.
    const Case cases[] = {
        {"a=1; Max-Age=0", true, earliest, 0, false, 0},
        {"a=1; Max-Age=-5", true, earliest, 0, false, 0},
        {"a=1; Max-Age=60", true, none, 60, false, 0},
        {"a=1; Max-Age= 10abc ", true, none, 10, false, 0},
        {"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true, in_2015, 0, false, 0},
        {"a=1;expires= Wed, 21 Oct 2015 07:28:00 GMT ", true, in_2015, 0, false, 0},
        {"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60", true, none, 60, false, 0},
        {"a=1; Max-Age=60; Max-Age=x", true, none, 60, false, 0},
        {"a=1; Max-Age=99999999999999999", true, latest, 0, false, 0},
        {"a=1; Max-Age=99999999999999999999999", false, earliest, 0, false, 0},
        {"a=1; Max-Age=abc", false, earliest, 0, false, 0},
        {"a=1; Expires=tomorrow", false, earliest, 0, false, 0},
        {"a=1; HttpOnly", false, earliest, 0, true, 0},
        {"a=1; httponly ", false, earliest, 0, true, 0},
        {"a=1; httponlyx", false, earliest, 0, false, 0},
        {"a=1; SameSite=Lax", false, earliest, 0, false, 1},
        {"a=1; samesite= LAX ", false, earliest, 0, false, 1},
        {"a=1; SameSite=Lax; SameSite=Strict", false, earliest, 0, false, 0},
        {"a=1; SameSite=Lax; SameSite=None", false, earliest, 0, false, 1},
        {"a=1; SameSite=None", false, earliest, 0, false, 0},
    };
    for (const Case& k : cases) {
        cookie c;
        ASSERT_TRUE(c.parse(k.header, "a.b.c", false, "/")) << k.header;
        const ptime after = boost::posix_time::second_clock::universal_time();
        EXPECT_EQ(c.persistent(), k.persistent) << k.header;
        if (!k.fixed.is_special()) {
            EXPECT_EQ(c.expiry(), k.fixed) << k.header;
        } else {
            // The clock may tick while parse runs, so Max-Age=60 must land between before + 60 s
            // and after + 60 s.
            EXPECT_GE(c.expiry(), before + seconds(k.after)) << k.header;
            EXPECT_LE(c.expiry(), after + seconds(k.after)) << k.header;
        }
        // A session cookie must not count as expired although its expiry lies in the year 1400.
        EXPECT_EQ(c.expired(), k.persistent && c.expiry() <= after) << k.header;
        EXPECT_EQ(c.http_only(), k.http_only) << k.header;
        EXPECT_EQ(c.same_site(), k.same_site) << k.header;
    }
}

TEST(CookieParse, PartAndLabelLimits) {
    std::string header = "a=1";
    // With a=1 in front, fifteen attributes make exactly 16 parts, the largest number accepted.
    for (int i = 0; i < 15; ++i) header += "; x" + std::to_string(i);
    cookie c;
    EXPECT_TRUE(c.parse(header, "a.b.c", false, "/")) << "16 parts";

    cookie target;
    target.set_name("kept");
    // Secure is the 17th part. The request is secure, so the attribute itself gives no ground for
    // refusal and the count alone decides.
    expectThrowWithText<std::range_error>(
        [&] { target.parse(header + "; Secure", "a.b.c", true, "/"); }, "can't split range");
    EXPECT_EQ(target.name(), "kept");

    // Without a Domain the key is built from the host, whose nine labels are one too many.
    EXPECT_THROW(target.parse("a=1", "1.2.3.4.5.6.7.8.9", false, "/"), std::range_error);
    // The Domain has nine labels and is a real parent of the ten-label host, so it is not turned
    // down as a foreign domain first.
    EXPECT_THROW(target.parse("a=1; Domain=2.3.4.5.6.7.8.9.10", "1.2.3.4.5.6.7.8.9.10", false, "/"),
                 std::range_error);
    EXPECT_THROW(target.parse("a=" + std::string(70000, 'v'), "a.b.c", false, "/"),
                 std::overflow_error);
    EXPECT_EQ(target.name(), "kept");
}

}  // namespace
