#include "corvane/slideshow2/source_use_gate.h"

#include "../support/Eventually.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>

namespace {

using corvane::media::slideshow2::source_use_gate;
using corvane_test::eventually;

// One holder at a time: a second reader waits until the first gives the
// gate back; a waiter whose stop test turns true gives up at the next wake,
// leaving the gate with its holder.
TEST(SourceUseGate, OneHolderAtATimeAndAStoppedWaitGivesUp) {
    source_use_gate gate;
    ASSERT_TRUE(gate.acquire());
    EXPECT_TRUE(gate.held());

    std::atomic<bool> stopped{false};
    std::atomic<int> stoppable{-1};
    boost::thread stopping([&] { stoppable = gate.acquire([&] { return stopped.load(); }); });
    std::atomic<bool> taken{false};
    boost::thread waiting([&] {
        taken = gate.acquire();
        gate.release();
    });
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 2; }));

    stopped = true;
    gate.wake();
    stopping.join();
    EXPECT_EQ(0, stoppable.load());
    EXPECT_TRUE(gate.held()) << "the holder keeps the gate";
    EXPECT_EQ(1u, gate.waiting());
    EXPECT_FALSE(taken);

    gate.release();
    waiting.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(gate.held());
    EXPECT_EQ(0u, gate.waiting());

    // A stop test already true gives up even at a free gate.
    EXPECT_FALSE(gate.acquire([] { return true; }));
    EXPECT_FALSE(gate.held());
}

}  // namespace
