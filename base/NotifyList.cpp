/*
 * Keeps an ordered list of shared items and wraps the changes made by its mutators between two
 * signals. A mutator checks its index, describes the change in a record built from the still
 * unchanged items, and hands a lambda to announce(), which emits, runs the lambda and emits again.
 * Rejected indices and empty input return before either signal, so the two arrive as a pair.
 */
#include "base/NotifyList.h"

namespace Base {

NotifyList::NotifyList(QObject* parent) : QObject(parent) {}

template <class Change>
void NotifyList::announce(const ListChangedSignalArgs& args, Change change) {
    // Indices were checked before this emit and are not checked again, so a receiver must not
    // change the list here.
    emit listAboutToBeChanged(args);
    change();
    // A second record with the same content; items taken out live in it until
    // the receivers of listChanged are done.
    const ListChangedSignalArgs after(args);
    emit listChanged(after);
}

NotifyList::Item NotifyList::at(int index) const {
    return index >= 0 && index < items_.count() ? items_.at(index) : Item();
}

int NotifyList::indexOf(const QObject* object, int from) const {
    for (int i = from; i < items_.count(); ++i) {
        if (items_.at(i).data() == object) return i;
    }
    return -1;
}

void NotifyList::insert(int index, const Item& item) {
    // An index equal to the count is valid; append() relies on it.
    if (index < 0 || index > items_.count()) return;
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Add, index, {item}),
             [&] { items_.insert(index, item); });
}

void NotifyList::append(const Item& item) {
    insert(items_.count(), item);
}

void NotifyList::append(const Items& items) {
    if (items.isEmpty()) return;
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Add, items_.count(), items),
             [&] { items_.append(items); });
}

void NotifyList::prepend(const Item& item) {
    insert(0, item);
}

void NotifyList::prepend(const Items& items) {
    if (items.isEmpty()) return;
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Add, 0, items),
             [&] { items_ = items + items_; });
}

void NotifyList::replace(int index, const Item& item) {
    if (index < 0 || index >= items_.count()) return;
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Replace, index, {item}, index,
                                   {items_.at(index)}),
             [&] { items_[index] = item; });
}

void NotifyList::swap(int i, int j) {
    if (i == j || i < 0 || j < 0 || i >= items_.count() || j >= items_.count()) return;
    // swap(1, 3) records the item from 1 with newIndex 3 and the item from 3 with oldIndex 1.
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Swap, j, {items_.at(i)}, i,
                                   {items_.at(j)}),
             [&] { items_.swapItemsAt(i, j); });
}

void NotifyList::removeAt(int index) {
    if (index < 0 || index >= items_.count()) return;
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Remove, -1, {}, index,
                                   {items_.at(index)}),
             [&] { items_.removeAt(index); });
}

NotifyList::const_iterator NotifyList::erase(const_iterator position) {
    if (position == items_.cend()) return items_.cend();
    // The position is kept as an index because the removal invalidates iterators. Erasing index 2
    // of 5 returns the new index 2; erasing the last item returns the end.
    const int index = static_cast<int>(position - items_.cbegin());
    removeAt(index);
    return items_.cbegin() + index;
}

void NotifyList::move(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= items_.count() || to >= items_.count()) return;
    const Item item = items_.at(from);
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Move, to, {item}, from, {item}),
             [&] { items_.move(from, to); });
}

void NotifyList::clear() {
    if (items_.isEmpty()) return;
    // Carries the old items, since receivers of listChanged find the list already empty.
    announce(ListChangedSignalArgs(this, ListChangedSignalArgs::Reset, -1, {}, -1, items_),
             [&] { items_.clear(); });
}

}  // namespace Base
