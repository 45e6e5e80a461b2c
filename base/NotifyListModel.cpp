/*
 * Presents a NotifyList to Qt views as a flat model, with one role for the item object and one per
 * property name. The list's first signal opens a row change or reset and its second closes it, so
 * rowCount() and data() can read the list directly without keeping a copy. Items are hooked when
 * they enter and unhooked when they leave; their change signals are traced back to a row by
 * searching the list and end in dataChanged.
 */
#include "base/NotifyListModel.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace Base {

namespace {
// The name at position n has role firstPropertyRole + n, so the third name is ObjectRole + 3.
// data(), roleNames() and notifyObjectPropertyChanged() must agree on this mapping.
constexpr int firstPropertyRole = NotifyListModel::ObjectRole + 1;
}

NotifyListModel::NotifyListModel(NotifyList* list, const QStringList& propertyNames,
                                 QObject* parent)
    : QAbstractListModel(parent), list_(list), propertyNames_(propertyNames) {
    // Items already in the list are not announced by an Add, so they are hooked here.
    for (int i = list->count() - 1; i >= 0; --i) connectItem(list->at(i).data());
    connect(list, &NotifyList::listAboutToBeChanged, this,
            &NotifyListModel::onListAboutToBeChanged);
    connect(list, &NotifyList::listChanged, this, &NotifyListModel::onListChanged);
}

NotifyListModel::~NotifyListModel() {
    if (!list_) return;
    for (int i = list_->count() - 1; i >= 0; --i) disconnectItem(list_->at(i).data());
    disconnect(list_, nullptr, this, nullptr);
}

int NotifyListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children.
    if (parent.isValid() || !list_) return 0;
    return list_->count();
}

QVariant NotifyListModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.column() < 0 || !index.model() || !list_ ||
        index.row() >= list_->count())
        return QVariant();
    QObject* item = list_->at(index.row()).data();
    if (role == ObjectRole) return QVariant::fromValue(item);
    const int property = role - firstPropertyRole;
    // A null item still answers ObjectRole with a null pointer, but has no properties to read.
    if (property >= 0 && property < propertyNames_.size() && item)
        return item->property(propertyNames_.at(property).toLatin1().constData());
    return QVariant();
}

Qt::ItemFlags NotifyListModel::flags(const QModelIndex& index) const {
    // Invalid indexes get ItemIsEnabled, where the base class would return no flags.
    if (index.row() < 0 || index.column() < 0 || !index.model()) return Qt::ItemIsEnabled;
    return QAbstractListModel::flags(index);
}

QHash<int, QByteArray> NotifyListModel::roleNames() const {
    QHash<int, QByteArray> names{{ObjectRole, QByteArrayLiteral("object")}};
    for (int i = 0; i < propertyNames_.size(); ++i)
        names.insert(firstPropertyRole + i, propertyNames_.at(i).toLatin1());
    return names;
}

void NotifyListModel::onListAboutToBeChanged(const ListChangedSignalArgs& args) {
    const int newCount = args.newItems().count();
    const int oldCount = args.oldItems().count();
    switch (args.action()) {
        case ListChangedSignalArgs::Add:
            // Qt takes the last row inclusively: three items added at index 2 occupy rows 2 to 4.
            beginInsertRows(QModelIndex(), args.newIndex(), args.newIndex() + newCount - 1);
            break;
        case ListChangedSignalArgs::Remove:
            beginRemoveRows(QModelIndex(), args.oldIndex(), args.oldIndex() + oldCount - 1);
            break;
        // Moving row 1 to index 3 passes 4, moving row 3 to index 1 passes 1. Qt refuses a
        // destination equal to the source row or the one after it; NotifyList::move() rules that
        // out by ignoring from == to.
        case ListChangedSignalArgs::Move:
            // The list names the index the item has afterwards, the model the row
            // it lands before.
            beginMoveRows(
                QModelIndex(), args.oldIndex(), args.oldIndex() + oldCount - 1, QModelIndex(),
                args.oldIndex() < args.newIndex() ? args.newIndex() + 1 : args.newIndex());
            break;
        case ListChangedSignalArgs::Reset:
            beginResetModel();
            break;
        // Replace and Swap leave the row count alone, so they need no opening call and are
        // reported by dataChanged afterwards.
        default:
            break;
    }
}

void NotifyListModel::onListChanged(const ListChangedSignalArgs& args) {
    switch (args.action()) {
        case ListChangedSignalArgs::Add:
            endInsertRows();
            connectItems(args.newItems());
            break;
        case ListChangedSignalArgs::Remove:
            endRemoveRows();
            disconnectItems(args.oldItems());
            break;
        case ListChangedSignalArgs::Move:
            endMoveRows();
            break;
        case ListChangedSignalArgs::Reset:
            endResetModel();
            // The list no longer holds these items, so they are taken from the record, which also
            // keeps them alive while they are unhooked.
            disconnectItems(args.oldItems());
            connectItems(args.newItems());
            break;
        case ListChangedSignalArgs::Replace:
            // The empty role list tells views that any role may have changed.
            emit dataChanged(index(args.newIndex()),
                             index(args.newIndex() + args.newItems().count() - 1), {});
            disconnectItems(args.oldItems());
            connectItems(args.newItems());
            break;
        case ListChangedSignalArgs::Swap:
            // The two rows may lie far apart, so each is reported alone. Both items remain in the
            // list and keep their hooks.
            emit dataChanged(index(args.oldIndex()), index(args.oldIndex()), {});
            emit dataChanged(index(args.newIndex()), index(args.newIndex()), {});
            break;
        default:
            break;
    }
}

void NotifyListModel::rowChanged(QObject* item, const QVector<int>& roles) {
    if (!list_) return;
    // The row is looked up at each signal because inserts, removals and moves shift positions. An
    // item that is not in the list is ignored.
    const int row = list_->indexOf(item);
    if (row < 0) return;
    emit dataChanged(index(row), index(row), roles);
}

void NotifyListModel::notifyObjectPropertyChanged(const PropertyChangedSignalArgs& args) {
    if (!list_) return;
    const int position = propertyNames_.indexOf(args.propertyName());
    // Changes to properties that have no role here are dropped.
    if (position < 0) return;
    rowChanged(args.sender(), {firstPropertyRole + position});
}

void NotifyListModel::notifyObjectUpdateRequested() {
    // sender() names the item only while its signal is running this slot, so the slot cannot be
    // called directly on behalf of an item.
    rowChanged(sender(), {});
}

void NotifyListModel::metaObjectPropertyChanged() {
    rowChanged(sender(), {});
}

void NotifyListModel::connectItem(QObject* item) {
    hookItem(item, true);
}

void NotifyListModel::disconnectItem(QObject* item) {
    hookItem(item, false);
}

// Connecting and disconnecting share one walk so that both pick the same signals. This holds only
// as long as propertyNames_ stays the same between the two calls.
void NotifyListModel::hookItem(QObject* item, bool hook) {
    if (propertyNames_.isEmpty() || !item) return;
    // A NotifyObject names the property that changed, so a single role can be reported; its NOTIFY
    // signals are not connected as well.
    if (auto* notifying = qobject_cast<NotifyObject*>(item)) {
        if (hook) {
            connect(notifying, &NotifyObject::propertyChanged, this,
                    &NotifyListModel::notifyObjectPropertyChanged);
            connect(notifying, &NotifyObject::updateRequested, this,
                    &NotifyListModel::notifyObjectUpdateRequested);
        } else {
            disconnect(notifying, &NotifyObject::propertyChanged, this,
                       &NotifyListModel::notifyObjectPropertyChanged);
            disconnect(notifying, &NotifyObject::updateRequested, this,
                       &NotifyListModel::notifyObjectUpdateRequested);
        }
        return;
    }
    // Items with NOTIFY signals report every role of their row.
    const QMetaMethod slot =
        metaObject()->method(metaObject()->indexOfSlot("metaObjectPropertyChanged()"));
    for (const QString& name : propertyNames_) {
        const int index = item->metaObject()->indexOfProperty(name.toLatin1().constData());
        if (index < 0) continue;
        const QMetaProperty property = item->metaObject()->property(index);
        // Such a property can still be read through data(), but its changes are not reported.
        if (!property.hasNotifySignal()) continue;
        // The signal is known only at run time, hence the QMetaMethod form of connect. The slot is
        // found by its signature text, so renaming it without changing that string would still
        // compile but connect nothing.
        if (hook)
            connect(item, property.notifySignal(), this, slot);
        else
            disconnect(item, property.notifySignal(), this, slot);
    }
}

void NotifyListModel::connectItems(const NotifyList::Items& items) {
    for (const auto& item : items) connectItem(item.data());
}

void NotifyListModel::disconnectItems(const NotifyList::Items& items) {
    for (const auto& item : items) disconnectItem(item.data());
}

}  // namespace Base
