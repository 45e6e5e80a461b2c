/*
 * A cookie keeps its texts in one buffer, and many of these tests pin what the setters do to it.
 * Replacing a text removes the old bytes and appends the new ones, so other texts shift, and a
 * setter that fails part way can leave a field empty. After such changes expectCoversBuffer checks
 * the buffer as a whole. Other tests cover expiry against a supplied clock, ordering by domain
 * key, flag bits, copying and swapping.
 */
#include "corvane/http/crhttpcookie.h"

#include "CookieTestSupport.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using corvane::http::cookie;
using corvane_test::expectCoversBuffer;
using corvane_test::expectThrowWithText;
using corvane_test::TestClock;

TEST(Cookie, DefaultIsAnEmptySessionCookie) {
    const cookie c;
    EXPECT_EQ(c.name(), "");
    EXPECT_EQ(c.value(), "");
    EXPECT_EQ(c.domain(), "");
    EXPECT_EQ(c.path(), "");
    EXPECT_EQ(c.domain_key(), "");
    EXPECT_FALSE(c.persistent());
    // The default expiry of 1400 is long past, so this holds only because the cookie is not
    // persistent.
    EXPECT_FALSE(c.expired());
    EXPECT_EQ(c.flags(), 0u);
    EXPECT_EQ(c.data_size(), 0u);
    EXPECT_EQ(c.expiry(), ptime(boost::gregorian::date(1400, 1, 1)));
}

TEST(Cookie, NullClockIsRefused) {
    expectThrowWithText<std::invalid_argument>([&] { cookie c(nullptr); },
                                               "cookie: undefined utc getter");
}

TEST(Cookie, ExpiresAtTheClocksTime) {
    TestClock clock;
    struct Case {
        bool persistent;
        long offset;  // expiry minus the clock's time, in seconds
        bool expired;
    };
    // An expiry equal to the clock's time already counts as expired. Without the persistent flag
    // the expiry is disregarded.
    const Case cases[] = {
        {true, 0, true},       {true, -1, true},  {true, 1, false},
        {false, -3600, false}, {false, 0, false},
    };
    for (const Case& k : cases) {
        cookie c(&TestClock::now);
        c.set_persistent(k.persistent).set_expiry(TestClock::start + seconds(k.offset));
        EXPECT_EQ(c.expired(), k.expired) << k.persistent << " " << k.offset;
    }
    cookie c(&TestClock::now);
    c.set_persistent(true).set_expiry(TestClock::start + seconds(10));
    EXPECT_FALSE(c.expired());
    clock.advance(seconds(10));
    EXPECT_TRUE(c.expired()) << "time alone expires a cookie";
}

TEST(Cookie, SetDomainBuildsTheKey) {
    struct Case {
        const char* given;
        const char* domain;
        const char* key;
    };
    // One leading dot is dropped, so "..a.b" becomes ".a.b". The key reverses the labels and takes
    // no account of a final dot: "a.b." gives b.a, though domain() still shows the dot.
    const Case cases[] = {
        {"a.b.c", "a.b.c", "c.b.a"},
        {".a.b", "a.b", "b.a"},
        {"..a.b", ".a.b", "b.a."},
        {"a.b.", "a.b.", "b.a"},
        {"", "", ""},
        {".", "", ""},
        {"A.b", "A.b", "b.A"},
        {"a..b", "a..b", "b..a"},
        {"1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.8", "8.7.6.5.4.3.2.1"},
    };
    for (const Case& k : cases) {
        cookie c;
        c.set_name("n").set_value("v").set_domain(k.given);
        EXPECT_EQ(c.domain(), k.domain) << k.given;
        EXPECT_EQ(c.domain_key(), k.key) << k.given;
        expectCoversBuffer(c);
        // Setting it again replaces the old key instead of piling up.
        c.set_domain(k.given);
        EXPECT_EQ(c.domain_key(), k.key) << k.given;
        expectCoversBuffer(c);
    }
}

TEST(Cookie, DomainOfNineLabelsKeepsTextWithoutKey) {
    cookie c;
    // Gives the cookie the key y.x first, so the empty key below shows that the old one was
    // removed.
    c.set_domain("x.y");
    // The domain text is in place before the key is built, so a caller who catches this holds a
    // cookie with a domain but no key.
    expectThrowWithText<std::range_error>([&] { c.set_domain("1.2.3.4.5.6.7.8.9"); },
                                          "can't split range");
    EXPECT_EQ(c.domain(), "1.2.3.4.5.6.7.8.9");
    EXPECT_EQ(c.domain_key(), "");
    expectCoversBuffer(c);
}

TEST(Cookie, ReplacedTextMovesToTheEnd) {
    cookie c;
    c.set_name("name").set_value("value").set_path("/path");
    c.set_name("other");
    EXPECT_EQ(c.name(), "other");
    EXPECT_EQ(c.value(), "value");
    EXPECT_EQ(c.path(), "/path");
    // The buffer first reads name, value, path. Setting other removes four bytes at the front and
    // appends five at the end, so the name now ends five bytes after the path.
    EXPECT_EQ(c.name().data() + c.name().size(), c.path().data() + c.path().size() + 5);
    expectCoversBuffer(c);
}

TEST(Cookie, TextTakenFromItsOwnBuffer) {
    cookie c;
    c.set_name("name").set_value("a-rather-long-value-that-is-copied");
    // The view from value() points into the buffer that the setter is about to change, so the
    // setter must not lose the text on the way. C++17 finishes set_path before evaluating the
    // argument of set_name, whose view thus comes from the changed buffer.
    c.set_path(c.value()).set_name(c.value().substr(2, 6));
    EXPECT_EQ(c.path(), "a-rather-long-value-that-is-copied");
    EXPECT_EQ(c.name(), "rather");
    expectCoversBuffer(c);
}

TEST(Cookie, BufferLimit) {
    cookie c;
    // Leaves room for exactly the four bytes of abcd: 65531 + 4 = 65535.
    const std::string big(65535 - 4, 'x');
    c.set_value(big).set_name("abcd");
    ASSERT_EQ(c.data_size(), 65535u);

    expectThrowWithText<std::overflow_error>([&] { c.set_path("/"); }, "cookie overflow");
    EXPECT_EQ(c.path(), "");
    EXPECT_THROW(c.append("y"), std::overflow_error);
    EXPECT_EQ(c.data_size(), 65535u);

    // The old four bytes must be given up before the limit is checked, or a full buffer would
    // refuse every replacement.
    c.set_name("wxyz");  // same length: fits
    EXPECT_EQ(c.name(), "wxyz");
    // A longer name fails after the old one is gone; the rest stays.
    EXPECT_THROW(c.set_name("abcde"), std::overflow_error);
    EXPECT_EQ(c.name(), "");
    EXPECT_EQ(c.value(), big);
    expectCoversBuffer(c);

    cookie d;
    // Five bytes remain. The domain a.b.c takes them, and its key c.b.a, just as long, finds no
    // room.
    d.set_value(std::string(65535 - 5, 'x'));
    EXPECT_THROW(d.set_domain("a.b.c"), std::overflow_error) << "the key does not fit";
    EXPECT_EQ(d.domain(), "a.b.c");
    EXPECT_EQ(d.domain_key(), "");
    expectCoversBuffer(d);
}

TEST(Cookie, InvalidRangesAreRefused) {
    cookie c;
    c.set_name("abcdefgh");
    const std::size_t size = c.data_size();
    // With 8 bytes of text these are a reversed range, one that ends at 9, and an empty one lying
    // beyond the end.
    const cookie::range_type bad[] = {{5, 3}, {0, static_cast<std::uint16_t>(size + 1)}, {9, 9}};
    for (cookie::range_type range : bad) {
        expectThrowWithText<std::range_error>([&] { c.erase_range(range); }, "invalid range");
        EXPECT_THROW(c.range_text(range), std::range_error);
    }
    EXPECT_EQ(c.name(), "abcdefgh");
    EXPECT_EQ(c.data_size(), size);
}

// The names run from z down to v against the key order, which shows that they play no part. A dot
// sorts before letters, so b.a comes ahead of ba, and \xff comes last only if bytes compare as
// unsigned.
TEST(Cookie, OrdersByDomainKeyBytes) {
    auto keyed = [](const char* domain, const char* name) {
        cookie c;
        c.set_name(name).set_domain(domain);
        return c;
    };
    // domain -> key: "" -> "", b -> b, a.b -> b.a, ba -> ba, a.\xff -> \xff.a
    const std::vector<cookie> ascending = {keyed("", "z"), keyed("b", "y"), keyed("a.b", "x"),
                                           keyed("ba", "w"), keyed("a.\xff", "v")};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
        }
    }
}

TEST(Cookie, FlagBits) {
    cookie c;
    c.set_persistent(true);
    EXPECT_EQ(c.flags(), 0x1u);
    c.set_host_only(true);
    EXPECT_EQ(c.flags(), 0x3u);
    c.set_secure(true);
    EXPECT_EQ(c.flags(), 0x7u);
    c.set_http_only(true);
    EXPECT_EQ(c.flags(), 0xFu);
    // 5 is binary 101, so 01 is kept; it sits above the four single flags and adds 0x10 to 0xF.
    c.set_same_site(5);  // only the low two bits are kept
    EXPECT_EQ(c.same_site(), 1u);
    EXPECT_EQ(c.flags(), 0x1Fu);
    // 0x1F without 0x2 and 0x10 is 0xD, and the same-site value 2 adds 0x20.
    c.set_host_only(false).set_same_site(2);
    EXPECT_EQ(c.flags(), 0x2Du);
    EXPECT_TRUE(c.persistent());
    EXPECT_FALSE(c.host_only());
    EXPECT_TRUE(c.secure());
    EXPECT_TRUE(c.http_only());
    // Replaces the whole set of flags, so persistent is cleared as well.
    c.set_flags(0x4);
    EXPECT_TRUE(c.secure());
    EXPECT_FALSE(c.persistent());
}

TEST(Cookie, CopiesAreDeepAndSwapIsComplete) {
    cookie a(&TestClock::now);
    a.set_name("a").set_value("1").set_domain("x.y").set_persistent(true);
    a.set_expiry(TestClock::start);
    cookie b;
    b.set_name("b");

    cookie copy = a;
    copy.set_value("2");
    EXPECT_EQ(a.value(), "1");
    EXPECT_EQ(copy.domain_key(), "y.x");

    swap(a, b);
    EXPECT_EQ(a.name(), "b");
    EXPECT_FALSE(a.persistent());
    EXPECT_EQ(b.name(), "a");
    EXPECT_EQ(b.domain_key(), "y.x");
    EXPECT_TRUE(b.expired()) << "the test clock went along";
}

// After any sequence of setters every byte belongs to exactly one text and
// the getters give back what was set last.
TEST(Cookie, RandomSettersKeepTheBufferWhole) {
    // The standard fixes the output of mt19937 for a given seed, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    auto text = [&](std::size_t longest) {
        std::string s(random() % (longest + 1), ' ');
        for (char& ch : s) ch = static_cast<char>('a' + random() % 26);
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        cookie c;
        std::string name, value, path, domain;
        for (int step = 0; step < 30; ++step) {
            switch (random() % 4) {
                case 0:
                    c.set_name(name = text(12));
                    break;
                case 1:
                    c.set_value(value = text(40));
                    break;
                case 2:
                    c.set_path(path = text(8));
                    break;
                default: {
                    domain.clear();
                    // Gives 0 to 8 labels. Nine would make set_domain throw.
                    const int labels = static_cast<int>(random() % 9);
                    for (int l = 0; l < labels; ++l) domain += (l ? "." : "") + text(5);
                    c.set_domain(domain);
                    break;
                }
            }
            ASSERT_EQ(c.name(), name);
            ASSERT_EQ(c.value(), value);
            ASSERT_EQ(c.path(), path);
            // An empty first label makes the domain start with a dot, which set_domain drops;
            // substr then starts at 1 instead of 0.
            ASSERT_EQ(c.domain(), domain.substr(!domain.empty() && domain[0] == '.'));
            // A fatal failure inside the helper returns only from the helper, so the macro is
            // needed to end the test.
            ASSERT_NO_FATAL_FAILURE(expectCoversBuffer(c));
        }
    }
}

}  // namespace
