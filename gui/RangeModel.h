// Value models for QML sliders: a two-handle range inside fixed limits, and
// one value with changeable limits. Changes smaller than the tolerance are
// ignored; the stored values keep full precision and are rounded only when
// read. GUI thread.
#pragma once

#include <QObject>

#include <optional>
#include <utility>

namespace Gui {

class RangeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double min READ min CONSTANT)
    Q_PROPERTY(double max READ max CONSTANT)
    Q_PROPERTY(bool maxDefined READ maxDefined CONSTANT)
    Q_PROPERTY(bool doublePermitted READ doublePermitted CONSTANT)
    Q_PROPERTY(double leftValue READ leftValue WRITE setLeftValue NOTIFY leftValueChanged)
    Q_PROPERTY(double rightValue READ rightValue WRITE setRightValue NOTIFY rightValueChanged)
    Q_PROPERTY(bool set READ set NOTIFY setChanged)

public:
    // Without doublePermitted the values read as whole numbers.
    RangeModel(double min, double max, bool maxDefined, bool doublePermitted,
               QObject* parent = nullptr);

    double min() const { return min_; }
    double max() const { return max_; }
    bool maxDefined() const { return maxDefined_; }
    bool doublePermitted() const { return doublePermitted_; }

    // Two decimals, or rounded down (left) and up (right) to whole numbers.
    double leftValue() const;
    double rightValue() const;
    // Clamped to min and max respectively; the left value may still pass
    // the right one.
    void setLeftValue(double value);
    void setRightValue(double value);
    // The range differs from the full span.
    bool set() const;

    Q_INVOKABLE void reset();
    void setValues(double left, double right);
    // The left value when it lies more than 0.5 above min, the right value
    // when more than 0.5 below max.
    std::pair<std::optional<double>, std::optional<double>> bounds() const;

    // Closer than 0.001 (two decimals) or 0.1 (whole numbers).
    bool isClose(double a, double b) const;

signals:
    void leftValueChanged();
    void rightValueChanged();
    void setChanged();

private:
    const double min_;
    const double max_;
    const bool maxDefined_;
    double left_;
    double right_;
    const bool doublePermitted_;
};

class SliderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double min READ min NOTIFY minChanged)
    Q_PROPERTY(double max READ max NOTIFY maxChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

public:
    SliderModel(double min, double max, double value, QObject* parent = nullptr);

    double min() const { return min_; }
    double max() const { return max_; }
    double value() const { return value_; }

    // Not clamped to the limits.
    void setValue(double value);
    // A new limit that passes the value pulls the value along.
    void setMin(double min);
    void setMax(double max);

signals:
    void minChanged();
    void maxChanged();
    void valueChanged();

private:
    double min_;
    double max_;
    double value_;
};

}  // namespace Gui
