/*
 * Checks a layer over Boost.Regex that turns engine failures into one exception type whose text
 * names the pattern. regex_match_checked matches a whole string, and regex_guard runs any callable
 * on behalf of a pattern. Failures are also logged, so tests install a LogCapture before provoking
 * one and then compare the record with the exception. The expected engine wording is obtained at
 * run time, which keeps the tests independent of Boost's exact messages.
 */
#include "corvane/regex.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace corvane;
using corvane_test::LogCapture;

TEST(RegexMatchChecked, FullMatchOnly) {
    const std::string abc = "abc";
    boost::smatch m = regex_match_checked(abc.begin(), abc.end(), std::string("a.c"));
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].str(), "abc");

    // The pattern fits the first three characters, but the leftover "d" spoils a full match. No
    // match is reported as an empty result, not as an exception.
    const std::string abcd = "abcd";
    EXPECT_TRUE(regex_match_checked(abcd.begin(), abcd.end(), "a.c").empty());
    EXPECT_TRUE(regex_match_checked(abcd, "a.c").empty());

    // The match results hold iterators into this string, so it must be a named variable that
    // outlives them. The size of 3 is the whole match plus two groups.
    const std::string key = "ffmpeg/video/crf[int]";
    boost::smatch parts = regex_match_checked(key, "ffmpeg/video/([^\\[]+)\\[([a-z]+)\\]");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].str(), "crf");
    EXPECT_EQ(parts[2].str(), "int");
}

TEST(RegexMatchChecked, BadPatternRaisesCurrentRegexErrorAndWarns) {
    LogCapture capture;
    // Compiling the same bad pattern directly yields the engine's own message, from which the
    // expected text is built below.
    const std::string text = "abc";
    std::string engine_text;
    try {
        boost::regex r("(");
    } catch (const boost::regex_error& e) {
        engine_text = e.what();
    }
    ASSERT_FALSE(engine_text.empty());

    try {
        regex_match_checked(text, "(");
        FAIL() << "no exception";
    } catch (const CurrentRegexError& e) {
        EXPECT_EQ(std::string(e.what()), "Regex '(', " + engine_text);
        // The engine's error code survives the change of exception type, so callers can still
        // branch on it.
        EXPECT_EQ(e.code(), boost::regex_constants::error_paren);
    }
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message, "Regex '(', " + engine_text);
    EXPECT_FALSE(records[0].channel);

    // Also caught as the engine's own error and as a std::runtime_error.
    EXPECT_THROW(regex_match_checked(text, "("), boost::regex_error);
    EXPECT_THROW(regex_match_checked(text, "[a-"), std::runtime_error);
}

TEST(RegexMatchChecked, WidePatternStandsInUtf8) {
    LogCapture capture;
    const std::wstring text = L"x";
    try {
        regex_match_checked(text, std::wstring(L"(\u00E9"));
        FAIL() << "no exception";
    } catch (const CurrentRegexError& e) {
        // The prefix is 13 bytes long because the accented letter takes two bytes in UTF-8. What
        // follows is the engine's message and is left unchecked.
        EXPECT_EQ(std::string(e.what()).compare(0, 13, "Regex '(\xC3\xA9', "), 0) << e.what();
    }
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message.compare(0, 13, "Regex '(\xC3\xA9', "), 0);

    const std::wstring word = L"caf\u00E9";
    EXPECT_FALSE(regex_match_checked(word, std::wstring(L"caf.")).empty());
}

// An exception unrelated to regexes is logged together with the pattern and then reaches the
// caller with its original type.
TEST(RegexGuard, OtherExceptionsKeepTheirType) {
    LogCapture capture;
    // The lambda only throws, so the explicit return type is what makes it a callable returning
    // int and not void.
    EXPECT_THROW(regex_guard(std::string("p+"),
                             []() -> int { throw std::logic_error("not a regex problem"); }),
                 std::logic_error);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message.compare(0, 11, "Regex 'p+',"), 0) << records[0].message;
    EXPECT_NE(records[0].message.find("not a regex problem"), std::string::npos);

    // On success the callable's result is handed straight through.
    EXPECT_EQ(regex_guard(std::string("p"), [] { return 5; }), 5);
}

TEST(RegexGuard, MatchesBeyondTheEngineLimitsRaiseCurrentRegexError) {
    // Nested choices over a run of blanks that never ends in "=": Boost
    // gives up with its complexity error, a plain std::runtime_error.
    const std::string pattern = "\\s*([^=]+)\\s*=";
    // Both blank runs and the group between them can take tabs, so the 150 tabs can be divided in
    // thousands of ways, and each fails because no "=" follows.
    const std::string text = "x" + std::string(150, '\t') + "y";
    std::string engine_text;
    try {
        boost::smatch m;
        boost::regex_search(text, m, boost::regex(pattern));
    } catch (const std::runtime_error& e) {
        engine_text = e.what();
    }
    ASSERT_FALSE(engine_text.empty()) << "the engine found its way after all";

    LogCapture capture;
    try {
        // The pattern is compiled inside the callable, so errors from compiling and from matching
        // both pass through the guard.
        regex_guard(pattern, [&] {
            boost::smatch m;
            return boost::regex_search(text, m, boost::regex(pattern));
        });
        FAIL() << "no exception";
    } catch (const CurrentRegexError& e) {
        EXPECT_EQ(std::string(e.what()), "Regex '" + pattern + "', " + engine_text);
        // A plain std::runtime_error carries no regex code, so the guard has to supply this one
        // when it converts the error.
        EXPECT_EQ(e.code(), boost::regex_constants::error_complexity);
    }
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "Regex '" + pattern + "', " + engine_text);

    const std::wstring wide_pattern(L"\\s*([^=]+)\\s*=");
    const std::wstring wide(L"x" + std::wstring(150, L'\t') + L"y");
    EXPECT_THROW(regex_guard(wide_pattern,
                             [&] {
                                 boost::wsmatch m;
                                 return boost::regex_search(wide, m, boost::wregex(wide_pattern));
                             }),
                 CurrentRegexError);
    // Other runtime errors keep their type.
    EXPECT_THROW(regex_guard(pattern, []() -> int { throw std::runtime_error("complexity"); }),
                 std::runtime_error);
    // The check above would also accept CurrentRegexError, which derives from std::runtime_error.
    // Catching the derived type first tells them apart, and shows that the word "complexity" in a
    // message is not enough for conversion.
    try {
        regex_guard(pattern, []() -> int { throw std::runtime_error("complexity"); });
    } catch (const CurrentRegexError&) {
        ADD_FAILURE() << "a runtime error of the routine became a regex error";
    } catch (const std::runtime_error&) {
    }
}

TEST(MakeRegexErrorText, Format) {
    // The percent sign comes through literally, so a pattern is never treated as a format string.
    EXPECT_EQ(makeRegexErrorText("a%b", "bad"), "Regex 'a%b', bad");
    EXPECT_EQ(makeRegexErrorText(std::wstring(L"\u20AC"), "x"), "Regex '\xE2\x82\xAC', x");
}

TEST(CurrentRegexErrorTest, KeepsTheEngineErrorInItsBase) {
    const boost::regex_error engine(boost::regex_constants::error_brack);
    const CurrentRegexError e(engine, "[");
    EXPECT_EQ(e.code(), boost::regex_constants::error_brack);
    EXPECT_EQ(std::string(e.what()), "Regex '[', " + std::string(engine.what()));
    // Code that catches the base type must see the full text with the pattern, not just the
    // engine's part.
    const std::runtime_error& base = e;
    EXPECT_EQ(std::string(base.what()), e.what());
}

}  // namespace
