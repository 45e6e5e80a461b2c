/*
 * Checks that logFormat emits a completed boost::format as one record with the given severity and
 * no channel.
 */
#include "corvane/http/log_format.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(LogFormat, WritesOneRecordOfTheSeverity) {
    corvane_test::LogCapture capture;
    corvane::logFormat(3,
                       boost::format("Cannot create directories: %1%. Error: %2%") % "/x" % "no");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message, "Cannot create directories: /x. Error: no");
    EXPECT_FALSE(records[0].channel);
}

TEST(LogFormat, UnfinishedFormatIsDroppedQuietly) {
    corvane_test::LogCapture capture;
    // Only %1% is filled, so Boost.Format throws when the text is requested; logFormat must
    // swallow that and write no record.
    EXPECT_NO_THROW(corvane::logFormat(4, boost::format("%1% and %2%") % "one"));
    EXPECT_TRUE(capture.records().empty());
}

}  // namespace
