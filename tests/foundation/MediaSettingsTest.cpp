/*
 * Pins how a string-to-string settings map, held through a smart pointer, stores text and reads it
 * back as strings, integers, booleans or doubles. Tests build maps with chained set calls, then
 * check reads, merging, copying, printing and iteration. Typed reads convert the stored text and
 * report bad input as boost::bad_lexical_cast. A default passed to a typed read covers an absent
 * or empty value but never hides malformed text. Each test builds its own maps, so order between
 * tests does not matter.
 */
#include "corvane/media_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace {

using corvane::media_settings;
using corvane::media_settings_ptr;

// Goes through print, so one literal can check keys, values and order together. The pointer is
// dereferenced without a check and must not be null.
std::string printed(const media_settings_ptr& s) {
    std::ostringstream os;
    s->print(os);
    return os.str();
}

TEST(MediaSettings, SetReplacesAndChains) {
    media_settings_ptr s = media_settings::create();
    // Setting "k" twice leaves one entry holding the later value, so the size is 2 after three
    // calls.
    media_settings_ptr same = s->set("k", "1")->set("k", "2")->set("j", "0");
    EXPECT_EQ(same, s);
    EXPECT_EQ(s->size(), 2u);
    EXPECT_EQ(s->get("k"), "2");
    // "j" was set last but prints first, because output follows key order and not insertion order.
    EXPECT_EQ(printed(s), "{\"j\":\"0\";\"k\":\"2\"}");
}

// merge changes the receiver and returns it. On a key clash the argument's value wins, keys found
// only in the receiver stay, and the argument keeps its own contents.
TEST(MediaSettings, MergeLetsOtherWin) {
    media_settings_ptr a = media_settings::create()->set("k", "1")->set("j", "0");
    media_settings_ptr b = media_settings::create()->set("k", "2");
    EXPECT_EQ(a->merge(b), a);
    EXPECT_EQ(a->get("j"), "0");
    EXPECT_EQ(a->get("k"), "2");
    EXPECT_EQ(b->size(), 1u);

    // A null argument adds nothing and still returns the receiver. Merging a map into itself must
    // also leave its entries intact.
    EXPECT_EQ(a->merge(media_settings_ptr()), a);
    EXPECT_EQ(printed(a), "{\"j\":\"0\";\"k\":\"2\"}");
    EXPECT_EQ(a->merge(a), a);
    EXPECT_EQ(a->size(), 2u);
}

TEST(MediaSettings, CopyIsIndependent) {
    // Copying a null pointer gives a new empty map, not null. The ASSERT stops the test before the
    // next line would dereference a null result.
    media_settings_ptr empty = media_settings::copy(media_settings_ptr());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    media_settings_ptr source = media_settings::create()->set("a", "1");
    media_settings_ptr copy = media_settings::copy(source);
    // One write overwrites a copied key and the other adds a new one, so both kinds of change are
    // shown not to reach the source.
    copy->set("a", "2")->set("b", "3");
    EXPECT_EQ(source->get("a"), "1");
    EXPECT_FALSE(source->has("b"));
    EXPECT_EQ(copy->get("a"), "2");

    // copy also accepts a plain pointer to the map.
    media_settings_ptr from_plain = media_settings::copy(source.get());
    EXPECT_EQ(printed(from_plain), "{\"a\":\"1\"}");
}

// get returns "" for both an absent key and a stored empty value, so has or get_optional is needed
// to tell them apart. get_string treats both as missing and returns its default.
TEST(MediaSettings, AbsentAndEmptyValues) {
    media_settings_ptr s = media_settings::create()->set("empty", "");
    EXPECT_TRUE(s->has("empty"));
    EXPECT_FALSE(s->has("absent"));
    EXPECT_EQ(s->get("absent"), "");
    EXPECT_EQ(s->get("empty"), "");
    EXPECT_FALSE(s->get_optional("absent"));
    ASSERT_TRUE(s->get_optional("empty"));
    EXPECT_EQ(*s->get_optional("empty"), "");
    EXPECT_EQ(s->get_string("absent", "dflt"), "dflt");
    EXPECT_EQ(s->get_string("empty", "dflt"), "dflt");
}

TEST(MediaSettings, IntReadsWithAndWithoutDefault) {
    media_settings_ptr s =
        media_settings::create()->set("empty", "")->set("x", "x")->set("n", "42");
    // Without a default, an absent key is an error and not zero.
    EXPECT_THROW(s->get_int("absent"), boost::bad_lexical_cast);
    EXPECT_EQ(s->get_int("absent", 7), 7);
    EXPECT_EQ(s->get_int("empty", 7), 7);
    // The default does not rescue text that is present but not a number.
    EXPECT_THROW(s->get_int("x", 7), boost::bad_lexical_cast);
    EXPECT_EQ(s->get_int("n"), 42);
    EXPECT_EQ(s->get_int("n", 7), 42);
}

TEST(MediaSettings, IntegerConversionTable) {
    struct Case {
        const char* text;
        bool ok;
        long long value;
    };
    // The whole text must be a decimal integer in int range: 2147483647 passes and 2147483648, one
    // more, fails. Surrounding blanks, trailing letters, hex and a decimal point are refused,
    // while a leading sign is accepted.
    const Case int_cases[] = {
        {"0", true, 0},
        {"+5", true, 5},
        {"-5", true, -5},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5x", false, 0},
        {"0x10", false, 0},
        {"1.0", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    for (const auto& c : int_cases) {
        media_settings_ptr s = media_settings::create()->set("k", c.text);
        if (c.ok)
            EXPECT_EQ(s->get_int("k"), c.value) << c.text;
        else
            EXPECT_THROW(s->get_int("k"), boost::bad_lexical_cast) << c.text;
    }

    media_settings_ptr s = media_settings::create();
    // 4294967295 is the largest 32-bit unsigned value. 4294967296 therefore throws when read as 32
    // bits but reads normally as 64 bits.
    s->set("u", "4294967295")->set("big", "4294967296")->set("neg", "-1");
    EXPECT_EQ(s->get_uint32("u"), 4294967295u);
    EXPECT_THROW(s->get_uint32("big"), boost::bad_lexical_cast);
    EXPECT_EQ(s->get_uint32("neg"), 4294967295u);  // two's-complement wrap
    EXPECT_EQ(s->get_uint32("absent", 9u), 9u);
    EXPECT_EQ(s->get_uint64("big"), 4294967296ull);
    EXPECT_EQ(s->get_uint64("neg"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(s->get_uint64("absent", 3ull), 3ull);
    // This is 2^64 - 1, the largest value that fits. The next number up throws even though a
    // default is supplied, so overflow counts as malformed and not as missing.
    s->set("layout", "18446744073709551615");
    EXPECT_EQ(s->get_uint64("layout", 0ull), std::numeric_limits<std::uint64_t>::max());
    s->set("layout", "18446744073709551616");
    EXPECT_THROW(s->get_uint64("layout", 0ull), boost::bad_lexical_cast);
}

// Accepts a number equal to 0 or 1, with an optional sign and leading zeros: "001" is true and
// "-0" is false, but "-1" and "10" throw. Words such as "true" and "yes" are refused.
TEST(MediaSettings, BoolIsStrict) {
    struct Case {
        const char* text;
        int expected;  // 1 true, 0 false, -1 throws
    };
    const Case cases[] = {
        {"1", 1},   {"01", 1}, {"001", 1},   {"+1", 1},     {"0", 0},    {"000", 0},
        {"-0", 0},  {"+0", 0}, {"true", -1}, {"false", -1}, {"yes", -1}, {"no", -1},
        {"-1", -1}, {"2", -1}, {"", -1},     {" 1", -1},    {"10", -1},
    };
    for (const auto& c : cases) {
        media_settings_ptr s = media_settings::create()->set("b", c.text);
        if (c.expected < 0)
            EXPECT_THROW(s->get_bool("b"), boost::bad_lexical_cast) << c.text;
        else
            EXPECT_EQ(s->get_bool("b"), c.expected == 1) << c.text;
    }
    media_settings_ptr s = media_settings::create()->set("e", "")->set("t", "true");
    EXPECT_TRUE(s->get_bool("absent", true));
    EXPECT_FALSE(s->get_bool("e", false));
    // The default equals what the text seems to say, yet the read still throws, so a caller cannot
    // rely on the default to accept words.
    EXPECT_THROW(s->get_bool("t", true), boost::bad_lexical_cast);
}

// A single comma may stand for the decimal point, so "0,25" reads as 0.25. "1,000.5" and "1,,5"
// still fail, which means commas are not accepted as digit grouping.
TEST(MediaSettings, DoubleTableWithCommaRetry) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0.25", true, 0.25},    {"0,25", true, 0.25},  {"1,5", true, 1.5},   {"-3", true, -3.0},
        {"+2.5e2", true, 250},   {"1e-3", true, 0.001}, {"-inf", true, -inf}, {"INF", true, inf},
        {"Infinity", true, inf}, {"1e", false, 0},      {"1e+", false, 0},    {"1-", false, 0},
        {"1,000.5", false, 0},   {"", false, 0},        {" 1", false, 0},     {"abc", false, 0},
        {"1,,5", false, 0},
    };
    for (const auto& c : cases) {
        media_settings_ptr s = media_settings::create()->set("d", c.text);
        if (c.ok)
            EXPECT_EQ(s->get_double("d"), c.value) << c.text;
        else
            EXPECT_THROW(s->get_double("d"), boost::bad_lexical_cast) << c.text;
    }
    // NaN compares unequal even to itself, so these two inputs cannot sit in the table above,
    // which uses EXPECT_EQ.
    media_settings_ptr s = media_settings::create()->set("n", "NaN")->set("m", "-nan");
    EXPECT_TRUE(std::isnan(s->get_double("n")));
    EXPECT_TRUE(std::isnan(s->get_double("m")));
    EXPECT_THROW(s->get_double("absent"), boost::bad_lexical_cast);
}

// Compares doubles exactly, with no tolerance. Values such as 0.1 and 1.0 / 3.0 have no exact
// binary form, so losing digits on either the write or the read would show up here.
TEST(MediaSettings, RealWrittenByLexicalCastReadsBackUnchanged) {
    const double values[] = {0.1, 1.0 / 3.0, 44100.0, -1e-300, 123456789.123456789};
    for (double v : values) {
        media_settings_ptr s =
            media_settings::create()->set("v", boost::lexical_cast<std::string>(v));
        EXPECT_EQ(s->get_double("v"), v);
    }
}

TEST(MediaSettings, PrintAndIterateInByteOrder) {
    EXPECT_EQ(printed(media_settings::create()), "{}");

    media_settings_ptr s = media_settings::create();
    // Keys sort by byte value: "B" (0x42) precedes "a" (0x61), "a" precedes its extension "ab",
    // and the key starting with 0xC3 comes last. Quotes and semicolons inside values are printed
    // unescaped, so the printed form is not JSON.
    s->set("a", "x\"y")->set("B", "1;2")->set("ab", "")->set("\xC3\xA9", "e");
    EXPECT_EQ(printed(s), "{\"B\":\"1;2\";\"a\":\"x\"y\";\"ab\":\"\";\"\xC3\xA9\":\"e\"}");

    std::vector<std::string> keys;
    for (auto it = s->begin(); it != s->end(); it.next()) keys.push_back(it->first);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "\xC3\xA9"}));

    auto it = s->begin();
    // A copied iterator moves on its own: advancing the copy to "a" leaves the first one at "B".
    auto copy = it;
    copy.next();
    EXPECT_EQ((*it).first, "B");
    EXPECT_EQ(copy->first, "a");
    EXPECT_EQ(copy->second, "x\"y");
    it = copy;
    EXPECT_TRUE(it == copy);
    copy.next();
    EXPECT_TRUE(it != copy);

    std::ostringstream os;
    os << *s;
    EXPECT_EQ(os.str(), printed(s));
}

// A failed conversion must neither alter the stored text nor add or drop an entry.
TEST(MediaSettings, TypedReadsLeaveObjectUnchanged) {
    media_settings_ptr s = media_settings::create()->set("x", "x");
    EXPECT_THROW(s->get_double("x"), boost::bad_lexical_cast);
    EXPECT_EQ(s->get("x"), "x");
    EXPECT_EQ(s->size(), 1u);
}

}  // namespace
