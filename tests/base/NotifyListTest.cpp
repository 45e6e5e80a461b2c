/*
 * Checks which announcements a list of shared items makes, and when. A table runs one change at a
 * time on a new list, while a recorder notes the record of each signal with the list's content at
 * that moment. The test expects the same record twice, first with the old content and then with
 * the new, or no signal at all for a call without effect. Further tests cover how long a removed
 * item lives, silent reading, and the default record.
 */
#include "base/NotifyList.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <vector>

namespace {

using Base::ListChangedSignalArgs;
using Base::NotifyList;
using Items = NotifyList::Items;

NotifyList::Item item(const QString& name) {
    auto object = NotifyList::Item::create();
    object->setObjectName(name);
    return object;
}

QStringList names(const Items& items) {
    QStringList result;
    for (const auto& entry : items) result << entry->objectName();
    return result;
}

QStringList names(const NotifyList& list) {
    QStringList result;
    for (const auto& entry : list) result << entry->objectName();
    return result;
}

// One announcement as the test sees it, with the list's content at the time.
struct Seen {
    bool before;
    ListChangedSignalArgs::Action action;
    int newIndex;
    QStringList newItems;
    int oldIndex;
    QStringList oldItems;
    QStringList listAtThatTime;
};

class Recorder {
public:
    // Lambdas connected without a context object run directly inside the emit, so they read the
    // content of that very moment. They refer to this recorder, which must stay in place while the
    // list can emit.
    explicit Recorder(NotifyList& list) {
        QObject::connect(
            &list, &NotifyList::listAboutToBeChanged,
            [this, &list](const ListChangedSignalArgs& args) { record(true, args, list); });
        QObject::connect(
            &list, &NotifyList::listChanged,
            [this, &list](const ListChangedSignalArgs& args) { record(false, args, list); });
    }
    std::vector<Seen> seen;

private:
    // Both signals come through here, and before tells them apart. The sender is checked at once,
    // as Seen does not keep it.
    void record(bool before, const ListChangedSignalArgs& args, const NotifyList& list) {
        EXPECT_EQ(args.sender(), &list);
        seen.push_back({before, args.action(), args.newIndex(), names(args.newItems()),
                        args.oldIndex(), names(args.oldItems()), names(list)});
    }
};

// One call on a list filled with the names in start. For a call without effect, after equals start
// and action is None.
struct ChangeCase {
    const char* name;
    QStringList start;
    std::function<void(NotifyList&)> change;
    QStringList after;
    // The record both announcements carry; None when nothing is announced.
    ListChangedSignalArgs::Action action;
    // An index is -1 where that side has no single place: oldIndex when items are added, newIndex
    // when one is removed, both for a clear.
    int newIndex;
    QStringList newItems;
    int oldIndex;
    QStringList oldItems;
};

TEST(NotifyList, ChangesAnnouncedBeforeAndAfter) {
    using A = ListChangedSignalArgs;
    // A swap names the two items with the places they end up in: swap(1, 3) on a, b, c, d gives b
    // with newIndex 3 and d with oldIndex 1. A move carries the same item on both sides, and
    // newIndex is its final place: move(0, 2) on a, b, c ends as b, c, a, so a is at 2. A clear
    // has no index but lists the lost items in oldItems.
    const std::vector<ChangeCase> rows = {
        {"append list",
         {"a", "b"},
         [](NotifyList& l) {
             // Three items go in as one change: a single pair of signals, with newIndex 2 as the
             // place of the first.
             l.append(Items{item("c"), item("d"), item("e")});
         },
         {"a", "b", "c", "d", "e"},
         A::Add,
         2,
         {"c", "d", "e"},
         -1,
         {}},
        {"append to empty",
         {},
         [](NotifyList& l) { l.append(item("a")); },
         {"a"},
         A::Add,
         0,
         {"a"},
         -1,
         {}},
        {"prepend list",
         {"a"},
         [](NotifyList& l) {
             // The given order is kept, x before y, where prepending x and then y one by one would
             // turn it round.
             l.prepend(Items{item("x"), item("y")});
         },
         {"x", "y", "a"},
         A::Add,
         0,
         {"x", "y"},
         -1,
         {}},
        {"prepend one",
         {"a"},
         [](NotifyList& l) { l.prepend(item("x")); },
         {"x", "a"},
         A::Add,
         0,
         {"x"},
         -1,
         {}},
        {"insert",
         {"a", "b"},
         [](NotifyList& l) { l.insert(1, item("x")); },
         {"a", "x", "b"},
         A::Add,
         1,
         {"x"},
         -1,
         {}},
        {"insert at count",
         {"a"},
         [](NotifyList& l) { l.insert(1, item("x")); },
         {"a", "x"},
         A::Add,
         1,
         {"x"},
         -1,
         {}},
        {"replace",
         {"a", "b"},
         [](NotifyList& l) { l.replace(1, item("x")); },
         {"a", "x"},
         A::Replace,
         1,
         {"x"},
         1,
         {"b"}},
        {"swap",
         {"a", "b", "c", "d"},
         [](NotifyList& l) { l.swap(1, 3); },
         {"a", "d", "c", "b"},
         A::Swap,
         3,
         {"b"},
         1,
         {"d"}},
        {"removeAt",
         {"a", "b", "c"},
         [](NotifyList& l) { l.removeAt(1); },
         {"a", "c"},
         A::Remove,
         -1,
         {},
         1,
         {"b"}},
        {"erase",
         {"a", "b", "c"},
         [](NotifyList& l) { EXPECT_EQ((*l.erase(l.begin() + 1))->objectName(), "c"); },
         {"a", "c"},
         A::Remove,
         -1,
         {},
         1,
         {"b"}},
        {"move forward",
         {"a", "b", "c"},
         [](NotifyList& l) { l.move(0, 2); },
         {"b", "c", "a"},
         A::Move,
         2,
         {"a"},
         0,
         {"a"}},
        {"move back",
         {"a", "b", "c"},
         [](NotifyList& l) { l.move(2, 0); },
         {"c", "a", "b"},
         A::Move,
         0,
         {"c"},
         2,
         {"c"}},
        {"clear",
         {"a", "b", "c"},
         [](NotifyList& l) { l.clear(); },
         {},
         A::Reset,
         -1,
         {},
         -1,
         {"a", "b", "c"}},
        // Nothing to do: nothing announced.
        {"clear empty", {}, [](NotifyList& l) { l.clear(); }, {}, A::None, -1, {}, -1, {}},
        {"append empty list",
         {"a"},
         [](NotifyList& l) { l.append(Items{}); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"prepend empty list",
         {"a"},
         [](NotifyList& l) { l.prepend(Items{}); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"swap itself",
         {"a", "b"},
         [](NotifyList& l) { l.swap(1, 1); },
         {"a", "b"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"move itself",
         {"a", "b"},
         [](NotifyList& l) { l.move(1, 1); },
         {"a", "b"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"move past end",
         {"a", "b", "c"},
         [](NotifyList& l) { l.move(0, 3); },
         {"a", "b", "c"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"move negative",
         {"a", "b"},
         [](NotifyList& l) { l.move(-1, 0); },
         {"a", "b"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"erase end",
         {"a"},
         [](NotifyList& l) { EXPECT_EQ(l.erase(l.end()), l.end()); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"insert past count",
         {"a"},
         [](NotifyList& l) { l.insert(2, item("x")); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"insert negative",
         {"a"},
         [](NotifyList& l) { l.insert(-1, item("x")); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"replace outside",
         {"a"},
         [](NotifyList& l) { l.replace(1, item("x")); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"swap outside",
         {"a", "b"},
         [](NotifyList& l) { l.swap(0, 2); },
         {"a", "b"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"removeAt outside",
         {"a"},
         [](NotifyList& l) { l.removeAt(1); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
        {"removeAt negative",
         {"a"},
         [](NotifyList& l) { l.removeAt(-1); },
         {"a"},
         A::None,
         -1,
         {},
         -1,
         {}},
    };
    for (const ChangeCase& row : rows) {
        NotifyList list;
        // The recorder is connected after the filling, so the appends done here are not counted.
        for (const QString& name : row.start) list.append(item(name));
        Recorder recorder(list);
        row.change(list);
        EXPECT_EQ(names(list), row.after) << row.name;
        // None marks silence in the table: no signal may come at all. The content was compared
        // above, so a rejected call must also leave the list as it was.
        if (row.action == ListChangedSignalArgs::None) {
            EXPECT_TRUE(recorder.seen.empty()) << row.name;
            continue;
        }
        // Asserted, not merely expected, because front() and back() below need a filled vector.
        ASSERT_EQ(recorder.seen.size(), 2u) << row.name;
        // The record sent before the change must equal the one sent after it, so a listener can
        // learn from the first signal what is about to happen.
        for (const Seen& seen : recorder.seen) {
            EXPECT_EQ(seen.action, row.action) << row.name;
            EXPECT_EQ(seen.newIndex, row.newIndex) << row.name;
            EXPECT_EQ(seen.newItems, row.newItems) << row.name;
            EXPECT_EQ(seen.oldIndex, row.oldIndex) << row.name;
            EXPECT_EQ(seen.oldItems, row.oldItems) << row.name;
            // The change happens between the two announcements.
            EXPECT_EQ(seen.listAtThatTime, seen.before ? row.start : row.after) << row.name;
        }
        EXPECT_TRUE(recorder.seen.front().before) << row.name;
        EXPECT_FALSE(recorder.seen.back().before) << row.name;
    }
}

TEST(NotifyList, RemovedItemLivesThroughListChanged) {
    for (bool heldElsewhere : {false, true}) {
        NotifyList list;
        list.append(item("a"));
        // QPointer turns null when the object is destroyed and does not keep it alive, so watching
        // leaves the item's lifetime as it is.
        QPointer<QObject> watch = list.at(0).data();
        // In the second round an extra shared pointer holds the item, to show that removal gives
        // up the list's own hold and does not destroy the object outright.
        NotifyList::Item keeper = heldElsewhere ? list.at(0) : NotifyList::Item();
        bool aliveDuringAnnouncement = false;
        QObject::connect(&list, &NotifyList::listChanged, [&](const ListChangedSignalArgs&) {
            aliveDuringAnnouncement = !watch.isNull();
        });
        list.removeAt(0);
        EXPECT_TRUE(aliveDuringAnnouncement);
        // Without the keeper the item has to be gone once removeAt returns, so the list must not
        // hold on to it past the signal.
        EXPECT_EQ(watch.isNull(), !heldElsewhere);
    }
}

TEST(NotifyList, ReadingAnnouncesNothing) {
    NotifyList list;
    const auto a = item("a");
    list.append(Items{a, item("b"), a});
    Recorder recorder(list);
    EXPECT_EQ(list.indexOf(a), 0);
    // The same object stands at 0 and 2. Searching from 1 skips the first and finds the second; a
    // start of 3, equal to the count, finds nothing.
    EXPECT_EQ(list.indexOf(a.data(), 1), 2);
    EXPECT_EQ(list.indexOf(a, 3), -1);
    EXPECT_EQ(list.indexOf(item("c")), -1);
    EXPECT_EQ(list.at(0), list.at(2));
    // Reading outside 0 to 2 gives a null item, so a caller with an unchecked index has to test
    // for null.
    EXPECT_TRUE(list.at(-1).isNull());
    EXPECT_TRUE(list.at(3).isNull());
    EXPECT_EQ(list.count(), 3);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(NotifyList, DefaultRecordAnnouncesNothing) {
    // With None and -1 on both sides, an empty record cannot be mistaken for a change at row 0.
    const ListChangedSignalArgs args;
    EXPECT_EQ(args.action(), ListChangedSignalArgs::None);
    EXPECT_EQ(args.newIndex(), -1);
    EXPECT_EQ(args.oldIndex(), -1);
    EXPECT_TRUE(args.newItems().isEmpty());
    EXPECT_TRUE(args.oldItems().isEmpty());
    EXPECT_EQ(args.sender(), nullptr);
}

}  // namespace
