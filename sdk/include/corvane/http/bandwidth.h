// The bandwidth meter: counts the bytes downloads receive, turns them into a
// speed in bytes per second and answers whether a speed limit is reached.
//
// The speed is the bytes counted since the last reset divided by the time
// since that reset; a periodic tick on the meter's I/O context closes the
// window and starts a new one. Below 32768 B/s the window is stretched to
// the time one 32768-byte read takes at the limit.
//
// Every operation takes the meter's lock and may be called from any thread;
// the tick runs on the I/O context given at construction. The pending tick
// holds a shared pointer to the meter, so a started meter lives until it is
// stopped or its I/O context is destroyed.
#pragma once

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/function.hpp>
#include <boost/smart_ptr/enable_shared_from_this.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>

namespace corvane {
namespace http {

class HttpBandwidth {
public:
    virtual ~HttpBandwidth();
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void addBytes(std::uint64_t bytes) = 0;
    // Bytes per second.
    virtual double speed() = 0;
    // A positive number of bytes per second; zero, a negative number and
    // NaN throw std::invalid_argument and leave the meter as it was.
    virtual void setLimit(double limit) = 0;
    virtual double limit() = 0;
    // No limit: the largest finite double.
    void resetLimit();
    virtual bool isLimitReached() = 0;
    // Milliseconds, at most `longest`, until the bytes counted are within
    // the limit if nothing more is added; 0 while they are. This one
    // answers `longest` whenever the limit is reached.
    virtual std::int64_t limitWait(std::int64_t longest);
};

class HttpBandwidthImpl : public HttpBandwidth,
                          public boost::enable_shared_from_this<HttpBandwidthImpl> {
public:
    // Nanoseconds of the system clock since the epoch.
    typedef boost::function<std::int64_t()> Clock;

    // Made with boost::make_shared; the timer is armed by start().
    HttpBandwidthImpl(boost::asio::io_context& io, std::int32_t tick);
    // With another clock, for tests of the arithmetic.
    HttpBandwidthImpl(boost::asio::io_context& io, std::int32_t tick, Clock clock);
    ~HttpBandwidthImpl() override;

    // Arms the tick and starts a new window; bytes counted stay.
    void start() override;
    // Cancels the pending tick; the last speed stays.
    void stop() override;
    void addBytes(std::uint64_t bytes) override;
    double speed() override;
    void setLimit(double limit) override;
    double limit() override;
    bool isLimitReached() override;
    // The time the window's count takes at the limit less the time since
    // the last reset, at least 1 ms while the limit is reached: a throttled
    // download that waits that long keeps close to the limit whatever the
    // phase of its waits to the tick, and does not burst in the millisecond
    // after a reset, whose speed is still the last window's.
    std::int64_t limitWait(std::int64_t longest) override;

    // The interval the next tick is armed with, in ms.
    std::int32_t tick();

private:
    void arm();
    void onTick(const boost::system::error_code& ec);
    std::int64_t elapsedMs(std::int64_t now) const;

    boost::mutex mutex_;
    std::int32_t tick_;
    const std::int32_t defaultTick_;
    std::uint64_t counted_ = 0;
    std::int64_t lastTick_ = 0;
    boost::asio::deadline_timer timer_;
    double speed_ = 0;
    double limit_;
    Clock clock_;
    // Cleared by stop(), so a tick that already expired does not re-arm.
    bool running_ = false;
};

}  // namespace http
}  // namespace corvane
