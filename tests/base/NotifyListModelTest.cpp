/*
 * Checks a list model and its selection model against the observable list they present. A test
 * changes the list or one of its items, then compares the model's rows, and its signals as kept by
 * a recorder, with what is expected. The recorder is connected after the list is filled and before
 * the change under test, because it keeps whatever arrives until the texts are taken. Further
 * tests cover random changes, property roles, a list destroyed before its model, and range
 * selection.
 */
#include "base/NotifyListModel.h"

#include "BaseTestSupport.h"
#include "ModelChecker.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QStringList>

#include <functional>
#include <memory>

namespace {

using Base::NotifyList;
using Base::NotifyListModel;

// An item announcing its changes by name.
class Photo : public Base::NotifyObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(int size READ size)

public:
    QString title() const { return objectName(); }
    int size() const { return size_; }
    // The new size is stored before the announcement, so a slot that reads size() gets the
    // announced value.
    void setSize(int size) {
        const int old = size_;
        size_ = size;
        emitPropertyChanged(QStringLiteral("size"), size, old);
    }

private:
    int size_ = 7;
};

// An item with a NOTIFY signal, and one without.
class Plain : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int size READ size CONSTANT)

public:
    QString title() const { return objectName(); }
    int size() const { return 3; }

signals:
    void titleChanged();
};

NotifyList::Item named(const QString& name) {
    auto object = NotifyList::Item::create();
    object->setObjectName(name);
    return object;
}

// Model notices as short texts, in order.
class Notices {
public:
    // The lambdas hold a bare this and the connections have no context object, so they last as
    // long as the model: a recorder must stay in place until the model emits no more.
    explicit Notices(QAbstractItemModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             add(QStringLiteral("inserted %1 %2").arg(first).arg(last));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             add(QStringLiteral("removed %1 %2").arg(first).arg(last));
                         });
        QObject::connect(
            &model, &QAbstractItemModel::rowsMoved,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                // Qt counts the destination before the move, as the row the block goes in front
                // of. Moving row 0 to row 2 therefore reads "moved 0 0 3", while moving row 2 to
                // row 0 reads "moved 2 2 0".
                add(QStringLiteral("moved %1 %2 %3").arg(first).arg(last).arg(destination));
            });
        QObject::connect(&model, &QAbstractItemModel::modelReset,
                         [this] { add(QStringLiteral("reset")); });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
                // An empty role list prints as [], Qt's way of saying that all roles may have
                // changed.
                QStringList roleTexts;
                for (int role : roles) roleTexts << QString::number(role);
                add(QStringLiteral("changed %1 %2 [%3]")
                        .arg(from.row())
                        .arg(to.row())
                        .arg(roleTexts.join(',')));
            });
    }
    QStringList take() { return std::exchange(texts_, {}); }

private:
    void add(const QString& text) { texts_ << text; }
    QStringList texts_;
};

// Compares object pointers, not names, so a different object with the right name fails as well.
void expectRowsEqualList(const NotifyListModel& model, const NotifyList& list) {
    ASSERT_EQ(model.rowCount(), list.count());
    for (int row = 0; row < list.count(); ++row) {
        EXPECT_EQ(model.data(model.index(row), NotifyListModel::ObjectRole).value<QObject*>(),
                  list.at(row).data())
            << "row " << row;
    }
}

TEST(NotifyListModel, EmptyListOneRole) {
    NotifyList list;
    NotifyListModel model(&list);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{257, "object"}}));
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsEnabled);
}

TEST(NotifyListModel, ListChangesBecomeModelNotices) {
    struct Row {
        const char* name;
        std::function<void(NotifyList&)> change;
        QStringList notices;
    };
    // Indexes refer to a list of five, a to e at rows 0 to 4, so appending two fills rows 5 and 6.
    // A swap is two one-row changes, since a single range from 1 to 3 would include the untouched
    // row 2.
    const Row rows[] = {
        {"append two",
         [](NotifyList& l) {
             l.append(NotifyList::Items{named("f"), named("g")});
         },
         {"inserted 5 6"}},
        {"prepend", [](NotifyList& l) { l.prepend(named("x")); }, {"inserted 0 0"}},
        {"insert", [](NotifyList& l) { l.insert(2, named("x")); }, {"inserted 2 2"}},
        {"remove", [](NotifyList& l) { l.removeAt(3); }, {"removed 3 3"}},
        {"move forward", [](NotifyList& l) { l.move(0, 2); }, {"moved 0 0 3"}},
        {"move back", [](NotifyList& l) { l.move(2, 0); }, {"moved 2 2 0"}},
        {"move to last", [](NotifyList& l) { l.move(1, 4); }, {"moved 1 1 5"}},
        {"swap", [](NotifyList& l) { l.swap(1, 3); }, {"changed 1 1 []", "changed 3 3 []"}},
        {"replace", [](NotifyList& l) { l.replace(2, named("x")); }, {"changed 2 2 []"}},
        {"clear", [](NotifyList& l) { l.clear(); }, {"reset"}},
    };
    for (const Row& row : rows) {
        NotifyList list;
        for (const char* name : {"a", "b", "c", "d", "e"}) list.append(named(name));
        // The list is filled before the model exists and the recorder comes last, so the notices
        // hold the row's own change alone.
        NotifyListModel model(&list);
        ModelChecker checker(&model);
        Notices notices(model);
        row.change(list);
        EXPECT_EQ(notices.take(), row.notices) << row.name;
        expectRowsEqualList(model, list);
    }
}

TEST(NotifyListModel, RandomChangesKeepRowsEqualToList) {
    NotifyList list;
    NotifyListModel model(&list);
    ModelChecker checker(&model);
    QRandomGenerator random(1234);
    for (int step = 0; step < 300; ++step) {
        const int count = list.count();
        // On an empty list both positions are 0, which makes removeAt, move, swap and replace run
        // out of range there; the rows must still agree afterwards.
        const int pick = count ? static_cast<int>(random.bounded(count)) : 0;
        const int other = count ? static_cast<int>(random.bounded(count)) : 0;
        switch (random.bounded(8)) {
            case 0:
                list.append(named(QString::number(step)));
                break;
            case 1:
                list.insert(count ? pick : 0, named(QString::number(step)));
                break;
            case 2:
                list.removeAt(pick);
                break;
            case 3:
                list.move(pick, other);
                break;
            case 4:
                list.swap(pick, other);
                break;
            case 5:
                list.replace(pick, named(QString::number(step)));
                break;
            case 6:
                list.prepend(NotifyList::Items{named("p"), named("q")});
                break;
            default:
                // bounded(8) leaves just the value 7 for this branch, and one in ten of those
                // clears, about once in 80 steps, so the list can grow in between.
                if (random.bounded(10) == 0) list.clear();
                break;
        }
        expectRowsEqualList(model, list);
        // A failed ASSERT in the helper leaves only the helper, so the test has to stop itself
        // here.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(NotifyListModel, PropertyRolesAndReports) {
    NotifyList list;
    auto photo = QSharedPointer<Photo>::create();
    auto plain = QSharedPointer<Plain>::create();
    auto bare = named("bare");
    photo->setObjectName("photo");
    plain->setObjectName("plain");
    list.append(NotifyList::Items{bare, photo, plain, photo});
    NotifyListModel model(&list, {QStringLiteral("title"), QStringLiteral("size")});
    ModelChecker checker(&model);
    // Property roles are numbered after the object role in the order the names were passed: title
    // 258, size 259.
    EXPECT_EQ(model.roleNames(),
              (QHash<int, QByteArray>{{257, "object"}, {258, "title"}, {259, "size"}}));
    EXPECT_EQ(model.data(model.index(1), 259), QVariant(7));
    EXPECT_EQ(model.data(model.index(2), 258), QVariant(QStringLiteral("plain")));
    EXPECT_FALSE(model.data(model.index(1), 260).isValid());
    EXPECT_FALSE(model.data(model.index(9), 257).isValid());

    Notices notices(model);
    // Standing at rows 1 and 3, it is connected once per occurrence and
    // reported for its first row.
    photo->setSize(9);
    EXPECT_EQ(notices.take(), (QStringList{"changed 1 1 [259]", "changed 1 1 [259]"}));
    photo->emitPropertyChanged(QStringLiteral("other"), 1);
    EXPECT_TRUE(notices.take().isEmpty());
    // This signal names no property, so the notice covers all roles.
    emit photo->updateRequested();
    EXPECT_EQ(notices.take(), (QStringList{"changed 1 1 []", "changed 1 1 []"}));
    // A NOTIFY signal is reported for the whole row, not for the title role alone.
    emit plain->titleChanged();
    EXPECT_EQ(notices.take(), QStringList{"changed 2 2 []"});

    // Removing one occurrence disconnects the object altogether.
    list.removeAt(3);
    // Discards the notice of the removal itself, so the next check sees only what setSize causes.
    notices.take();
    photo->setSize(10);
    EXPECT_TRUE(notices.take().isEmpty());
    // Items taken out are no longer followed.
    list.removeAt(2);
    notices.take();
    emit plain->titleChanged();
    EXPECT_TRUE(notices.take().isEmpty());
}

TEST(NotifyListModel, ModelOutlivesList) {
    auto list = std::make_unique<NotifyList>();
    auto photo = QSharedPointer<Photo>::create();
    list->append(photo);
    NotifyListModel model(list.get(), {QStringLiteral("size")});
    Notices notices(model);
    list.reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.data(model.index(0), 257).isValid());
    photo->setSize(3);
    emit photo->updateRequested();
    // The recorder was connected before the list went, so this also shows that the list's
    // destruction brings no notice of reset or removed rows.
    EXPECT_TRUE(notices.take().isEmpty());
}

TEST(NotifyListModel, ValidParentHasNoRows) {
    NotifyList list;
    list.append(named("a"));
    NotifyListModel model(&list);
    // The rows are flat: an index with rows of its own would make a view see a tree.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(NotifySelectionModel, RangesFromCurrentAndAll) {
    NotifyList list;
    for (int i = 0; i < 6; ++i) list.append(named(QString::number(i)));
    NotifyListModel model(&list);
    Base::NotifySelectionModel selection(&model);
    auto selectedRows = [&selection] {
        QList<int> rows;
        for (const QModelIndex& index : selection.selectedIndexes()) rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    // A range needs a current index to start from; without one nothing is selected.
    selection.selectFromCurrent(model.index(3), QItemSelectionModel::Select);
    EXPECT_TRUE(selectedRows().isEmpty()) << "no current index";

    // NoUpdate moves the current index without selecting it. Row 0 is selected next to show that
    // ClearAndSelect drops it, leaving 2 to 5.
    selection.setCurrentIndex(model.index(2), QItemSelectionModel::NoUpdate);
    selection.select(model.index(0), QItemSelectionModel::Select);
    selection.selectFromCurrent(model.index(5), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(selectedRows(), (QList<int>{2, 3, 4, 5}));
    EXPECT_EQ(selection.currentIndex().row(), 2);

    selection.clearSelection();
    // Now the target lies above the current row: 4 back to 1 selects 1 to 4, and plain Select
    // keeps row 0, giving 0 to 4.
    selection.setCurrentIndex(model.index(4), QItemSelectionModel::NoUpdate);
    selection.select(model.index(0), QItemSelectionModel::Select);
    selection.selectFromCurrent(model.index(1), QItemSelectionModel::Select);
    EXPECT_EQ(selectedRows(), (QList<int>{0, 1, 2, 3, 4}));

    selection.unselectAll();
    EXPECT_TRUE(selectedRows().isEmpty());
    selection.selectAll();
    EXPECT_EQ(selectedRows(), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(selection.currentIndex().row(), 4);

    NotifyList empty;
    NotifyListModel emptyModel(&empty);
    Base::NotifySelectionModel emptySelection(&emptyModel);
    // With no rows there is no first or last index to span, and both calls must cope with that.
    emptySelection.selectAll();
    emptySelection.unselectAll();
    EXPECT_TRUE(emptySelection.selectedIndexes().isEmpty());
}

// A record built without arguments has no sender, no name and invalid values.
TEST(PropertyChangedSignalArgs, DefaultRecord) {
    const Base::PropertyChangedSignalArgs args;
    EXPECT_EQ(args.sender(), nullptr);
    EXPECT_TRUE(args.propertyName().isEmpty());
    EXPECT_FALSE(args.newValue().isValid());
    EXPECT_FALSE(args.oldValue().isValid());
}

}  // namespace

#include "NotifyListModelTest.moc"
