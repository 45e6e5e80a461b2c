/*
 * Checks how long singletons built on Base::SafeSingleton live. The plain kind is made by the
 * first instance() call and never again, while the kind with arguments is made by create() and may
 * be made anew once the old one is gone. The order of destruction at the end of an application is
 * observed in a helper process.
 */
#include "base/SafeSingleton.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Counts constructions for the whole process, so no other test here may use PlainSingleton before
// the one that expects 0.
int madePlain = 0;

class PlainSingleton : public Base::SafeSingleton<PlainSingleton> {
protected:
    PlainSingleton() { ++madePlain; }
};

class WithArgs : public Base::SafeSingletonWithArgs<WithArgs> {
public:
    int value() const { return value_; }

protected:
    explicit WithArgs(int value) : value_(value) {}

private:
    int value_;
};

TEST(SafeSingleton, MadeOnceOnFirstUseAndNeverRemade) {
    EXPECT_EQ(madePlain, 0);
    PlainSingleton* first = PlainSingleton::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PlainSingleton::instance(), first);
    EXPECT_EQ(madePlain, 1);

    // Deleting the object directly is noticed: instance() then returns null instead of a stale
    // pointer or a second object.
    delete first;
    EXPECT_EQ(PlainSingleton::instance(), nullptr);
    PlainSingleton::release();  // the post-routine finds nothing
    EXPECT_EQ(PlainSingleton::instance(), nullptr);
    EXPECT_EQ(madePlain, 1);
}

TEST(SafeSingletonWithArgs, MadeByCreateOnlyWhileNoneLives) {
    EXPECT_EQ(WithArgs::instance(), nullptr);
    WithArgs::create(1);
    ASSERT_NE(WithArgs::instance(), nullptr);
    // Ignored while the first object lives, so the value stays 1.
    WithArgs::create(2);
    EXPECT_EQ(WithArgs::instance()->value(), 1);

    delete WithArgs::instance();
    EXPECT_EQ(WithArgs::instance(), nullptr);
    WithArgs::create(3);
    ASSERT_NE(WithArgs::instance(), nullptr);
    EXPECT_EQ(WithArgs::instance()->value(), 3);
    WithArgs::release();
    EXPECT_EQ(WithArgs::instance(), nullptr);
}

TEST(SafeSingleton, DestroyedNewestFirstWhenApplicationEnds) {
    base_test::Helper helper(QStringLiteral("singletons"));
    // The last one made goes first, so a singleton can still use those made before it while it is
    // destroyed.
    EXPECT_EQ(helper.readLine(), QStringLiteral("destroyed Third"));
    EXPECT_EQ(helper.readLine(), QStringLiteral("destroyed Second"));
    EXPECT_EQ(helper.readLine(), QStringLiteral("destroyed First"));
    // Null afterwards, and the plain ones are not made again.
    EXPECT_EQ(helper.readLine(), QStringLiteral("after true true true"));
    ASSERT_TRUE(helper.finish());
    EXPECT_EQ(helper.process().exitCode(), 0);
}

}  // namespace
