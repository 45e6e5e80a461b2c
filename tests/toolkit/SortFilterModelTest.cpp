/*
 * Checks a model that filters and sorts a list of objects, together with its filters and sorters.
 * Photos pass from a list through a list model into the sort-filter model, and shown() reads the
 * resulting names back in row order. The fixture sets up filters and sorters that the tests then
 * switch on, choose or reset, comparing rows, signal counts and whether a reset is offered. A
 * table without the photos covers the reset rule alone, and a last test covers what a switch
 * filter reports about itself.
 */
#include "gui/SortFilterModel.h"

#include "../base/ModelChecker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

// qobject_cast to this class needs Q_OBJECT, and as the class is defined in a .cpp file, the
// generated .moc has to be included at the end of that file.
class Photo : public QObject {
    Q_OBJECT

public:
    Photo(const QString& name, int likes) : name_(name), likes_(likes) {}
    QString name() const { return name_; }
    int likes() const { return likes_; }

private:
    QString name_;
    int likes_;
};

// Gives null for an object of another class, which the liked filter tests for before reading
// likes; the sorters rely on getting photos.
Photo* photo(QObject* object) {
    return qobject_cast<Photo*>(object);
}

// Photos in a list model, a sort-filter model over it with testers on the
// model and both filter proxies, a switch filter for liked photos, an
// advanced filter and two sorters.
class SortFilterFixture : public ::testing::Test {
protected:
    SortFilterFixture() : sourceModel_(&photos_) {
        // The names are out of alphabetical order and two photos have no likes, so source order,
        // name order and the filtered rows can be told apart.
        photos_.append(
            Base::NotifyList::Items{QSharedPointer<Photo>::create(QStringLiteral("c"), 0),
                                    QSharedPointer<Photo>::create(QStringLiteral("a"), 5),
                                    QSharedPointer<Photo>::create(QStringLiteral("d"), 2),
                                    QSharedPointer<Photo>::create(QStringLiteral("b"), 0)});
        model_.setSourceModel(&sourceModel_);
        liked_ = QSharedPointer<Gui::SwitchFilter>::create(
            QStringLiteral("Liked"), [](QObject* o) { return photo(o) && photo(o)->likes() > 0; },
            QStringLiteral("liked"));
        advanced_ = QSharedPointer<NameFilter>::create();
        model_.filterList()->append(liked_);
        model_.filterList()->append(advanced_);
        model_.filterList()->append(QSharedPointer<Gui::SwitchFilter>::create(
            QStringLiteral("Anything"), [](QObject*) { return true; }));
        // liked_ is the one filter connected here, so the tests that expect rows or signals to
        // change toggle this one.
        model_.connectFilter(liked_);
        // The 7 is the tag that selectedSorterTag() reports while this sorter is chosen; the next
        // sorter has none and reports -1.
        model_.sorterList()->append(QSharedPointer<Gui::Sorter>::create(
            QStringLiteral("Name"),
            [](QObject* l, QObject* r) { return photo(l)->name() < photo(r)->name(); }, 7));
        model_.sorterList()->append(QSharedPointer<Gui::Sorter>::create(
            QStringLiteral("Likes"),
            [](QObject* l, QObject* r) { return photo(l)->likes() < photo(r)->likes(); }));
        checker_ = std::make_unique<ModelChecker>(std::initializer_list<QAbstractItemModel*>{
            &model_, model_.filters(), model_.advancedFilters()});
    }

    // A filter of another kind, never enabled.
    class NameFilter : public Gui::Filter {
    public:
        // Its type differs from "switchfilter", which places it among the advanced filters.
        // accepts() refuses everything, so rows would vanish if the model consulted a filter that
        // is not enabled.
        NameFilter() : Gui::Filter(QStringLiteral("Name")) {}
        QString type() const override { return QStringLiteral("namefilter"); }
        bool enabled() const override { return false; }
        bool accepts(QObject*) const override { return false; }
        void reset() override {}
        KeyValues keyValues() const override { return {}; }
    };

    // Reads through the model's own rows, so the result reflects both the filtering and the
    // current order.
    QStringList shown() const {
        QStringList names;
        for (int row = 0; row < model_.rowCount(); ++row)
            names.append(
                photo(
                    model_.index(row, 0).data(Base::NotifyListModel::ObjectRole).value<QObject*>())
                    ->name());
        return names;
    }

    static QStringList filterNames(QAbstractItemModel* model) {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(
                qobject_cast<Gui::Filter*>(
                    model->index(row, 0).data(Base::NotifyListModel::ObjectRole).value<QObject*>())
                    ->name());
        return names;
    }

    // Members are destroyed in reverse order: the checker goes before the models it watches, and
    // the models before the list they draw on. Keep this order when adding members.
    Base::NotifyList photos_;
    Base::NotifyListModel sourceModel_;
    Gui::SortFilterModel model_;
    QSharedPointer<Gui::SwitchFilter> liked_;
    QSharedPointer<NameFilter> advanced_;
    std::unique_ptr<ModelChecker> checker_;
};

TEST_F(SortFilterFixture, NewModelShowsEverythingInSourceOrder) {
    EXPECT_EQ(model_.selectedSorterIndex(), -1);
    EXPECT_EQ(model_.sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(shown(), QStringList({"c", "a", "d", "b"}));
    EXPECT_FALSE(model_.resetAvailable());
    EXPECT_EQ(model_.filtersCount(), 3);
    EXPECT_EQ(model_.sortersCount(), 2);
    EXPECT_EQ(model_.selectedSorterTag(), -1);
}

TEST_F(SortFilterFixture, ConnectedSwitchFilterHidesAndShowsRows) {
    QSignalSpy changed(&model_, &Gui::SortFilterModel::filtersChanged);
    liked_->setEnabled(true);
    EXPECT_EQ(changed.count(), 1);
    // c and b have no likes and drop out; the others keep their source order.
    EXPECT_EQ(shown(), QStringList({"a", "d"}));
    EXPECT_EQ(model_.filtersEnabledCount(), 1);
    EXPECT_TRUE(model_.resetAvailable());

    liked_->setEnabled(false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(shown(), QStringList({"c", "a", "d", "b"}));

    // Once disconnected, the model no longer hears the filter.
    model_.disconnectFilter(liked_);
    // The filter is still in the model's list; just its change no longer reaches the model, so the
    // count stays at 2.
    liked_->setEnabled(true);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SortFilterFixture, SortersOrdersAndReset) {
    QSignalSpy index(&model_, &Gui::SortFilterModel::selectedSorterIndexChanged);
    model_.setSelectedSorterIndex(0);
    EXPECT_EQ(shown(), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(model_.selectedSorterTag(), 7);
    // The first sorter in ascending order is the state reset() returns to, so choosing it offers
    // no reset.
    EXPECT_FALSE(model_.resetAvailable());

    model_.setSortOrder(Qt::DescendingOrder);
    EXPECT_EQ(shown(), QStringList({"d", "c", "b", "a"}));
    EXPECT_TRUE(model_.resetAvailable());

    model_.setSelectedSorterIndex(1);
    EXPECT_EQ(model_.selectedSorterTag(), -1);
    // The order is still descending, so a with 5 likes leads. Only the first row is checked
    // because c and b tie at 0.
    EXPECT_EQ(shown().first(), QStringLiteral("a"));
    // Beyond the sorters: back to the source order, reversed.
    model_.setSelectedSorterIndex(5);
    EXPECT_EQ(shown(), QStringList({"b", "d", "a", "c"}));
    // Three changes so far: to 0, to 1 and to 5. An index past the last sorter is stored as given.
    EXPECT_EQ(index.count(), 3);

    model_.setSelectedSorterIndex(5);
    // Choosing 5 again is no change, and -2 is refused, so neither is announced and 5 stays.
    model_.setSelectedSorterIndex(-2);
    EXPECT_EQ(index.count(), 3);
    EXPECT_EQ(model_.selectedSorterIndex(), 5);

    liked_->setEnabled(true);
    model_.reset();
    EXPECT_FALSE(liked_->enabled());
    // Reset chooses the first sorter, not the -1 of a new model, so the rows end up sorted by name
    // rather than in source order.
    EXPECT_EQ(model_.selectedSorterIndex(), 0);
    EXPECT_EQ(model_.sortOrder(), Qt::AscendingOrder);
    EXPECT_FALSE(model_.resetAvailable());
    EXPECT_EQ(shown(), QStringList({"a", "b", "c", "d"}));
}

// The list holds Liked, Name, Anything; taking Name out leaves the other two in their relative
// order.
TEST_F(SortFilterFixture, FiltersSplitByTypeInListOrder) {
    EXPECT_EQ(filterNames(model_.filters()), QStringList({"Liked", "Anything"}));
    EXPECT_EQ(filterNames(model_.advancedFilters()), QStringList({"Name"}));
}

struct ResetCase {
    const char* name;
    bool filterOn;
    bool withSorters;
    // -1 means no sorter is chosen; 1 is used both with two sorters present and with none.
    int sorterIndex;
    Qt::SortOrder order;
    bool expected;
};

class ResetAvailable : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetAvailable, OfferedWhenResetWouldChangeSomething) {
    const ResetCase& c = GetParam();
    Gui::SortFilterModel model;
    auto filter = QSharedPointer<Gui::SwitchFilter>::create(QStringLiteral("f"),
                                                            [](QObject*) { return true; });
    model.filterList()->append(filter);
    // connectFilter() is not called here, yet FilterOn expects a reset to be offered: the answer
    // does not depend on that connection.
    filter->setEnabled(c.filterOn);
    if (c.withSorters)
        for (int i = 0; i < 2; ++i)
            model.sorterList()->append(QSharedPointer<Gui::Sorter>::create(
                QStringLiteral("s"), [](QObject*, QObject*) { return false; }));
    model.setSelectedSorterIndex(c.sorterIndex);
    model.setSortOrder(c.order);
    EXPECT_EQ(model.resetAvailable(), c.expected);
}

// An index counts against neutral only if sorters exist: 1 offers a reset with two sorters but not
// with none, and -1 is neutral too. Descending order offers one even without sorters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetAvailable,
    ::testing::Values(ResetCase{"Neutral", false, true, 0, Qt::AscendingOrder, false},
                      ResetCase{"FilterOn", true, true, 0, Qt::AscendingOrder, true},
                      ResetCase{"SecondSorter", false, true, 1, Qt::AscendingOrder, true},
                      ResetCase{"Descending", false, true, 0, Qt::DescendingOrder, true},
                      ResetCase{"NoSortersAscending", false, false, 1, Qt::AscendingOrder, false},
                      ResetCase{"NoSortersDescending", false, false, 1, Qt::DescendingOrder, true},
                      ResetCase{"NoSorterChosen", false, true, -1, Qt::AscendingOrder, false}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST(SwitchFilter, KeyValuesAndDescription) {
    Gui::SwitchFilter keyed(
        QStringLiteral("Liked"), [](QObject*) { return true; }, QStringLiteral("K"));
    // A filter with a key reports its state even when off, as the text "false" rather than by
    // leaving the pair out.
    EXPECT_EQ(keyed.keyValues(),
              (Gui::Filter::KeyValues{qMakePair(QByteArray("K"), QByteArray("false"))}));
    keyed.setEnabled(true);
    EXPECT_EQ(keyed.keyValues(),
              (Gui::Filter::KeyValues{qMakePair(QByteArray("K"), QByteArray("true"))}));
    EXPECT_EQ(keyed.type(), QStringLiteral("switchfilter"));

    Gui::SwitchFilter unkeyed(QStringLiteral("Any"), [](QObject*) { return true; });
    unkeyed.setEnabled(true);
    // Without a key there is no pair to report, even though the filter is on.
    EXPECT_TRUE(unkeyed.keyValues().isEmpty());

    EXPECT_FALSE(keyed.hasDescription());
    keyed.setDescription(QStringLiteral("Liked photos"), QStringLiteral("Only those with likes"));
    EXPECT_TRUE(keyed.hasDescription());
    // Reading by property name goes through the meta-object, which also checks that the
    // description is exposed as a property holding this type.
    EXPECT_EQ(keyed.property("description").value<Gui::FilterDescription>().title,
              QStringLiteral("Liked photos"));
}

}  // namespace

#include "SortFilterModelTest.moc"
