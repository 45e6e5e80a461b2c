#include "corvane/blocking_queue.h"

#include "../support/Eventually.h"
#include "../support/ThreadWait.h"

#include <gtest/gtest.h>
#include <boost/smart_ptr/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using corvane::blocking_queue;

struct item {
    explicit item(int v, std::atomic<int>* released = nullptr) : value(v), released(released) {}
    ~item() {
        if (released) ++*released;
    }
    int value;
    std::atomic<int>* released;
};
typedef boost::shared_ptr<item> item_ptr;

// A demultiplexer stand-in: each call hands out the next scripted packet to
// the video or the audio queue.
struct owner {
    blocking_queue<item> video, audio;
    std::vector<std::pair<bool, int>> script;  // (is video, value)
    std::size_t next = 0;
    int calls = 0;
    bool read_next_packet() {
        ++calls;
        if (next == script.size()) return false;
        const auto& s = script[next++];
        (s.first ? video : audio).push(boost::make_shared<item>(s.second));
        return true;
    }
};

// Waits (without timing the queue itself) until `done` is set, so a blocked
// thread is detected rather than hanging the run.
bool eventually(const std::atomic<bool>& done) {
    return corvane_test::eventually([&] { return done.load(); });
}

TEST(BlockingQueue, EmptyAtEndReturnsEmptyAtOnce) {
    owner o;
    EXPECT_FALSE(o.video.pop(&o));
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.video.pop(static_cast<owner*>(nullptr)));
}

TEST(BlockingQueue, PopDemultiplexesUntilItsStreamGetsOne) {
    owner o;
    o.script = {{false, 1}, {false, 2}, {true, 3}};
    item_ptr v = o.video.pop(&o);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, 3);
    EXPECT_EQ(o.calls, 3);
    item_ptr a1 = o.audio.pop(&o), a2 = o.audio.pop(&o);
    ASSERT_TRUE(a1 && a2);
    EXPECT_EQ(a1->value, 1);
    EXPECT_EQ(a2->value, 2);
    EXPECT_EQ(o.calls, 3);
    EXPECT_FALSE(o.audio.pop(&o));
}

TEST(BlockingQueue, FirstInFirstOut) {
    blocking_queue<item> q;
    for (int i = 0; i < 50; ++i) q.push(boost::make_shared<item>(i));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(q.pop(static_cast<owner*>(nullptr))->value, i);
}

TEST(BlockingQueue, ClearReleasesEachElementOnce) {
    std::atomic<int> released{0};
    blocking_queue<item> q;
    for (int i = 0; i < 3; ++i) q.push(boost::make_shared<item>(i, &released));
    q.clear();
    EXPECT_EQ(released, 3);
    EXPECT_FALSE(q.pop(static_cast<owner*>(nullptr)));
}

TEST(BlockingQueue, BoundedPushWaitsForPopOrClear) {
    for (const bool use_clear : {false, true}) {
        SCOPED_TRACE(use_clear ? "clear" : "pop");
        blocking_queue<item> q(2);
        q.push(boost::make_shared<item>(1));
        q.push(boost::make_shared<item>(2));
        std::atomic<bool> pushed{false};
        std::thread pusher([&] {
            q.push(boost::make_shared<item>(3));
            pushed = true;
        });
        // That the push waits is shown by InterruptedPushLeavesQueueUnchanged;
        // here it must get through once there is room, however late it came.
        if (use_clear)
            q.clear();
        else
            EXPECT_EQ(q.pop(static_cast<owner*>(nullptr))->value, 1);
        EXPECT_TRUE(eventually(pushed));
        pusher.join();
        item_ptr last;
        while (item_ptr e = q.pop(static_cast<owner*>(nullptr))) last = e;
        EXPECT_EQ(last->value, 3);
    }
}

TEST(BlockingQueue, ClearWakesEveryBlockedPusher) {
    blocking_queue<item> q(2);
    q.push(boost::make_shared<item>(0));
    q.push(boost::make_shared<item>(0));
    std::atomic<int> pushed{0};
    std::atomic<long> ids[2] = {{0}, {0}};
    std::vector<std::thread> pushers;
    for (int i = 0; i < 2; ++i)
        pushers.emplace_back([&, i] {
            ids[i] = corvane_test::currentThreadId();
            q.push(boost::make_shared<item>(1));
            ++pushed;
        });
    // Both wait for room before the clear.
    const long self = static_cast<long>(::getpid());
    EXPECT_TRUE(corvane_test::eventually([&] {
        return ids[0] && ids[1] && corvane_test::waitingOnFutex(self, ids[0]) &&
               corvane_test::waitingOnFutex(self, ids[1]);
    }));
    EXPECT_EQ(pushed, 0);
    q.clear();
    const bool both = corvane_test::eventually([&] { return pushed == 2; });
    EXPECT_TRUE(both);
    if (!both) q.clear();  // unblock a straggler so the test ends
    for (auto& t : pushers) t.join();
}

TEST(BlockingQueue, UnboundedNeverBlocks) {
    blocking_queue<item> q;
    for (int i = 0; i < 10000; ++i) q.push(boost::make_shared<item>(i));
    EXPECT_EQ(q.pop(static_cast<owner*>(nullptr))->value, 0);
}

TEST(BlockingQueue, InterruptedPushLeavesQueueUnchanged) {
    blocking_queue<item> q(1);
    q.push(boost::make_shared<item>(7));
    std::atomic<bool> interrupted{false};
    boost::thread pusher([&] {
        try {
            q.push(boost::make_shared<item>(8));
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    // The request stays until the pusher's next wait: only a push that waits
    // for room is interrupted, one that did not wait would finish.
    pusher.interrupt();
    EXPECT_TRUE(eventually(interrupted));
    pusher.join();
    EXPECT_EQ(q.pop(static_cast<owner*>(nullptr))->value, 7);
    EXPECT_FALSE(q.pop(static_cast<owner*>(nullptr)));
}

TEST(BlockingQueue, ConcurrentProducersAndConsumersLoseNothing) {
    blocking_queue<item> q(4);
    std::atomic<long> sum{0};
    std::atomic<int> taken{0};
    const int per = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&] {
            for (int i = 1; i <= per; ++i) q.push(boost::make_shared<item>(i));
        });
    // Consumers whose owner has nothing to add: they wait on the queue.
    struct waiting_owner {
        bool read_next_packet() { return true; }
    } w;
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            for (int i = 0; i < per; ++i) {
                sum += q.pop(&w)->value;
                ++taken;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken, 2 * per);
    EXPECT_EQ(sum, 2L * per * (per + 1) / 2);
}

}  // namespace
