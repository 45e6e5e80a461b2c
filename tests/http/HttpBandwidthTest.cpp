#include "corvane/http/bandwidth.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

using corvane::http::HttpBandwidthImpl;

namespace {

const std::int64_t ms = 1000000;

// A meter on an I/O context that only the test runs, with a clock the test
// moves.
struct Meter {
    explicit Meter(std::int32_t tick = 1000)
        : meter(boost::make_shared<HttpBandwidthImpl>(io, tick, [this] { return now; })) {}
    boost::asio::io_context io;
    std::int64_t now = 1000 * ms;
    boost::shared_ptr<HttpBandwidthImpl> meter;
};

}  // namespace

TEST(HttpBandwidth, NewMeterMeasuresWithoutLimit) {
    Meter m;
    EXPECT_EQ(m.meter->speed(), 0);
    EXPECT_EQ(m.meter->limit(), 1.7976931348623157e308);
    EXPECT_FALSE(m.meter->isLimitReached());
    m.meter->stop();  // never started
    EXPECT_EQ(m.meter->speed(), 0);
}

TEST(HttpBandwidth, SpeedIsTheWindowsBytesOverItsTime) {
    Meter m;
    m.meter->start();
    m.meter->addBytes(10);  // same millisecond as the reset
    EXPECT_EQ(m.meter->speed(), 0);
    m.now += 250 * ms;
    m.meter->addBytes(49990);
    EXPECT_DOUBLE_EQ(m.meter->speed(), 200000);
    m.meter->setLimit(150000);
    EXPECT_TRUE(m.meter->isLimitReached());
    m.now += 150 * ms;
    m.meter->addBytes(0);
    EXPECT_DOUBLE_EQ(m.meter->speed(), 125000);
    EXPECT_FALSE(m.meter->isLimitReached());
}

TEST(HttpBandwidth, TickStartsANewWindow) {
    Meter m(1);
    m.meter->start();
    m.now += 100 * ms;
    m.meter->addBytes(1000);
    EXPECT_DOUBLE_EQ(m.meter->speed(), 10000);
    ASSERT_EQ(m.io.run_one(), 1u);  // the tick closes the window
    EXPECT_DOUBLE_EQ(m.meter->speed(), 10000);
    m.now += 100 * ms;
    ASSERT_EQ(m.io.run_one(), 1u);  // a window without bytes
    EXPECT_EQ(m.meter->speed(), 0);
    m.meter->stop();
    m.io.run();  // the cancelled tick does not re-arm
    EXPECT_EQ(m.meter->speed(), 0);
}

TEST(HttpBandwidth, LowLimitsStretchTheTick) {
    Meter m;
    const struct {
        double limit;
        std::int32_t tick;
    } cases[] = {{16384, 2000},
                 {3000, 10922},
                 {32768, 1000},
                 {1000000, 1000},
                 {1e-6, std::numeric_limits<std::int32_t>::max()}};
    for (const auto& c : cases) {
        m.meter->setLimit(c.limit);
        EXPECT_EQ(m.meter->tick(), c.tick) << c.limit;
        EXPECT_EQ(m.meter->limit(), c.limit);
    }
    m.meter->resetLimit();
    EXPECT_EQ(m.meter->tick(), 1000);
    EXPECT_EQ(m.meter->limit(), std::numeric_limits<double>::max());
}

TEST(HttpBandwidth, LimitsThatAreNotPositiveAreRefused) {
    Meter m;
    m.meter->setLimit(3000);
    for (const double limit : {0.0, -1.0, std::nan("")}) {
        EXPECT_THROW(m.meter->setLimit(limit), std::invalid_argument) << limit;
        EXPECT_EQ(m.meter->limit(), 3000);
        EXPECT_EQ(m.meter->tick(), 10922);
    }
}

TEST(HttpBandwidth, LimitWaitIsTheTimeTheCountTakesAtTheLimit) {
    const struct {
        const char* name;
        std::uint64_t first;   // bytes added at the reset
        std::int64_t after;    // ms later
        std::uint64_t second;  // bytes added then
        std::int64_t longest;
        std::int64_t wait;
    } cases[] = {
        {"below the limit", 0, 400, 30000, 100, 0},
        {"just reached", 0, 400, 40000, 100, 1},
        {"ahead by 50 ms", 0, 400, 45000, 100, 50},
        {"ahead by more than the longest wait", 0, 400, 90000, 100, 100},
        {"a burst while the speed is still the last window's", 60000, 0, 0, 100, 100},
        {"no wait at all allowed", 0, 400, 90000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Meter m;
        m.meter->setLimit(100000);
        m.meter->start();
        m.meter->addBytes(c.first);
        m.now += c.after * ms;
        m.meter->addBytes(c.second);
        EXPECT_EQ(m.meter->limitWait(c.longest), c.wait);
        m.meter->stop();
    }
}

TEST(HttpBandwidth, NoLimitNeverWaits) {
    Meter m;
    m.meter->start();
    m.now += 1 * ms;
    m.meter->addBytes(1ull << 40);
    EXPECT_EQ(m.meter->limitWait(100), 0);
    m.meter->stop();
}
