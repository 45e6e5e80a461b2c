/*
 * Checks how an id picks a variant of an experiment and where that id comes from. ABTesting keeps
 * one instance for the process, so each round of create is paired with a release before the next.
 * Experiments are set on the live instance, and create(-1) takes the id from QSettings, drawing
 * and storing one when the key is absent.
 */
#include "feedback/ABTesting.h"

#include <gtest/gtest.h>

#include <QSettings>

using Feedback::ABTesting;

namespace {

struct Experiment {
    const char* name() const { return "colours"; }
};

}  // namespace

TEST(ABTesting, IdsFallIntoEqualBlocksOfTheVariants) {
    const QStringList two{"A", "B"};
    const QStringList three{"A", "B", "C"};
    const QStringList four{"A", "B", "C", "D"};
    // The rows match blocks of 2147483647 / count, rounded down, with the last variant taking the
    // remainder. For three variants a block is 715827882 wide: 1431655764 gives 2, while
    // 2147483647 would give 3 and is held at 2. An empty list gives -1.
    const struct {
        qint32 id;
        QStringList variants;
        int index;
    } cases[] = {
        {0, two, 0},           {1073741822, two, 0},   {1073741823, two, 1},
        {2147483646, two, 1},  {2147483647, two, 1},   {715827881, three, 0},
        {715827882, three, 1}, {1431655764, three, 2}, {2147483647, three, 2},
        {2147483643, four, 3}, {2147483647, four, 3},  {5, {}, -1},
    };
    for (const auto& c : cases) {
        ABTesting::create(c.id);
        ABTesting::setExperiment("colours", c.variants);
        EXPECT_EQ(ABTesting::variantIndex("colours"), c.index)
            << c.id << " of " << c.variants.size();
        EXPECT_EQ(ABTesting::variant(Experiment()),
                  c.index < 0 ? QString() : c.variants.at(c.index));
        EXPECT_EQ(ABTesting::variantIndex("other"), -1);
        EXPECT_EQ(ABTesting::variant("other"), QString());
        ABTesting::release();
    }
    // A given id leaves the settings alone.
    EXPECT_FALSE(QSettings().contains("AB Tesing/id"));
}

TEST(ABTesting, ExperimentsChangeAtOnceAndStartFromTheBuiltInOnes) {
    Feedback::ABExperimentRegistrator::staticExperiments().insert("built-in", {"X", "Y"});
    ABTesting::create(1500000000);
    EXPECT_EQ(ABTesting::variant("built-in"), "Y");
    ABTesting::setExperiment("built-in", {"X", "Y", "Z"});
    // 1500000000 / 715827882 is 2, the third of three variants; with two it was the second.
    EXPECT_EQ(ABTesting::variant("built-in"), "Z");
    ABTesting::removeExperiment("built-in");
    EXPECT_EQ(ABTesting::variantIndex("built-in"), -1);
    ABTesting::release();
    // Without an instance there is no variant.
    EXPECT_EQ(ABTesting::variantIndex("built-in"), -1);
}

TEST(ABTesting, TheInstallationsNumberIsDrawnOnceAndKept) {
    QSettings settings;
    ASSERT_FALSE(settings.contains("AB Tesing/id"));
    ABTesting::create(-1);
    const qint32 drawn = ABTesting::instance()->id();
    EXPECT_GE(drawn, 0);
    EXPECT_EQ(settings.value("AB Tesing/id").toUInt(), static_cast<uint>(drawn));
    ABTesting::release();

    ABTesting::create(-1);
    EXPECT_EQ(ABTesting::instance()->id(), drawn);
    ABTesting::release();

    // A stored value that is no number still counts as present: the id becomes 0.
    settings.setValue("AB Tesing/id", "not a number");
    ABTesting::create(-1);
    EXPECT_EQ(ABTesting::instance()->id(), 0);
    ABTesting::release();
}
