/*
 * Holds the numbers behind the sliders and tells QML when they move. A setter first drops changes
 * within the tolerance, then stores the value and signals. In RangeModel each handle is held to
 * its own outer limit, and set() and bounds() are derived from the handles on each call.
 */
#include "gui/RangeModel.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace Gui {

namespace {

constexpr double sliderTolerance = 0.1;
constexpr double boundsMargin = 0.5;

// Rounds by way of text: 3.14159 becomes "3.14" and then 3.14.
double twoDecimals(double value) {
    return QString::number(value, 'f', 2).toDouble();
}

}  // namespace

RangeModel::RangeModel(double min, double max, bool maxDefined, bool doublePermitted,
                       QObject* parent)
    : QObject(parent),
      min_(min),
      max_(max),
      maxDefined_(maxDefined),
      left_(min),
      right_(max),
      doublePermitted_(doublePermitted) {}

bool RangeModel::isClose(double a, double b) const {
    return std::abs(a - b) < (doublePermitted_ ? 0.001 : 0.1);
}

// Rounding down here and up in rightValue widens the range shown: 2.3 and 7.6 read as 2 and 8.
double RangeModel::leftValue() const {
    return doublePermitted_ ? twoDecimals(left_) : std::floor(left_);
}

double RangeModel::rightValue() const {
    return doublePermitted_ ? twoDecimals(right_) : std::ceil(right_);
}

void RangeModel::setLeftValue(double value) {
    if (isClose(value, left_)) return;
    left_ = std::max(min_, value);
    emit leftValueChanged();
    emit setChanged();
}

void RangeModel::setRightValue(double value) {
    if (isClose(value, right_)) return;
    right_ = std::min(max_, value);
    emit rightValueChanged();
    emit setChanged();
}

bool RangeModel::set() const {
    return !(isClose(right_, max_) && isClose(left_, min_));
}

// Writes the fields directly, since the setters would ignore a handle that is off its limit by
// less than the tolerance.
void RangeModel::reset() {
    left_ = min_;
    right_ = max_;
    emit leftValueChanged();
    emit rightValueChanged();
    emit setChanged();
}

void RangeModel::setValues(double left, double right) {
    // Clamping before the setter's tolerance test matters: with min 0 and the handle already at 0,
    // -5 becomes 0 and no signal is sent.
    setLeftValue(std::max(min_, left));
    setRightValue(std::min(max_, right));
}

std::pair<std::optional<double>, std::optional<double>> RangeModel::bounds() const {
    std::pair<std::optional<double>, std::optional<double>> result;
    // With min 0, a left value of 0.4 gives no bound, while 0.6 is returned unrounded.
    if (left_ > min_ + boundsMargin) result.first = left_;
    if (right_ < max_ - boundsMargin) result.second = right_;
    return result;
}

SliderModel::SliderModel(double min, double max, double value, QObject* parent)
    : QObject(parent), min_(min), max_(max), value_(value) {}

void SliderModel::setValue(double value) {
    if (std::abs(value_ - value) < sliderTolerance) return;
    value_ = value;
    emit valueChanged();
}

void SliderModel::setMin(double min) {
    if (std::abs(min_ - min) < sliderTolerance) return;
    min_ = min;
    emit minChanged();
    // Raising min from 0 to 5 with the value at 3 moves the value to 5; handlers of minChanged
    // still see 3.
    if (min_ > value_) setValue(min_);
}

void SliderModel::setMax(double max) {
    if (std::abs(max_ - max) < sliderTolerance) return;
    max_ = max;
    emit maxChanged();
    if (max_ < value_) setValue(max_);
}

}  // namespace Gui
