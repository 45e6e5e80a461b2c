// The import core's life cycle, its limits and daily counter, the challenge
// reports and the parse-process controller.
#include "corvane/instagram2/picloom_core.h"

#include "../support/Eventually.h"
#include "../support/ScopedEnv.h"
#include "../support/ScratchFolder.h"
#include "corvane/instagram2/parse_process_controller.h"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <climits>
#include <ctime>
#include <future>
#include <mutex>
#include <vector>

namespace i2 = corvane::instagram2;
using corvane_test::eventually;
using Clock = std::chrono::system_clock;

namespace {

// Makes cores in a scratch folder and tells when one is really gone. It keeps no strong reference
// to core or log, as that would hide a late or missing destruction.
struct CoreHolder {
    corvane_test::ScratchFolder folder{"core"};
    boost::weak_ptr<corvane::Log> log;

    // The local logger and settings drop their references on return, so the core is left as the
    // log's owner. Each call points the weak pointer at the new log, so wait for the previous core
    // with destroyed() before making another.
    i2::PicloomCorePtr make() {
        auto logger = boost::make_shared<corvane::Log>((folder.folder() / "core.log").wstring());
        log = logger;
        i2::PicloomCoreSettings settings;
        settings.logger = logger;
        settings.dataBaseName = "picloom";
        return i2::PicloomCore::create(folder.folder().wstring(), false, settings);
    }
    // The log goes with the core's last member.
    bool destroyed() {
        // Polls, because the last reference may be released on a pool thread some time after the
        // caller let go.
        return eventually([this] { return log.expired(); });
    }
};

// Builds a time in the process's time zone, so the result depends on TZ. tm counts years from 1900
// and months from 0: March 2026 becomes 126 and 2. With tm_isdst at -1, mktime works out daylight
// saving itself.
Clock::time_point localTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

}  // namespace

TEST(PicloomCoreLifecycle, LastReleaseOnAnyThreadEndsTheCore) {
    CoreHolder holder;
    // Repeated because the thread timing differs from run to run.
    for (int round = 0; round < 3; ++round) {
        // On the caller's thread.
        holder.make().reset();
        ASSERT_TRUE(holder.destroyed());

        // In a completion of the working pool: the task holds the only
        // reference and lets it go there.
        {
            auto core = holder.make();
            std::promise<void> ran;
            // The raw pointer is needed for the call, since core itself is moved into the task and
            // is empty afterwards.
            i2::PicloomCore* raw = core.get();
            // The lambda is mutable so that it can reset its captured pointer. The promise is set
            // after that reset, so a ready future means the release on the pool thread has
            // returned.
            raw->post([keep = std::move(core), &ran]() mutable {
                keep.reset();
                ran.set_value();
            });
            // A bounded wait turns a core that hangs in its own destruction into a failure instead
            // of a stuck test run.
            ASSERT_EQ(ran.get_future().wait_for(corvane_test::kRequestWaitBound),
                      std::future_status::ready);
        }
        ASSERT_TRUE(holder.destroyed());

        // In a parse-pool task.
        {
            auto core = holder.make();
            i2::PicloomCore* raw = core.get();
            // No promise here: the wait in destroyed() covers both the running of the task and the
            // end of the core.
            raw->postParse([keep = std::move(core)]() mutable { keep.reset(); });
        }
        ASSERT_TRUE(holder.destroyed());
    }
}

TEST(PicloomCoreLifecycle, ShutdownTwiceThenDestructionAndPostsAfterAreDropped) {
    CoreHolder holder;
    auto core = holder.make();
    core->shutdown();
    core->shutdown();
    std::atomic<int> ran{0};
    // Both pools are tried; a task that ran in spite of the shutdown would raise the counter.
    core->post([&ran] { ++ran; });
    core->postParse([&ran] { ++ran; });
    EXPECT_TRUE(core->isDisposed());
    EXPECT_EQ(core->parseProcessController(), nullptr);
    EXPECT_EQ(core->sessionId(), "");
    core.reset();
    ASSERT_TRUE(holder.destroyed());
    // Read after the core is gone, so a task run as late as during destruction would be counted
    // too.
    EXPECT_EQ(ran, 0);
}

TEST(PicloomCoreLifecycle, ErrorCategory) {
    const auto& category = i2::generalErrorCategory();
    EXPECT_STREQ(category.name(), "corvane.picloom.general");
    EXPECT_EQ(category.message(1), "Operation cancelled");
    for (int value : {0, 2, 99})
        EXPECT_EQ(category.message(value), "corvane.picloom.general error");
}

// Gives each test a fresh core in one folder shared by the suite. The time zone is fixed by a
// member, which is constructed before SetUp() and outlives the core released in TearDown().
class PicloomCoreState : public ::testing::Test {
protected:
    static void SetUpTestSuite() { holder = new CoreHolder; }
    static void TearDownTestSuite() {
        delete holder;
        holder = nullptr;
    }
    void SetUp() override { core = holder->make(); }
    void TearDown() override {
        core.reset();
        // Waits for the core to end, so the next test does not open the same folder while the old
        // core still uses it.
        ASSERT_TRUE(holder->destroyed());
    }

    static CoreHolder* holder;
    i2::PicloomCorePtr core;
    corvane_test::ScopedEnv tz{"TZ", "Europe/Berlin"};
};

CoreHolder* PicloomCoreState::holder = nullptr;

TEST_F(PicloomCoreState, LimitsTreatNegativeAsUnlimited) {
    EXPECT_EQ(core->dailyLimit(), INT_MAX);
    EXPECT_EQ(core->photosLimit(), INT_MAX);
    struct Case {
        int set;
        int expected;
    };
    // Two negative values show that the sign matters and not just -1; 0 stays a real limit of
    // nothing.
    for (const Case& c : {Case{-1, INT_MAX}, Case{-5, INT_MAX}, Case{0, 0}, Case{7, 7}}) {
        core->setDailyLimit(c.set);
        core->setPhotosLimit(c.set);
        EXPECT_EQ(core->dailyLimit(), c.expected) << c.set;
        EXPECT_EQ(core->photosLimit(), c.expected) << c.set;
    }
}

TEST_F(PicloomCoreState, AllowedContentTypesAndElementCache) {
    // A new core allows none of these types until a set is given.
    for (int type : {0, 1, 2}) EXPECT_FALSE(core->isContentTypeAllowed(type));
    core->setAllowedContentTypes({0, 2});
    EXPECT_TRUE(core->isContentTypeAllowed(0));
    EXPECT_FALSE(core->isContentTypeAllowed(1));
    EXPECT_TRUE(core->isContentTypeAllowed(2));

    corvane::instagram::InstagramElementDescription e1, e2;
    e1.shortcode = "one";
    e2.shortcode = "two";
    core->cacheElement("ann", e1);
    core->cacheElement("ann", e2);
    // The second element for "ann" replaced the first. Reading also takes it out, so the same call
    // on the next line yields an empty element.
    EXPECT_EQ(core->cachedElement("ann").shortcode, "two");
    EXPECT_EQ(core->cachedElement("ann").shortcode, "");
    EXPECT_EQ(core->cachedElement("bob").shortcode, "");
}

TEST_F(PicloomCoreState, DailyCounterAcrossDays) {
    Clock::time_point now = localTime(2026, 3, 10, 15, 30);
    // The clock captures now by reference, so assigning to now later in the test moves the core's
    // time.
    core->setClock([&now] { return now; });
    const auto today = localTime(2026, 3, 10, 0, 0);
    const auto tomorrow = localTime(2026, 3, 11, 0, 0);

    // Nothing counts before the counter is made.
    EXPECT_EQ(core->dailyEventsCount(), -1);
    // Without a counter the increment is ignored, and the count stays at -1 rather than moving to
    // 0.
    core->incrementDailyEvents();
    EXPECT_EQ(core->dailyEventsCount(), -1);

    std::vector<Clock::time_point> days;
    std::vector<std::int64_t> counts;
    auto dayChanged = [&](Clock::time_point day) { days.push_back(day); };
    auto countChanged = [&](std::int64_t count) { counts.push_back(count); };

    // A counter kept from yesterday starts again at today's midnight.
    core->initDailyEvents(localTime(2026, 3, 9, 22, 0), 5, dayChanged, countChanged);
    // The callback gets the start of the day, 00:00 local time, not the current 15:30. The old
    // count of 5 is dropped and 0 is reported.
    EXPECT_EQ(days, std::vector<Clock::time_point>{today});
    EXPECT_EQ(counts, std::vector<std::int64_t>{0});
    EXPECT_EQ(core->dailyEventsCount(), 0);

    // A second init changes nothing and keeps the first callbacks.
    int secondCalls = 0;
    core->initDailyEvents(
        localTime(2026, 3, 10, 1, 0), 40, [&](Clock::time_point) { ++secondCalls; },
        [&](std::int64_t) { ++secondCalls; });
    EXPECT_EQ(core->dailyEventsCount(), 0);

    core->incrementDailyEvents();
    core->incrementDailyEvents();
    EXPECT_EQ(core->dailyEventsCount(), 2);
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 1, 2}));

    // Past midnight: 0 before any increment, then a new day with count 1.
    now = localTime(2026, 3, 11, 0, 5);
    // Reading alone reports nothing: the counts below go from 2 straight to 1, with no 0 between
    // them. The new day is announced by the increment.
    EXPECT_EQ(core->dailyEventsCount(), 0);
    core->incrementDailyEvents();
    EXPECT_EQ(days, (std::vector<Clock::time_point>{today, tomorrow}));
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 1, 2, 1}));
    EXPECT_EQ(secondCalls, 0);

    // After a reset a counter from today keeps its count and tells nothing.
    core->resetDailyEvents();
    days.clear();
    counts.clear();
    // 00:01 lies on the same local day as the clock's 00:05, so the count of 5 stands and neither
    // callback is called.
    core->initDailyEvents(localTime(2026, 3, 11, 0, 1), 5, dayChanged, countChanged);
    EXPECT_EQ(core->dailyEventsCount(), 5);
    EXPECT_TRUE(days.empty());
    EXPECT_TRUE(counts.empty());
}

// The callbacks call back into the core. If it held a non-recursive lock while calling them, these
// calls would block, so this guards against notifying under such a lock.
TEST_F(PicloomCoreState, CallbacksMayCallTheCoreAgain) {
    // Starts at -2 because -1 is what the core returns for no counter, so the two cannot be
    // confused.
    std::atomic<int> seen{-2};
    core->initDailyEvents(
        Clock::now() - std::chrono::hours(48), 3,
        [this](Clock::time_point) { core->setDailyLimit(1); },
        [this, &seen](std::int64_t) { seen = core->dailyEventsCount(); });
    core->incrementDailyEvents();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(core->dailyLimit(), 1);

    std::vector<std::string> reported;
    core->setChallengeCallback([&](const std::string& type) {
        reported.push_back(type);
        core->isContentTypeAllowed(0);
    });
    // One report per type until an "ok" answer clears them.
    for (const char* type : {"captcha", "captcha", "phone"}) core->onChallengeReceived(type);
    core->clearReportedChallenges();
    core->onChallengeReceived("captcha");
    EXPECT_EQ(reported, (std::vector<std::string>{"captcha", "phone", "captcha"}));
}

// ---- the parse-process controller

class ParseProcessControllerTest : public ::testing::Test {
protected:
    // The work guard keeps io.run() from returning while nothing is queued. The thread starts in
    // the constructor's body, when the mutex and list it uses already exist.
    ParseProcessControllerTest() : work(boost::asio::make_work_guard(io)) {
        runner = std::thread([this] { io.run(); });
    }
    ~ParseProcessControllerTest() override {
        // Must come before join(): with the guard still held, run() would not return and the join
        // would wait forever.
        work.reset();
        runner.join();
    }

    // Records the outcome in the sign: id for a grant, -id for a release with an error. The lock
    // is needed since the test's thread reads the list while tasks add to it.
    i2::ParseProcessController::Task task(int id) {
        return [this, id](boost::system::error_code ec) {
            std::lock_guard<std::mutex> lock(mutex);
            granted.push_back(ec ? -id : id);
        };
    }
    // Returns a copy, so callers can compare it without holding the lock.
    std::vector<int> grants() {
        std::lock_guard<std::mutex> lock(mutex);
        return granted;
    }
    bool grantsReach(std::size_t count) {
        return eventually([&] { return grants().size() >= count; });
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread runner;
    std::mutex mutex;
    std::vector<int> granted;
};

TEST_F(ParseProcessControllerTest, GrantsInOrderWithinTheMaximum) {
    auto controller = i2::ParseProcessControllerImplThread::create(io, 2);
    for (int id = 1; id <= 5; ++id) controller->post(task(id));
    ASSERT_TRUE(grantsReach(2));
    // A third grant would come from the worker without any finish: give it
    // the chance by a round trip through the controller's lock.
    EXPECT_EQ(controller->maxActiveProcesses(), 2);
    // Two of five are granted, in the order posted; the other three wait for a free place.
    EXPECT_EQ(grants(), (std::vector<int>{1, 2}));
    controller->processFinished();
    ASSERT_TRUE(grantsReach(3));
    EXPECT_EQ(grants(), (std::vector<int>{1, 2, 3}));

    // A lower maximum holds back grants until enough processes end.
    controller->setMaxActiveProcesses(1);
    controller->processFinished();
    controller->processFinished();
    ASSERT_TRUE(grantsReach(4));
    EXPECT_EQ(grants(), (std::vector<int>{1, 2, 3, 4}));

    // Destruction releases the one still waiting with operation_aborted.
    controller.reset();
    ASSERT_TRUE(grantsReach(5));
    EXPECT_EQ(grants(), (std::vector<int>{1, 2, 3, 4, -5}));
}

TEST_F(ParseProcessControllerTest, ZeroMaximumGrantsNothingUntilRaised) {
    auto controller = i2::ParseProcessControllerImplThread::create(io, 0);
    for (int id = 1; id <= 3; ++id) controller->post(task(id));
    // Raising the maximum is enough to start waiting tasks; no finish or further post is needed.
    controller->setMaxActiveProcesses(2);
    ASSERT_TRUE(grantsReach(2));
    controller.reset();
    ASSERT_TRUE(grantsReach(3));
    // Tasks 1 and 2 fill the two places, so 3 is still waiting when the controller goes and is
    // released with an error.
    EXPECT_EQ(grants(), (std::vector<int>{1, 2, -3}));
}
