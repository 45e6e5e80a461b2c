/*
 * Checks that calls made from any thread are queued to the context's thread, run there in order,
 * and are dropped once the context is gone. The tests run in the GUI thread, which handles queued
 * calls only while it waits in qWaitFor, so they decide exactly when a posted call may run. The
 * usual order is to invoke, join the worker, drain the queue and then look at the results; joining
 * first ensures that the drain marker is posted behind the worker's calls. The last test gives up
 * that fixed order and lets posting and deletion overlap.
 */
#include "base/Dispatch.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Everything posted to the GUI thread before this call has been handled when
// it returns: the marker goes to the same receiver after those posts.
void drainPostedCalls() {
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&reached] { return reached; }, base_test::waitMs));
}

// Its vector needs no lock: the queued calls fill it in the GUI thread, which also reads it.
class Target : public QObject {
public:
    void take(int value) { values.push_back(value); }
    void takeShared(const std::shared_ptr<int>& value) { values.push_back(*value); }
    std::vector<int> values;
};

// When the context is deleted, relative to invoking a callable that was already made from it.
enum class Destroy { Never, BeforeInvoke, AfterInvoke };

struct DispatchCase {
    const char* name;
    bool nullContext;
    Destroy destroy;
    bool fromWorker;
    bool runs;

    // Names the row in test lists; a friend, so no overloads of batched files meet.
    friend void PrintTo(const DispatchCase& row, std::ostream* os) { *os << row.name; }
};

class DispatchCases : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchCases, RunsOnlyWhileContextLives) {
    const DispatchCase& row = GetParam();
    // With a null context nothing is allocated, and the delete at the end does nothing.
    auto* context = row.nullContext ? nullptr : new Target;
    int runs = 0;
    QThread* ranOn = nullptr;
    auto call = Base::Dispatch::executableInContextThread(context, [&runs, &ranOn] {
        ++runs;
        ranOn = QThread::currentThread();
    });
    if (row.destroy == Destroy::BeforeInvoke) delete context;
    // The thread gets its own copy of the callable, and the join ensures the call is posted before
    // the checks go on.
    if (row.fromWorker)
        std::thread(call).join();
    else
        call();
    // Holds for the same-thread rows too: a call from the context's own thread is queued, not run
    // on the spot.
    EXPECT_EQ(runs, 0) << "ran before the event loop";
    // The call is already in the queue here, so the deletion has to take it out again.
    if (row.destroy == Destroy::AfterInvoke) delete context;
    drainPostedCalls();
    EXPECT_EQ(runs, row.runs ? 1 : 0);
    if (row.runs) {
        EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    }
    if (row.destroy == Destroy::Never) delete context;
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, DispatchCases,
    ::testing::Values(DispatchCase{"sameThread", false, Destroy::Never, false, true},
                      DispatchCase{"fromWorker", false, Destroy::Never, true, true},
                      DispatchCase{"destroyedBefore", false, Destroy::BeforeInvoke, true, false},
                      DispatchCase{"destroyedAfter", false, Destroy::AfterInvoke, true, false},
                      DispatchCase{"destroyedAfterSameThread", false, Destroy::AfterInvoke, false,
                                   false},
                      DispatchCase{"nullContext", true, Destroy::Never, true, false}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

TEST(Dispatch, BoundMemberRunsInPostingOrder) {
    Target target;
    auto call = Base::Dispatch::bind(&Target::take, &target);
    std::thread worker([call] {
        for (int i = 0; i < 100; ++i) call(i);
    });
    worker.join();
    drainPostedCalls();
    ASSERT_EQ(target.values.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(target.values[static_cast<std::size_t>(i)], i);
}

TEST(Dispatch, MovedSharedArgumentLivesUntilCallRunsOrIsDropped) {
    for (bool destroyContext : {false, true}) {
        auto* target = new Target;
        auto value = std::make_shared<int>(7);
        std::weak_ptr<int> watch = value;
        auto call = Base::Dispatch::bind(&Target::takeShared, target);
        // The pointer is moved into the call, so afterwards the queued call holds the only
        // reference and the weak pointer shows when that is released.
        std::thread([&call, &value] { call(std::move(value)); }).join();
        EXPECT_FALSE(value);
        EXPECT_FALSE(watch.expired()) << "released before the call";
        std::vector<int> seen;
        if (destroyContext) {
            delete target;
            target = nullptr;
        }
        drainPostedCalls();
        if (target) {
            // The target stored the number and not the pointer, so its values cannot keep the
            // shared object alive.
            seen = target->values;
            delete target;
        }
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(seen, destroyContext ? std::vector<int>{} : std::vector<int>{7});
    }
}

// A worker keeps invoking while the GUI thread deletes the context: nothing
// runs once the context is gone, and nothing touches it (ASan, TSan).
TEST(DispatchThreads, WorkerInvokingWhileContextIsDeleted) {
    auto* context = new Target;
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    std::atomic<bool> stop{false};
    std::atomic<long> invocations{0};
    // Needs no atomic, since it is changed by calls running in the GUI thread and read there; runs
    // is atomic because the worker reads it too.
    int runsAfterDelete = 0;
    auto call = Base::Dispatch::executableInContextThread(
        context, [context, &runs, &deleted, &runsAfterDelete] {
            if (deleted.load()) ++runsAfterDelete;
            context->take(runs.fetch_add(1));
        });
    std::thread worker([&] {
        while (!stop.load()) {
            // Keep the queue short until the context is gone.
            if (!deleted.load() && invocations.load() - runs.load() > 1000) {
                std::this_thread::yield();
                continue;
            }
            call();
            invocations.fetch_add(1);
        }
    });
    // Enough runs to show that posting and running overlap before the context goes.
    ASSERT_TRUE(QTest::qWaitFor([&runs] { return runs.load() >= 200; }, base_test::waitMs));
    // The deletion happens in the thread that runs the calls, so none can be halfway through, and
    // none can run before the flag is set.
    delete context;
    deleted = true;
    const long atDelete = invocations.load();
    // With the flag set the worker no longer holds back, and this wait also handles events, so a
    // call that survived the deletion would run and be counted.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return invocations.load() > atDelete + 2000; }, base_test::waitMs));
    stop = true;
    worker.join();
    drainPostedCalls();
    EXPECT_EQ(runsAfterDelete, 0);
}

}  // namespace
