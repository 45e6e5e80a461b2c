/*
 * Turns reported values into rate samples and, on each timer tick, into a speed and an estimate.
 * setValue stores the value, may add a sample and announces completeness; update averages the
 * samples and announces the other three properties. Both measure in running time, which
 * elapsedTime puts together from finished runs and the current one, so pauses do not lower the
 * rate.
 */
#include "base/Progress.h"

#include <cmath>
#include <memory>
#include <numeric>
#include <utility>

namespace Base {

namespace {

Progress::Clock systemClock() {
    // std::function needs a copyable target, so the timer sits behind a shared pointer and copies
    // of the clock count from the same start.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

}  // namespace

Progress::Progress(qlonglong beginValue, qlonglong endValue, int interval, qlonglong minValueDelta,
                   QObject* parent)
    : Progress(beginValue, endValue, interval, minValueDelta, systemClock(), parent) {}

Progress::Progress(qlonglong beginValue, qlonglong endValue, int interval, qlonglong minValueDelta,
                   Clock clock, QObject* parent)
    : QObject(parent),
      beginValue_(static_cast<quint64>(beginValue)),
      endValue_(static_cast<quint64>(endValue)),
      value_(beginValue_),
      minValueDelta_(static_cast<quint64>(minValueDelta)),
      sampleValue_(beginValue_),
      interval_(interval),
      clock_(std::move(clock)) {
    connect(&timer_, &QTimer::timeout, this, &Progress::update);
}

int Progress::completeness() const {
    // An empty range would divide by zero.
    if (endValue_ == beginValue_) return 0;
    // Integer division rounds down: begin 100, end 300 and value 150 give 50 * 100 / 200 = 25.
    return static_cast<int>((value_ - beginValue_) * 100 / (endValue_ - beginValue_));
}

double Progress::speed() const {
    if (!isRunning() || std::isnan(speed_) || speed_ < 0.0) return 0.0;
    return speed_;
}

qlonglong Progress::elapsedTime() const {
    return isRunning() ? accumulatedTime_ + (clock_() - runStart_) : accumulatedTime_;
}

void Progress::setValue(qlonglong value) {
    const quint64 v = static_cast<quint64>(value);
    if (v < beginValue_ || v > endValue_) return;
    const qint64 now = elapsedTime();
    value_ = v;
    valueTime_ = now;
    // A value below the last sample would make the unsigned rise wrap into a
    // huge rate; such a value takes no sample.
    if (isRunning() && value_ >= sampleValue_ && value_ - sampleValue_ >= minValueDelta_ &&
        now != sampleTime_) {
        if (rates_.size() == static_cast<std::size_t>(windowSize)) rates_.pop_front();
        // Units per millisecond: a rise of 5000 in 250 ms is a rate of 20. The time test above
        // keeps the divisor from being zero.
        rates_.push_back(static_cast<double>(value_ - sampleValue_) /
                         static_cast<double>(now - sampleTime_));
        sampleValue_ = value_;
        sampleTime_ = now;
    }
    emit completenessChanged(
        PropertyChangedSignalArgs(this, QStringLiteral("completeness"), completeness()));
}

void Progress::update() {
    const qint64 now = elapsedTime();
    // After more than 20 seconds of running time without an accepted value the old rates no longer
    // count, and speed and estimate fall back to 0 and -1.
    if (isRunning() && now - valueTime_ <= staleAfter && !rates_.empty()) {
        const double mean =
            std::accumulate(rates_.begin(), rates_.end(), 0.0) / static_cast<double>(rates_.size());
        // At 20 per ms, 10000 left take 500 ms. With a minValueDelta of 0, repeated equal values
        // give zero rates, so a mean near zero yields no estimate.
        remainingTime_ = std::fabs(mean) <= 1e-12
                             ? -1
                             : static_cast<qint64>(static_cast<double>(endValue_ - value_) / mean);
        // Eight times the count per second: a mean of 20 per ms becomes 160000.
        speed_ = mean * 8 * 1000;
    } else {
        speed_ = 0.0;
        remainingTime_ = -1;
    }
    emit speedChanged(PropertyChangedSignalArgs(this, QStringLiteral("speed"), speed()));
    emit elapsedTimeChanged(
        PropertyChangedSignalArgs(this, QStringLiteral("elapsedTime"), qlonglong(now)));
    emit remainingTimeChanged(PropertyChangedSignalArgs(this, QStringLiteral("remainingTime"),
                                                        qlonglong(remainingTime_)));
}

bool Progress::start() {
    if (isRunning()) return false;
    const qint64 now = accumulatedTime_;
    // Sampling restarts at the current value, so a change made while stopped is not measured as
    // progress of the new run. Earlier rates stay in the window.
    sampleValue_ = value_;
    sampleTime_ = now;
    valueTime_ = now;
    runStart_ = clock_();
    // The active timer is the running state, so runStart_ is set before it starts.
    timer_.start(interval_);
    return true;
}

bool Progress::stop() {
    if (!isRunning()) return false;
    accumulatedTime_ += clock_() - runStart_;
    timer_.stop();
    return true;
}

void Progress::reset() {
    timer_.stop();
    accumulatedTime_ = 0;
    value_ = beginValue_;
    sampleValue_ = beginValue_;
    sampleTime_ = 0;
    valueTime_ = 0;
    speed_ = 0.0;
    // No estimate, as after construction.
    remainingTime_ = -1;
    rates_.clear();
}

}  // namespace Base
