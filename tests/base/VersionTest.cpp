/*
 * Checks how Version orders version texts and shortens them, using tables that include malformed
 * input. Comparison works on numbers, not on text, so 1.9 comes before 1.10.
 */
#include "base/Version.h"

#include <gtest/gtest.h>

namespace {

TEST(Version, IsLessComparesFourNumericParts) {
    // Both flags false means equal. Missing parts count as zero, a fifth is ignored, and other
    // characters can separate parts: "1.2b3" equals 1.2.3.0. A text that does not start with a
    // number, such as "v2.0", counts as all zeros.
    const struct {
        const char* a;
        const char* b;
        bool less;
        bool greater;
    } rows[] = {
        {"1.9", "1.10", true, false},
        {"1.2", "1.2.0.0", false, false},
        {"1.2.3.4.5", "1.2.3.4.9", false, false},
        {"1-2-3", "1.2.3", false, false},
        {"1.2b3", "1.2.3.0", false, false},
        {"2.1beta", "2.1.0.0", false, false},
        {"1..2", "1", false, false},
        {"1..2", "1.0.0.1", true, false},
        {"", "0.0.0.1", true, false},
        {"", "0", false, false},
        {"   ", "0.0.0.0", false, false},
        {"v2.0", "0.0.0.1", true, false},
        {" 1. 2", "1.2", false, false},
        {"-1.0", "0.0", true, false},
        {"2.0.1.1055", "2.0.1.999", false, true},
        {"3", "2.99.99.99", false, true},
        // An overflowing part is the largest int and ends the reading.
        {"99999999999.5", "2147483647.0", false, false},
        {"1.99999999999.7", "1.2147483647", false, false},
    };
    for (const auto& row : rows) {
        const QString a = QString::fromUtf8(row.a);
        const QString b = QString::fromUtf8(row.b);
        EXPECT_EQ(Base::Version::isLess(a, b), row.less) << row.a << " < " << row.b;
        // The swapped call tells equal from greater, which one direction alone cannot.
        EXPECT_EQ(Base::Version::isLess(b, a), row.greater) << row.b << " < " << row.a;
    }
}

TEST(Version, MinimizeDropsZeroThirdAndFourthParts) {
    // Two parts remain at the least, so "3" becomes 3.0, and the fourth is dropped even when it is
    // not zero.
    const struct {
        const char* version;
        const char* expected;
    } rows[] = {
        {"2.5.0.123", "2.5"}, {"2.5.1", "2.5.1"},     {"10.2.3.4", "10.2.3"}, {"3", "3.0"},
        {"", "0.0"},          {"3.0.2.100", "3.0.2"}, {"v1.2", "0.0"},        {"1.2.x", "1.2"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Base::Version::minimize(QString::fromUtf8(row.version)), row.expected)
            << row.version;
}

}  // namespace
