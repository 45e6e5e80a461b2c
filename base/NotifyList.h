// The observable list behind the lists the user interface shows: shared
// QObject items in order, each change announced before and after it with a
// ListChangedSignalArgs record. GUI thread (the owner's); no lock.
#pragma once

#include "base/MetaTypes.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

namespace Base {

// Base of the signal argument records: the emitting object, null once it is
// destroyed.
class SignalArgs {
    Q_GADGET

public:
    explicit SignalArgs(QObject* sender = nullptr) : sender_(sender) {}
    QObject* sender() const { return sender_.data(); }

private:
    QPointer<QObject> sender_;
};

class ListChangedSignalArgs : public SignalArgs {
    Q_GADGET

public:
    enum Action { None = 0, Add = 1, Replace = 2, Remove = 3, Move = 4, Swap = 5, Reset = 6 };
    Q_ENUM(Action)

    using Items = QList<QSharedPointer<QObject>>;

    explicit ListChangedSignalArgs(QObject* sender = nullptr, Action action = None,
                                   int newIndex = -1, const Items& newItems = Items(),
                                   int oldIndex = -1, const Items& oldItems = Items())
        : SignalArgs(sender),
          action_(action),
          newIndex_(newIndex),
          oldIndex_(oldIndex),
          newItems_(newItems),
          oldItems_(oldItems) {}

    Action action() const { return action_; }
    // Where newItems stand after the change; -1 when there are none.
    int newIndex() const { return newIndex_; }
    // Where oldItems stood before the change (Swap: where the old item
    // stands after it); -1 when there are none and for Reset.
    int oldIndex() const { return oldIndex_; }
    Items newItems() const { return newItems_; }
    Items oldItems() const { return oldItems_; }

private:
    Action action_;
    int newIndex_;
    int oldIndex_;
    Items newItems_;
    Items oldItems_;
};

class NotifyList : public QObject {
    Q_OBJECT

public:
    using Item = QSharedPointer<QObject>;
    using Items = QList<Item>;
    using const_iterator = Items::const_iterator;

    explicit NotifyList(QObject* parent = nullptr);

    int count() const { return items_.count(); }
    bool isEmpty() const { return items_.isEmpty(); }
    // Null outside the list.
    Item at(int index) const;
    // index in 0..count-1; writing through it announces nothing.
    const Item& operator[](int index) const { return items_[index]; }
    Item& operator[](int index) { return items_[index]; }
    // First index at or after `from` holding `object`, else -1.
    int indexOf(const QObject* object, int from = 0) const;
    int indexOf(const Item& item, int from = 0) const { return indexOf(item.data(), from); }
    const_iterator begin() const { return items_.cbegin(); }
    const_iterator end() const { return items_.cend(); }

    // Changes. An index outside the list makes insert (0..count), replace,
    // swap, removeAt and move (0..count-1) do nothing and announce nothing.
    void insert(int index, const Item& item);
    void append(const Item& item);
    void append(const Items& items);
    void prepend(const Item& item);
    void prepend(const Items& items);
    void replace(int index, const Item& item);
    void swap(int i, int j);
    void removeAt(int index);
    // Returns the position after the removed item; the end does nothing.
    const_iterator erase(const_iterator position);
    void move(int from, int to);
    void clear();

signals:
    void listChanged(const Base::ListChangedSignalArgs& args);
    void listAboutToBeChanged(const Base::ListChangedSignalArgs& args);

private:
    template <class Change>
    void announce(const ListChangedSignalArgs& args, Change change);

    Items items_;
};

}  // namespace Base

Q_DECLARE_METATYPE(Base::SignalArgs)
Q_DECLARE_METATYPE(Base::ListChangedSignalArgs)
