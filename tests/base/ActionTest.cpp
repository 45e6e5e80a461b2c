/*
 * Exercises an action and a signal-blocking guard in one thread without running an event loop, so
 * every expectation can directly follow the call that caused it. The action tests record the order
 * and number of signals; the guard test nests scopes and reads the object's blocked state between
 * them.
 */
#include "base/Action.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include <memory>

namespace {

TEST(Action, TriggerRunsHandlerThenAnnounces) {
    QStringList events;
    Base::Action action([&events] { events << QStringLiteral("handler"); });
    QObject::connect(&action, &Base::Action::triggered,
                     [&events] { events << QStringLiteral("triggered"); });
    EXPECT_TRUE(action.enabled());
    action.trigger();
    // Both lambdas append to one list, so this checks order as well as count.
    EXPECT_EQ(events, (QStringList{"handler", "triggered"}));

    action.setEnabled(false);
    action.trigger();
    EXPECT_EQ(events.size(), 2) << "a disabled action does nothing";

    Base::Action bare;
    QSignalSpy triggered(&bare, &Base::Action::triggered);
    bare.trigger();
    EXPECT_EQ(triggered.count(), 1);
}

TEST(Action, EnabledChangedOnlyOnChange) {
    Base::Action action;
    QSignalSpy changed(&action, &Base::Action::enabledChanged);
    action.setEnabled(true);
    EXPECT_EQ(changed.count(), 0);
    action.setEnabled(false);
    action.setEnabled(false);
    action.setEnabled(true);
    // The action starts enabled, so of the four calls only true to false and false to true count.
    EXPECT_EQ(changed.count(), 2);
}

TEST(SignalBlocker, RestoresTheStateItFound) {
    QObject object;
    {
        Base::SignalBlocker outer(&object);
        EXPECT_TRUE(object.signalsBlocked());
        { Base::SignalBlocker inner(&object); }
        EXPECT_TRUE(object.signalsBlocked()) << "inner guard ended the outer block";
    }
    EXPECT_FALSE(object.signalsBlocked());

    object.blockSignals(true);
    { Base::SignalBlocker guard(&object); }
    EXPECT_TRUE(object.signalsBlocked()) << "an earlier block is kept";

    { Base::SignalBlocker none(nullptr); }
    // The object dies while the guard still refers to it.
    auto doomed = std::make_unique<QObject>();
    Base::SignalBlocker late(doomed.get());
    doomed.reset();  // the guard's end finds nothing
}

}  // namespace
