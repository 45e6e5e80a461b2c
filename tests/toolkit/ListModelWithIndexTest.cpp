/*
 * The list tests drive a model with a current index and compare the index, the value and the exact
 * sequence of signals after one change. A table of cases feeds a single parameterised body, which
 * records signals only while the change runs. Further tests cover how values turn into text,
 * including a custom item type that reads as its label, and the application data offered by About.
 */
#include "gui/ListModelWithIndex.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>

#include <functional>
#include <string>
#include <vector>

namespace {

// The signals of a list, in the order they came.
std::vector<std::string> recordSignals(Gui::ListModelWithIndex& model,
                                       const std::function<void()>& change) {
    // Declared before `context`, so it is destroyed after it. The connections end with `context`,
    // and no later signal can reach this vector through a dangling reference.
    std::vector<std::string> seen;
    QObject context;
    // The previous index is recorded with the name, so a case can tell where the change started:
    // going from 1 to -1 gives "indexChanged(1)".
    QObject::connect(&model, &Gui::ListModelWithIndex::indexChanged, &context, [&](int previous) {
        seen.push_back("indexChanged(" + std::to_string(previous) + ")");
    });
    QObject::connect(&model, &Gui::ListModelWithIndex::valueChanged, &context,
                     [&] { seen.push_back("valueChanged"); });
    QObject::connect(&model, &Gui::ListModelWithIndex::listChanged, &context,
                     [&] { seen.push_back("listChanged"); });
    QObject::connect(&model, &Gui::ListModelWithIndex::variantListChanged, &context,
                     [&] { seen.push_back("variantListChanged"); });
    // Slots on the same thread run directly inside the emitting call, so the record is complete
    // when this returns.
    change();
    return seen;
}

struct IndexCase {
    const char* name;
    int startIndex;
    // Either a new index or, when `newList` is set, a new list.
    int newIndex;
    // This flag alone picks the action. An empty `newList` can't serve as the sign, since one case
    // replaces the list with an empty one. `newIndex` is ignored when the flag is true.
    bool replaceList;
    QVariantList newList;
    int expectedIndex;
    QVariant expectedValue;
    std::vector<std::string> expectedSignals;
};

class ListModelWithIndexCases : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ListModelWithIndexCases, IndexValueAndSignals) {
    const IndexCase& c = GetParam();
    Gui::ListModelWithIndex model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Runs before recording starts, so the signals of reaching the start index stay out of the
    // expected list.
    model.setIndex(c.startIndex);
    const auto seen = recordSignals(model, [&] {
        if (c.replaceList)
            model.setList(c.newList);
        else
            model.setIndex(c.newIndex);
    });
    EXPECT_EQ(seen, c.expectedSignals);
    EXPECT_EQ(model.index(), c.expectedIndex);
    // For "no index" the expected value is an invalid QVariant, which equals another invalid one.
    EXPECT_EQ(model.value(), c.expectedValue);
}

const QVariantList twoOthers = {QStringLiteral("x"), QStringLiteral("y")};
// Equal in content to the list the model starts with, so setting it must emit nothing and keep the
// index.
const QVariantList sameThree = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};

// Indexes run from -1, meaning none, to 2 here; -2 and 3 are ignored and leave index 1 without a
// signal. After a new list, an index that no longer fits falls back to 0, or to -1 if the list is
// empty, and list signals come before index signals. At index 0 the value turns from "a" to "x",
// yet only the list signals are expected. Each name becomes part of a test name, so it must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListModelWithIndexCases,
    ::testing::Values(
        IndexCase{"PastTheEnd", 1, 3, false, {}, 1, QStringLiteral("b"), {}},
        IndexCase{"BelowMinusOne", 1, -2, false, {}, 1, QStringLiteral("b"), {}},
        IndexCase{"SameIndex", 1, 1, false, {}, 1, QStringLiteral("b"), {}},
        IndexCase{"ToNone", 1, -1, false, {}, -1, QVariant(), {"indexChanged(1)", "valueChanged"}},
        IndexCase{
            "ToLast", 0, 2, false, {}, 2, QStringLiteral("c"), {"indexChanged(0)", "valueChanged"}},
        IndexCase{"EqualList", 1, 0, true, sameThree, 1, QStringLiteral("b"), {}},
        IndexCase{"ShorterListAtZero",
                  0,
                  0,
                  true,
                  twoOthers,
                  0,
                  QStringLiteral("x"),
                  {"listChanged", "variantListChanged"}},
        IndexCase{"ShorterListAtTwo",
                  2,
                  0,
                  true,
                  twoOthers,
                  0,
                  QStringLiteral("x"),
                  {"listChanged", "variantListChanged", "indexChanged(2)", "valueChanged"}},
        IndexCase{"EmptyListFromTwo",
                  2,
                  0,
                  true,
                  {},
                  -1,
                  QVariant(),
                  {"listChanged", "variantListChanged", "indexChanged(2)", "valueChanged"}}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// A list given at construction selects nothing: the index is -1 and the value invalid until
// setIndex() is called.
TEST(ListModelWithIndex, StartsWithoutIndexAndListsValuesAsText) {
    Gui::ListModelWithIndex model({1, QStringLiteral("two"), 3.5});
    EXPECT_EQ(model.index(), -1);
    EXPECT_FALSE(model.value().isValid());
    // list() is the text form of each value, so the number 3.5 reads as "3.5", while variantList()
    // has the same three entries.
    EXPECT_EQ(model.list(), QStringList({"1", "two", "3.5"}));
    EXPECT_EQ(model.variantList().size(), 3);
}

TEST(ComboBoxItemData, ReadsAsItsLabel) {
    const Gui::ComboBoxItemData mp4(QStringLiteral("MP4"), 1, QStringLiteral("Everywhere"));
    Gui::ListModelWithIndex model({QVariant::fromValue(mp4),
                                   QVariant::fromValue(Gui::ComboBoxItemData(
                                       QStringLiteral("AVI"), 2, QStringLiteral("Older"))),
                                   QVariant::fromValue(Gui::ComboBoxItemData(
                                       QStringLiteral("M4V"), 3, QStringLiteral("Apple")))});
    // Only labels appear here; the numbers and descriptions stay in the items.
    EXPECT_EQ(model.list(), QStringList({"MP4", "AVI", "M4V"}));

    const QVariant held = QVariant::fromValue(mp4);
    // QVariant can turn a custom type into a string only through a registered converter, on which
    // the labels in list() depend too.
    EXPECT_TRUE(held.canConvert<QString>());
    EXPECT_EQ(held.toString(), QStringLiteral("MP4"));
    // Taking the item back out of the variant keeps its payload and description, which the string
    // form drops.
    EXPECT_EQ(held.value<Gui::ComboBoxItemData>().value, QVariant(1));
    EXPECT_EQ(held.value<Gui::ComboBoxItemData>().description(), QStringLiteral("Everywhere"));

    const Gui::ComboBoxItemData empty;
    EXPECT_TRUE(empty.label().isEmpty());
    EXPECT_FALSE(empty.value.isValid());
}

TEST(About, ApplicationDataWithStageAndCompany) {
    Gui::About about;
    EXPECT_EQ(about.name(), QStringLiteral("ToolkitTests"));
    EXPECT_EQ(about.version(), QStringLiteral("2.1.0"));
    EXPECT_EQ(about.company(), QStringLiteral("CorvaneTests"));
    EXPECT_EQ(about.years(), QString::number(QDate::currentDate().year()));
    // A stage is appended to the version after a space, so "2.1.0" becomes "2.1.0 beta", while
    // setting a company replaces the default name entirely.
    about.setStage(QStringLiteral("beta"));
    about.setCompany(QStringLiteral("Maker"));
    EXPECT_EQ(about.version(), QStringLiteral("2.1.0 beta"));
    EXPECT_EQ(about.company(), QStringLiteral("Maker"));
    EXPECT_EQ(about.stage(), QStringLiteral("beta"));
}

}  // namespace
