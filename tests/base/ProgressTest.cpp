/*
 * Drives Base::Progress with a clock that moves only when a test changes now_. The usual path is
 * start(), then a clock step and setValue() for each sample, then update(), after which speed and
 * remaining time are read. The expected speed is the mean rate per millisecond times 8000, and the
 * expected remaining time is the distance to the end divided by that mean. A remaining time of -1
 * means that there is no estimate.
 */
#include "base/Progress.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

namespace {

using Base::Progress;

// A tracker on a clock the test moves by hand.
class ProgressTest : public ::testing::Test {
protected:
    // The lambda captures the fixture and reads now_ at each call, so a tracker sees later clock
    // steps but must not outlive the fixture.
    std::unique_ptr<Progress> make(qlonglong begin, qlonglong end, qlonglong minDelta = 0) {
        return std::make_unique<Progress>(begin, end, 2000, minDelta, [this] { return now_; });
    }
    void at(qint64 ms) { now_ = ms; }
    qint64 now_ = 1000;
};

TEST_F(ProgressTest, RenderEstimate) {
    auto progress = make(0, 100);
    ASSERT_TRUE(progress->start());
    at(1000 + 2000);
    progress->setValue(5);
    // With the first one this makes five samples of 5 per 2000 ms, a mean of 0.0025 per ms. That
    // gives a speed of 0.0025 * 8000 = 20 and a remaining time of (100 - 25) / 0.0025 = 30000 ms.
    for (qlonglong value : {10, 15, 20, 25}) {
        now_ += 2000;
        progress->setValue(value);
    }
    // Made after the samples, so the one signal counted below comes from update().
    QSignalSpy remaining(progress.get(), &Progress::remainingTimeChanged);
    progress->update();
    EXPECT_EQ(progress->remainingTime(), 30000);
    EXPECT_DOUBLE_EQ(progress->speed(), 20.0);
    EXPECT_EQ(progress->elapsedTime(), 10000);
    EXPECT_EQ(progress->completeness(), 25);
    ASSERT_EQ(remaining.count(), 1);
    const auto args = remaining.at(0).at(0).value<Base::PropertyChangedSignalArgs>();
    EXPECT_EQ(args.propertyName(), QStringLiteral("remainingTime"));
    EXPECT_EQ(args.newValue(), QVariant(qlonglong(30000)));
    // There was no estimate before this one, and the signal reports that as an invalid old value.
    EXPECT_FALSE(args.oldValue().isValid());
    EXPECT_EQ(args.sender(), progress.get());
}

TEST_F(ProgressTest, MeanCoversTwentyNewestSamples) {
    auto progress = make(0, 1000);
    progress->start();
    // One slow sample (1 per ms), then twenty at 0.5 per ms push it out.
    now_ += 10;
    progress->setValue(10);
    qlonglong value = 10;
    // Nineteen samples of 0.5 join the first of 1.0, which fills the window of twenty: the mean is
    // 10.5 / 20 = 0.525, the speed 4200.
    for (int i = 0; i < 19; ++i) {
        now_ += 10;
        progress->setValue(value += 5);
    }
    progress->update();
    EXPECT_DOUBLE_EQ(progress->speed(), (1.0 + 19 * 0.5) / 20 * 8000);
    // The twenty-first sample drops the oldest, leaving a mean of exactly 0.5. The value is now
    // 110, so (1000 - 110) / 0.5 = 1780 ms remain.
    now_ += 10;
    progress->setValue(value += 5);
    progress->update();
    EXPECT_DOUBLE_EQ(progress->speed(), 0.5 * 8000);
    EXPECT_EQ(progress->remainingTime(), static_cast<qint64>((1000 - value) / 0.5));
}

TEST_F(ProgressTest, SameMillisecondAndZeroRateTakeNoEstimate) {
    auto progress = make(0, 100);
    progress->start();
    now_ += 100;
    progress->setValue(10);
    progress->setValue(20);  // same millisecond: no second sample
    progress->update();
    // Only the rise to 10 over 100 ms counts, a rate of 0.1.
    EXPECT_DOUBLE_EQ(progress->speed(), 0.1 * 8000);

    auto flat = make(0, 100);
    flat->start();
    now_ += 100;
    flat->setValue(0);  // rise 0 with a minimum step of 0: a sample of rate 0
    flat->update();
    // A mean rate of 0 cannot divide the remaining distance, so the estimate stays at -1.
    EXPECT_EQ(flat->remainingTime(), -1);
    EXPECT_DOUBLE_EQ(flat->speed(), 0.0);
}

TEST_F(ProgressTest, StoppedTimeNotCounted) {
    auto progress = make(0, 100);
    progress->start();
    now_ += 1000;
    // start() and stop() return whether they changed the state, so the second call in a row gives
    // false.
    EXPECT_TRUE(progress->stop());
    EXPECT_FALSE(progress->stop());
    now_ += 50000;
    EXPECT_EQ(progress->elapsedTime(), 1000);
    progress->setValue(10);  // while stopped: value taken, no sample
    EXPECT_EQ(progress->value(), 10);
    EXPECT_DOUBLE_EQ(progress->speed(), 0.0);
    EXPECT_TRUE(progress->start());
    EXPECT_FALSE(progress->start());
    now_ += 1000;
    progress->setValue(20);
    EXPECT_EQ(progress->elapsedTime(), 2000);
    progress->update();
    // 20 units over 2000 ms of running give 0.01 per ms; with the 50000 ms pause counted, the rate
    // would be near 0.0004.
    EXPECT_DOUBLE_EQ(progress->speed(), 0.01 * 8000) << "the sample spans the running time only";
}

TEST_F(ProgressTest, LongGapGivesNoEstimateThenOneSampleOverIt) {
    auto progress = make(0, 1000);
    progress->start();
    now_ += 1000;
    progress->setValue(100);  // 0.1 per ms
    now_ += 20001;
    // After 20001 ms without a sample, update() withdraws the estimate but keeps the old sample:
    // the next mean still averages its 0.1 with 200 / 20001.
    progress->update();
    EXPECT_DOUBLE_EQ(progress->speed(), 0.0);
    EXPECT_EQ(progress->remainingTime(), -1);
    progress->setValue(300);  // 200 over 20001 ms
    progress->update();
    EXPECT_DOUBLE_EQ(progress->speed(), (0.1 + 200.0 / 20001) / 2 * 8000);
}

TEST_F(ProgressTest, OutOfRangeAndLoweredValues) {
    auto progress = make(10, 20);
    QSignalSpy completeness(progress.get(), &Progress::completenessChanged);
    progress->start();
    now_ += 100;
    // Values outside 10 to 20 are ignored, not clamped, so neither the value nor the completeness
    // moves.
    progress->setValue(9);
    progress->setValue(21);
    EXPECT_EQ(progress->value(), 10);
    EXPECT_EQ(completeness.count(), 0);
    progress->setValue(15);
    // Completeness is measured from begin: (15 - 10) / (20 - 10) is 50 percent.
    EXPECT_EQ(progress->completeness(), 50);
    EXPECT_EQ(completeness.count(), 1);
    // A value below the last sample takes none (no wrapped rise).
    now_ += 100;
    progress->setValue(12);
    progress->update();
    // The lowered value changes the completeness but not the mean, which stays at 5 over 100 ms.
    EXPECT_DOUBLE_EQ(progress->speed(), 5.0 / 100 * 8000);
    EXPECT_EQ(completeness.count(), 2);
}

TEST_F(ProgressTest, EqualBeginAndEnd) {
    auto progress = make(5, 5);
    progress->setValue(5);
    // An empty range has no width to divide by and reports 0, even with the value at its end.
    EXPECT_EQ(progress->completeness(), 0);
    progress->setValue(6);
    EXPECT_EQ(progress->value(), 5);
}

TEST_F(ProgressTest, ResetLeavesNoEstimate) {
    auto progress = make(0, 100);
    EXPECT_EQ(progress->remainingTime(), -1);
    progress->start();
    now_ += 100;
    progress->setValue(50);
    progress->update();
    // 50 units in 100 ms is 0.5 per ms, so the other 50 need 100 ms.
    EXPECT_EQ(progress->remainingTime(), 100);
    progress->reset();
    EXPECT_EQ(progress->remainingTime(), -1);
    EXPECT_EQ(progress->elapsedTime(), 0);
    EXPECT_EQ(progress->value(), 0);
    EXPECT_FALSE(progress->isRunning());
}

}  // namespace
