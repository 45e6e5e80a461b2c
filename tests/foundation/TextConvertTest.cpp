/*
 * Checks the conversions between UTF-8, UTF-16, UTF-32 and wide text against literal inputs and
 * results. The lenient conversions drop what is malformed and keep the rest, while from_utf8 and
 * to_utf8 answer malformed input with an empty string, so several bad inputs come up under both
 * with different results. Wide strings are built with one wchar_t for a code point such as
 * 0x1F600, which needs a 32-bit wchar_t. The last tests set LC_ALL before calling local_to_utf8,
 * because that conversion takes its locale from the environment, and check that the process locale
 * stays as it was.
 */
#include "corvane/text_convert.h"

#include "../support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace corvane;

TEST(Utf8ToWide, LenientTable) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // The euro bytes E2 82 AC decode as 0x2 << 12 | 0x02 << 6 | 0x2C = 0x20AC. The last case
    // passes a length because a plain literal would end at its NUL.
    const Case cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"caf\xC3\xA9", L"caf\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
        {"\xC3\x41", L""},            // the 0x41 that broke the sequence goes with it
        {"\xC0\x80", L""},            // over-long NUL
        {"\xED\xA0\x80", L""},        // encoded surrogate
        {"\xF4\x90\x80\x80", L""},    // above U+10FFFF
        {"a\xE2\x82", L"a"},          // truncated at the end
        {"\x80x\xFFy\xC1z", L"xyz"},  // stray continuation and invalid leads
        {"abc\xFF", L"abc"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << ::testing::PrintToString(c.utf8);
}

TEST(WideToUtf8, LenientTable) {
    const std::wstring mixed{wchar_t(0x41), wchar_t(0xD800), wchar_t(0x110000), wchar_t(0x42)};
    EXPECT_EQ(wide_to_utf8(mixed), "AB");
    // wchar_t(-1) is negative or huge depending on the signedness of wchar_t; it has to count as
    // out of range either way.
    EXPECT_EQ(wide_to_utf8(std::wstring{wchar_t(-1), L'x'}), "x");
    EXPECT_EQ(wide_to_utf8(L"caf\u00E9 \u20AC"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(wide_to_utf8(std::wstring(1, wchar_t(0x10FFFF))), "\xF4\x8F\xBF\xBF");
}

TEST(Utf16, LenientTable) {
    struct Case {
        utf16_string utf16;
        std::string utf8;
    };
    // The pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, the code point of F0 9F 98
    // 80.
    const Case cases[] = {
        {{0xD83D, 0x0041}, ""},                  // lone high surrogate takes A with it
        {{0xDE00, 0x0041}, "A"},                 // lone low surrogate is dropped alone
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // a pair
        {{0x0041, 0xD83D}, "A"},                 // high surrogate at the end
        {{0x00E9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);

    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), (utf16_string{0xD83D, 0xDE00}));
    EXPECT_EQ(utf8_to_utf16("a\xC3\x41z"), (utf16_string{u'a', u'z'}));
}

TEST(Utf32, LenientTable) {
    EXPECT_EQ(utf8_to_utf32("a\xF0\x9F\x98\x80"), (utf32_string{U'a', 0x1F600}));
    EXPECT_EQ(utf32_to_utf8(utf32_string{0x41, 0xDFFF, 0x110000, 0x42}), "AB");
    EXPECT_EQ(utf32_to_wide(utf32_string{0x41, 0xD800, 0x1F600}),
              (std::wstring{L'A', wchar_t(0x1F600)}));
    EXPECT_EQ(wide_to_utf32(std::wstring{L'A', wchar_t(0x110000), wchar_t(0xE9)}),
              (utf32_string{U'A', 0xE9}));
}

TEST(StrictConversions, EmptyOnAnyFailure) {
    EXPECT_EQ(from_utf8("abc\xFF"), L"");
    EXPECT_EQ(utf8_to_wide("abc\xFF"), L"abc");
    EXPECT_EQ(from_utf8("a\xE2\x82"), L"");
    EXPECT_EQ(from_utf8("caf\xC3\xA9"), L"caf\u00E9");
    // Empty input gives the same result as a failure, so a caller cannot tell the two apart by the
    // result alone.
    EXPECT_EQ(from_utf8(""), L"");
    EXPECT_EQ(to_utf8(L"caf\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(to_utf8(std::wstring(1, wchar_t(0x1F600))), "\xF0\x9F\x98\x80");
    // Not Unicode, although Boost's facet would pass them.
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0x7FFFFFFF)}), "");
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0xD800)}), "");
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0x110000)}), "");
    EXPECT_EQ(from_utf8("\xC0\x80"), L"");
    EXPECT_EQ(from_utf8("a\xED\xA0\x80"), L"");
    EXPECT_EQ(from_utf8("\xF4\x90\x80\x80"), L"");
    EXPECT_EQ(from_utf8(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Utf8Length, CountsNonContinuationBytes) {
    struct Case {
        std::string text;
        std::size_t length;
    };
    // Bytes of the form 10xxxxxx are skipped and the others counted, with no check for validity:
    // 0xFF counts as one, a lone 0x80 as none, and F0 9F 98 80 78 as two.
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"\xC3\xA9", 1}, {"\xFF", 1}, {"\x80", 0}, {"\xF0\x9F\x98\x80x", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_length(c.text), c.length) << ::testing::PrintToString(c.text);
}

TEST(Utf32ToWideFiltered, KeepsOnlyListedCharacters) {
    // The first eleven values are kept and the last nine dropped. 0xD7FF and 0xE000 stay on either
    // side of the surrogates, 0xFDCF and 0xFDE0 around the dropped 0xFDD5, and 0x1F600 goes
    // although it is a valid code point.
    const utf32_string in{0x09,   0x0A, 0x0D, 0x20, 0x7E, 0xA0,   0xD7FF, 0xE000, 0xFDCF, 0xFDE0,
                          0xFFFD, 0x08, 0x7F, 0x85, 0x9F, 0xD800, 0xFDD5, 0xFFFE, 0xFFFF, 0x1F600};
    const std::wstring kept{0x09,   0x0A,   0x0D,   0x20,   0x7E,  0xA0,
                            0xD7FF, 0xE000, 0xFDCF, 0xFDE0, 0xFFFD};
    EXPECT_EQ(utf32_to_wide_filtered(in), kept);
}

TEST(Utf8Locale, OneSharedObject) {
    const std::locale& a = utf8_locale();
    const std::locale& b = utf8_locale();
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(std::has_facet<std::ctype<wchar_t>>(a));
}

using corvane_test::ScopedEnv;

TEST(LocalToUtf8, UsesTheEnvironmentsLocale) {
    ScopedEnv env("LC_ALL", "C.UTF-8");
    EXPECT_EQ(local_to_utf8("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(local_to_utf8(""), "");
    // Invalid sequences are dropped, the rest kept; a NUL ends the text.
    EXPECT_EQ(local_to_utf8("a\xFF"
                            "b\xC3"),
              "ab");
    EXPECT_EQ(local_to_utf8(std::string("x\0y", 3)), "x");
}

TEST(LocalToUtf8, LeavesTheProcessLocaleAlone) {
    ScopedEnv env("LC_ALL", "C.UTF-8");
    // Copied into a string, because a later setlocale call may overwrite the buffer it returns.
    const std::string process_locale = std::setlocale(LC_ALL, nullptr);
    const locale_t thread_locale = uselocale(static_cast<locale_t>(0));

    // Another thread watches the process-wide locale while this one converts.
    std::atomic<bool> stop{false};
    std::atomic<int> switched{0};
    std::thread watcher([&] {
        while (!stop.load()) {
            if (process_locale != std::setlocale(LC_ALL, nullptr)) ++switched;
            std::this_thread::yield();
        }
    });
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
        // Counted here and checked after the join: a failing ASSERT in this loop would return with
        // the watcher still joinable, which ends the process.
        if (local_to_utf8("\xC3\xA9") != "\xC3\xA9") ++wrong;
    }
    stop = true;
    watcher.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(switched.load(), 0);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), process_locale);
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), thread_locale);
}

TEST(LocalToUtf8, UnknownLocaleFallsBackToTheThreadsLocale) {
    ScopedEnv env("LC_ALL", "xx_NOWHERE.UTF-8");
    const std::string process_locale = std::setlocale(LC_ALL, nullptr);
    // Pure ASCII, so the expected text does not depend on which locale the fallback finds.
    EXPECT_EQ(local_to_utf8("plain ascii"), "plain ascii");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), process_locale);
}

}  // namespace
