// Follows a count from a begin value to an end value and publishes its
// completeness, speed, running time and an estimate of the time left. Speed
// and estimate come from a moving average of the 20 newest rate samples and
// are refreshed on each tick. Times are milliseconds of running time (between
// start and stop); -1 means no estimate. The thread that owns it.
#pragma once

#include "base/NotifyObject.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace Base {

class Progress : public QObject {
    Q_OBJECT
    Q_PROPERTY(qlonglong beginValue READ beginValue CONSTANT)
    Q_PROPERTY(qlonglong endValue READ endValue CONSTANT)
    Q_PROPERTY(qlonglong value READ value WRITE setValue)
    Q_PROPERTY(int completeness READ completeness NOTIFY completenessChanged)
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(qlonglong elapsedTime READ elapsedTime NOTIFY elapsedTimeChanged)
    Q_PROPERTY(qlonglong remainingTime READ remainingTime NOTIFY remainingTimeChanged)

public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr int windowSize = 20;
    static constexpr qint64 staleAfter = 20000;

    Progress(qlonglong beginValue, qlonglong endValue, int interval, qlonglong minValueDelta,
             QObject* parent = nullptr);
    // The same, with running time read from `clock` instead of the system's.
    Progress(qlonglong beginValue, qlonglong endValue, int interval, qlonglong minValueDelta,
             Clock clock, QObject* parent = nullptr);

    qlonglong beginValue() const { return static_cast<qlonglong>(beginValue_); }
    qlonglong endValue() const { return static_cast<qlonglong>(endValue_); }
    qlonglong value() const { return static_cast<qlonglong>(value_); }
    // Ignored outside beginValue..endValue.
    void setValue(qlonglong value);
    int completeness() const;
    // 0 while stopped.
    double speed() const;
    qlonglong elapsedTime() const;
    qlonglong remainingTime() const { return remainingTime_; }

    Q_INVOKABLE bool start();
    Q_INVOKABLE bool stop();
    Q_INVOKABLE void reset();
    bool isRunning() const { return timer_.isActive(); }

signals:
    void completenessChanged(const Base::PropertyChangedSignalArgs& args);
    void speedChanged(const Base::PropertyChangedSignalArgs& args);
    void elapsedTimeChanged(const Base::PropertyChangedSignalArgs& args);
    void remainingTimeChanged(const Base::PropertyChangedSignalArgs& args);

public slots:
    void update();

private:
    quint64 beginValue_;
    quint64 endValue_;
    quint64 value_;
    quint64 minValueDelta_;
    quint64 sampleValue_;
    qint64 sampleTime_ = 0;
    qint64 valueTime_ = 0;
    int interval_;
    double speed_ = 0.0;
    qint64 remainingTime_ = -1;
    qint64 accumulatedTime_ = 0;
    std::deque<double> rates_;
    Clock clock_;
    qint64 runStart_ = 0;
    QTimer timer_;
};

}  // namespace Base
