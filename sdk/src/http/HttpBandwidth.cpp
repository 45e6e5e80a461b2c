/*
 * Measures download speed over time windows and tells callers how long to pause to stay under a
 * limit. addBytes counts bytes in the current window and updates the speed, and a timer closes the
 * window, clears the count and arms itself again. limitWait compares the bytes counted so far with
 * what the limit permits. A mutex guards the shared counters, since callers and the timer may be
 * on different threads.
 */
#include "corvane/http/bandwidth.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane {
namespace http {

namespace {

const double noLimit = std::numeric_limits<double>::max();
// One read of the single downloader at most.
const double largestRead = 32768;

std::int64_t systemNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HttpBandwidth::~HttpBandwidth() = default;

void HttpBandwidth::resetLimit() {
    setLimit(noLimit);
}

HttpBandwidthImpl::HttpBandwidthImpl(boost::asio::io_context& io, std::int32_t tick)
    : HttpBandwidthImpl(io, tick, &systemNanoseconds) {}

// The clock must return nanoseconds; the tick is in milliseconds.
HttpBandwidthImpl::HttpBandwidthImpl(boost::asio::io_context& io, std::int32_t tick, Clock clock)
    : tick_(tick), defaultTick_(tick), timer_(io), limit_(noLimit), clock_(std::move(clock)) {
    resetLimit();
}

HttpBandwidthImpl::~HttpBandwidthImpl() {
    boost::system::error_code ignored;
    timer_.cancel(ignored);
}

// Call with the mutex held. The pending wait owns a reference to the meter, so the meter lives on
// until the wait is cancelled or its I/O context is destroyed.
void HttpBandwidthImpl::arm() {
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    timer_.expires_from_now(boost::posix_time::milliseconds(tick_), ignored);
    auto self = shared_from_this();
    timer_.async_wait([self](const boost::system::error_code& ec) { self->onTick(ec); });
}

void HttpBandwidthImpl::start() {
    boost::mutex::scoped_lock lock(mutex_);
    running_ = true;
    arm();
    lastTick_ = clock_();
}

void HttpBandwidthImpl::stop() {
    // Under the lock, so that any thread may stop the meter.
    boost::mutex::scoped_lock lock(mutex_);
    running_ = false;
    boost::system::error_code ignored;
    timer_.cancel(ignored);
}

std::int64_t HttpBandwidthImpl::elapsedMs(std::int64_t now) const {
    // Whole milliseconds, rounded toward zero; callers skip a result of 0 to avoid dividing by it.
    return (now - lastTick_) / 1000000;
}

void HttpBandwidthImpl::addBytes(std::uint64_t bytes) {
    boost::mutex::scoped_lock lock(mutex_);
    counted_ += bytes;
    const std::int64_t elapsed = elapsedMs(clock_());
    // 50000 bytes counted 250 ms into the window give 200000 bytes per second.
    if (elapsed > 0) speed_ = 1000.0 * static_cast<double>(counted_) / static_cast<double>(elapsed);
}

double HttpBandwidthImpl::speed() {
    boost::mutex::scoped_lock lock(mutex_);
    return speed_;
}

void HttpBandwidthImpl::setLimit(double limit) {
    // Written this way round so that NaN is refused too.
    if (!(limit > 0)) throw std::invalid_argument("bandwidth limit must be a positive number");
    boost::mutex::scoped_lock lock(mutex_);
    limit_ = limit;
    if (limit < largestRead) {
        // A tiny limit would stretch the window beyond what the timer holds.
        const double tick = std::floor(largestRead * 1000.0 / limit);
        const double largest = std::numeric_limits<std::int32_t>::max();
        tick_ = static_cast<std::int32_t>(tick < largest ? tick : largest);
    } else {
        tick_ = defaultTick_;
    }
}

double HttpBandwidthImpl::limit() {
    boost::mutex::scoped_lock lock(mutex_);
    return limit_;
}

bool HttpBandwidthImpl::isLimitReached() {
    boost::mutex::scoped_lock lock(mutex_);
    return speed_ >= limit_;
}

std::int64_t HttpBandwidth::limitWait(std::int64_t longest) {
    return isLimitReached() ? longest : 0;
}

std::int64_t HttpBandwidthImpl::limitWait(std::int64_t longest) {
    boost::mutex::scoped_lock lock(mutex_);
    // The count is also ahead when the speed has not caught up with it yet:
    // within the millisecond of a reset it keeps the last window's value.
    const double due = 1000.0 * static_cast<double>(counted_) / limit_ -
                       static_cast<double>(clock_() - lastTick_) / 1e6;
    if (speed_ < limit_ && !(due > 0)) return 0;
    if (longest <= 1 || !(due < static_cast<double>(longest))) return longest;
    // At least 1, for a speed still at the limit when nothing is due any more.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(due)));
}

std::int32_t HttpBandwidthImpl::tick() {
    boost::mutex::scoped_lock lock(mutex_);
    return tick_;
}

void HttpBandwidthImpl::onTick(const boost::system::error_code& ec) {
    if (ec) return;
    boost::mutex::scoped_lock lock(mutex_);
    // A wait that had already expired when stop() was called arrives without an error, so the flag
    // decides.
    if (!running_) return;
    const std::int64_t now = clock_();
    const std::int64_t elapsed = elapsedMs(now);
    // If the system clock was set back, the window stays open and keeps its count.
    if (elapsed > 0) {
        speed_ = 1000.0 * static_cast<double>(counted_) / static_cast<double>(elapsed);
        lastTick_ = now;
        counted_ = 0;
    }
    arm();
}

}  // namespace http
}  // namespace corvane
