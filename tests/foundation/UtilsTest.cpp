/*
 * Checks the helpers for time text, durations, text shortening, file names, Base64, MD5 and random
 * seeding, for the most part against fixed results. Tests that expect a certain local time set TZ
 * first, so the result does not depend on the machine's zone. The two tests that follow the
 * running clock read it before and after the call and try up to three times until both readings
 * agree.
 */
#include "corvane/utils.h"

#include "../support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace {

using namespace corvane;

// 2026-12-12 02:18:30 UTC
const std::time_t kInstant = 1797041910;

TEST(FormatTime, AllFormsWriteLocalTime) {
    corvane_test::ScopedEnv tz("TZ", "XST-3");  // three hours east of UTC, no daylight saving
    EXPECT_EQ(format_time(kInstant, "%Y-%m-%d %H:%M:%S"), "2026-12-12 05:18:30");
    // The 999999999 ns past the second are cut, not rounded up to 05:18:31. Without a format the
    // text has the %Y%m%d_%H%M%S shape.
    EXPECT_EQ(
        format_time(std::chrono::nanoseconds(std::int64_t(kInstant) * 1000000000 + 999999999)),
        "20261212_051830");
    EXPECT_EQ(format_time(std::chrono::seconds(kInstant), "%H:%M"), "05:18");
    EXPECT_EQ(format_time_ns(std::int64_t(kInstant) * 1000000000), "20261212_051830");
    // Truncation toward zero: -0.5 s is second 0, not -1.
    EXPECT_EQ(format_time_ns(-500000000, "%H:%M:%S"), "03:00:00");

    // The ptime is taken as UTC, so 02:18:30 becomes 05:18:30 local, and its fraction is cut as
    // well.
    const boost::posix_time::ptime utc(boost::gregorian::date(2026, 12, 12),
                                       boost::posix_time::time_duration(2, 18, 30, 999999));
    EXPECT_EQ(format_time(utc, "%Y%m%d_%H%M%S"), "20261212_051830");
}

TEST(FormatTime, CurrentTimeTextShape) {
    corvane_test::ScopedEnv tz("TZ", "UTC0");
    // Taken within one second of the clock (the first tries may straddle a
    // turn), the text is that second's.
    std::string before, text, after;
    // The strings are both empty at first, hence the attempt == 0 test; without it the loop would
    // not run.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || before != after); ++attempt) {
        before = format_time(std::time(nullptr), "%Y%m%d_%H%M%S");
        text = current_time_text();
        after = format_time(std::time(nullptr), "%Y%m%d_%H%M%S");
    }
    ASSERT_EQ(before, after) << "the clock turned in every attempt";
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]{8}_[0-9]{6}"))) << text;
    EXPECT_EQ(text, before);
}

TEST(LocalTimeNormalize, SameValueForTheWholeLocalDay) {
    corvane_test::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // 2026-07-01 00:00 local is 2026-06-30 22:00 UTC (summer time).
    const std::time_t midnight = 1782856800;
    EXPECT_EQ(format_time(midnight, "%Y-%m-%d %H:%M:%S"), "2026-07-01 00:00:00");
    for (std::time_t t : {midnight, midnight + 1, midnight + 12 * 3600 + 34, midnight + 86399})
        EXPECT_EQ(local_time_normalize(t), midnight) << t;
    // One second before midnight belongs to the day that began 86400 s earlier. There is no clock
    // change near this date, so the neighbouring midnights are exactly 86400 s apart.
    EXPECT_EQ(local_time_normalize(midnight + 86400), midnight + 86400);
    EXPECT_EQ(local_time_normalize(midnight - 1), midnight - 86400);
}

TEST(MakeTime, ReadsFieldsAsStandardTime) {
    corvane_test::ScopedEnv tz("TZ", "XST-3");
    // 05:18:30 at three hours east is 02:18:30 UTC, and the result counts nanoseconds.
    EXPECT_EQ(make_time(2026, 12, 12, 5, 18, 30), std::int64_t(kInstant) * 1000000000);
}

TEST(DurationText, HoursMinutesSeconds) {
    const std::int64_t s = 1000000000;
    // 3725 = 1 * 3600 + 2 * 60 + 5. Parts that are zero are left out, so zero itself gives an
    // empty text, and fractions of a second are cut.
    EXPECT_EQ(duration_text(3725 * s), "1h2m5s");
    EXPECT_EQ(duration_text(0), "");
    EXPECT_EQ(duration_text(3600 * s), "1h");
    EXPECT_EQ(duration_text(61 * s + s / 2), "1m1s");
}

TEST(ShortenText, Table) {
    struct Case {
        std::string text;
        std::uint64_t n;
        std::string expected;
    };
    // The mark " ... " is added only if the text is still longer than n after collapsing. "ab
    // cdefgh" with n = 3 keeps 6 bytes, "ab  cd", collapses them to "ab cd" and cuts that to "ab
    // "; the second blank before the dots comes from the mark.
    const Case cases[] = {
        {"abcdefghijklmnopqrst", 10, "abcdefghij ... "},
        {"one   two", 100, "one two"},
        {"a \t\n b", 100, "a b"},
        {"abcdefghij", 10, "abcdefghij"},
        {"", 5, ""},
        // 2n bytes are kept first, then collapsed: "a" and a run of blanks.
        {"a      bcdef", 3, "a "},
        {"ab  cdefgh", 3, "ab  ... "},
        {"abc", 0, ""},
        {"abc", UINT64_MAX, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shorten_text(c.text, c.n), c.expected) << c.text << " / " << c.n;
}

TEST(MakeValidFileName, Table) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // A bare device name such as con gets a leading underscore whatever its case, but CON.txt and
    // COM1 pass unchanged. Control characters, NUL and 0x7F are replaced like the separators, and
    // bytes above 0x7F are kept so that UTF-8 stays whole. One or two dots are replaced, while
    // three stay.
    const Case cases[] = {
        {"a:b?c", "a_b_c"},
        {"Aux", "_Aux"},
        {"con", "_con"},
        {"CLOCK", "_CLOCK"},
        {"CON.txt", "CON.txt"},
        {"COM1", "COM1"},
        {"a\\b/c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"star*", "star*"},
        {"tab\there\nnew\x7F", "tab_here_new_"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(make_valid_file_name(c.name), c.expected) << c.name;
}

TEST(Base64, EncodeTable) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, that is "AP/+", so the
    // last case covers both digits that are not alphanumeric.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE\x3E\x3F", 5), "AP/+Pj8="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                  c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(base64_encode(std::string("abc")), "YWJj");
}

TEST(Base64, DecodeStopsAtFirstForeignCharacter) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Two final characters hold 12 bits and give one byte, three hold 18 and give two; one holds
    // 6, too few for a byte. The first '=' ends the input, so what follows it is not decoded.
    const Case cases[] = {
        {"Zm9vYmFy\nZm9v", "foobar"},
        {"Zm9v YmFy", "foo"},
        {"", ""},
        {"=Zm9v", ""},
        {"Zm9vY", "foo"},    // a single final character gives nothing
        {"Zm9vYg", "foob"},  // unpadded final groups
        {"Zm9vYmE", "fooba"},
        {"Zg==Zm9v", "f"},
        {"!!!", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5_hex(c.text), c.digest) << c.text;

    // Fed in pieces, with an ignored non-positive length in between.
    md5_context context;
    md5_init(&context);
    md5_update(&context, "message ", 8);
    md5_update(&context, "ignored", 0);
    md5_update(&context, "ignored", -3);
    md5_update(&context, "digest", 6);
    unsigned char digest[16];
    md5_final(digest, &context);
    // First and last byte of the digest listed above for "message digest", the text that the first
    // and last updates spell together.
    EXPECT_EQ(digest[0], 0xf9);
    EXPECT_EQ(digest[15], 0xd0);
}

TEST(SeedRandom, SeedsFromTheClock) {
    // Seeded within one second of the clock (the first tries may straddle a
    // turn), the generator draws what that second as a seed gives.
    std::time_t before = 0, after = 1;
    int drawn = 0;
    for (int attempt = 0; attempt < 3 && before != after; ++attempt) {
        before = std::time(nullptr);
        seed_random();
        drawn = std::rand();
        after = std::time(nullptr);
    }
    ASSERT_EQ(before, after) << "the clock turned in every attempt";
    // The same seed makes std::rand repeat its sequence, so the first draw has to match.
    std::srand(static_cast<unsigned>(before));
    EXPECT_EQ(std::rand(), drawn);
}

}  // namespace
