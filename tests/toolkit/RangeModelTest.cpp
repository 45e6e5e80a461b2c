/*
 * Pins how the range and slider models round, clamp, ignore small changes and announce the rest.
 * Two tables drive the range model, one through its single setters and read-back values, the other
 * through setValues() and the optional bounds derived from it. Single tests then use signal spies
 * or an ordered log to check which changes are announced. Much of this rests on the difference
 * between the stored value and the rounded one the getters return.
 */
#include "gui/RangeModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

struct RangeCase {
    const char* name;
    bool doublePermitted;
    double left;   // written first (NaN: not written)
    double right;  // written second (NaN: not written)
    double expectedLeft;
    double expectedRight;
    bool expectedSet;
};

// NaN compares unequal even to itself, so the test has to detect it with std::isnan rather than
// ==.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

class RangeModelCases : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeModelCases, ReadBackOnZeroToHundred) {
    const RangeCase& c = GetParam();
    Gui::RangeModel model(0, 100, true, c.doublePermitted);
    // Left goes first, while right is still 100. In LeftMayPassRight the later 20 then lands below
    // the stored 80, and neither value is pushed aside.
    if (!std::isnan(c.left)) model.setLeftValue(c.left);
    if (!std::isnan(c.right)) model.setRightValue(c.right);
    EXPECT_DOUBLE_EQ(model.leftValue(), c.expectedLeft);
    EXPECT_DOUBLE_EQ(model.rightValue(), c.expectedRight);
    // This follows the stored value, not the rounded one: in DoubleSmallStep 0.002 reads back as
    // 0, yet the range counts as set.
    EXPECT_EQ(model.set(), c.expectedSet);
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeModelCases,
                         ::testing::Values(
                             // Whole numbers: left rounds down, right rounds up.
                             RangeCase{"WholeRounding", false, 10.4, 89.2, 10, 90, true},
                             RangeCase{"FullSpanIsNotSet", false, none, none, 0, 100, false},
                             RangeCase{"BelowMinStoresMin", false, -5, none, 0, 100, false},
                             RangeCase{"AboveMaxStoresMax", false, none, 150, 0, 100, false},
                             // Closer than 0.1 to the stored min: ignored, still not set.
                             RangeCase{"WholeTolerance", false, 0.05, none, 0, 100, false},
                             RangeCase{"LeftMayPassRight", false, 80, 20, 80, 20, true},
                             // Two decimals.
                             RangeCase{"TwoDecimals", true, 12.3456, 87.654, 12.35, 87.65, true},
                             RangeCase{"DoubleTolerance", true, 0.0005, none, 0, 100, false},
                             RangeCase{"DoubleSmallStep", true, 0.002, none, 0, 100, true}),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST(RangeModel, ChangesWithinToleranceAreIgnoredEntirely) {
    Gui::RangeModel model(0, 100, false, true);
    model.setLeftValue(12.3456);
    QSignalSpy left(&model, &Gui::RangeModel::leftValueChanged);
    QSignalSpy set(&model, &Gui::RangeModel::setChanged);
    // 12.3451 is 0.0005 from the stored 12.3456 but 0.0049 from the 12.35 that is read back.
    // Silence here shows that the distance is taken from the unrounded value.
    model.setLeftValue(12.3451);
    EXPECT_EQ(left.count(), 0);
    EXPECT_EQ(set.count(), 0);
    EXPECT_DOUBLE_EQ(model.leftValue(), 12.35);
    // The stored value kept its precision: one more step away now counts.
    model.setLeftValue(12.344);
    EXPECT_EQ(left.count(), 1);
    // setChanged comes with the accepted change although left was off its minimum both before and
    // after.
    EXPECT_EQ(set.count(), 1);
}

TEST(RangeModel, ResetAnnouncesAlwaysAndSetValuesClamps) {
    Gui::RangeModel model(0, 100, false, false);
    QSignalSpy left(&model, &Gui::RangeModel::leftValueChanged);
    QSignalSpy right(&model, &Gui::RangeModel::rightValueChanged);
    QSignalSpy set(&model, &Gui::RangeModel::setChanged);
    model.reset();
    // The model already held 0 and 100, so these signals come without any change of value.
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(set.count(), 1);

    model.setValues(-10, 30);
    EXPECT_DOUBLE_EQ(model.leftValue(), 0);
    EXPECT_DOUBLE_EQ(model.rightValue(), 30);
    model.reset();
    EXPECT_DOUBLE_EQ(model.rightValue(), 100);
    EXPECT_FALSE(model.set());
}

struct BoundsCase {
    const char* name;
    bool doublePermitted;
    double left;
    double right;
    // An empty optional means that side sets no limit.
    std::optional<double> lower;
    std::optional<double> upper;
};

class RangeModelBounds : public ::testing::TestWithParam<BoundsCase> {};

// A side yields a bound once it is more than the margin from its end: 0.4 gives none, 0.6 gives
// 0.6, and likewise 99.6 against 99.4 at the top.
TEST_P(RangeModelBounds, MarginOfHalf) {
    const BoundsCase& c = GetParam();
    Gui::RangeModel model(0, 100, true, c.doublePermitted);
    model.setValues(c.left, c.right);
    const auto bounds = model.bounds();
    EXPECT_EQ(bounds.first, c.lower);
    EXPECT_EQ(bounds.second, c.upper);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeModelBounds,
    ::testing::Values(BoundsCase{"Full", false, 0, 100, std::nullopt, std::nullopt},
                      BoundsCase{"LowerOnly", false, 10, 100, 10.0, std::nullopt},
                      BoundsCase{"UpperOnly", true, 0, 42.25, std::nullopt, 42.25},
                      BoundsCase{"WithinMargin", true, 0.4, 99.6, std::nullopt, std::nullopt},
                      BoundsCase{"Both", true, 0.6, 99.4, 0.6, 99.4}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

TEST(SliderModel, LimitsPullTheValueAndSmallStepsAreIgnored) {
    Gui::SliderModel slider(0, 10, 5);
    std::vector<std::string> seen;
    QObject::connect(&slider, &Gui::SliderModel::minChanged, [&] { seen.push_back("min"); });
    QObject::connect(&slider, &Gui::SliderModel::maxChanged, [&] { seen.push_back("max"); });
    QObject::connect(&slider, &Gui::SliderModel::valueChanged, [&] { seen.push_back("value"); });

    slider.setValue(5.05);
    EXPECT_TRUE(seen.empty());
    EXPECT_DOUBLE_EQ(slider.value(), 5);

    slider.setMin(7);
    // The limit is announced before the value it pulls along, here from 5 up to 7.
    EXPECT_EQ(seen, (std::vector<std::string>{"min", "value"}));
    EXPECT_DOUBLE_EQ(slider.value(), 7);

    seen.clear();
    // The new maximum lies below the minimum of 7; it is taken all the same, and the value follows
    // it down to 6.
    slider.setMax(6);
    EXPECT_EQ(seen, (std::vector<std::string>{"max", "value"}));
    EXPECT_DOUBLE_EQ(slider.value(), 6);

    seen.clear();
    slider.setMax(20);
    // The pull goes through the value's own tolerance.
    slider.setMin(6.05);
    // The value 6 is just 0.05 below the new minimum, so the pull is ignored: no "value" entry,
    // and the value stays slightly under its limit.
    EXPECT_EQ(seen, (std::vector<std::string>{"max", "min"}));
    EXPECT_DOUBLE_EQ(slider.value(), 6);

    // Not clamped to the limits.
    slider.setValue(50);
    EXPECT_DOUBLE_EQ(slider.value(), 50);
}

}  // namespace
