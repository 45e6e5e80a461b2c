/*
 * Wraps an item's property changes in a record that carries the item as sender, and turns QML
 * selection requests into one rectangular range handed to QItemSelectionModel with the caller's
 * flags.
 */
#include "base/NotifyObject.h"

#include <algorithm>

namespace Base {

NotifyObject::NotifyObject(QObject* parent) : QObject(parent) {}

void NotifyObject::emitPropertyChanged(const QString& name, const QVariant& newValue,
                                       const QVariant& oldValue) {
    emit propertyChanged(PropertyChangedSignalArgs(this, name, newValue, oldValue));
}

NotifySelectionModel::NotifySelectionModel(QAbstractItemModel* model)
    : QItemSelectionModel(model) {}

void NotifySelectionModel::selectFromCurrent(const QModelIndex& index,
                                             QItemSelectionModel::SelectionFlags command) {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !index.isValid()) return;
    // The smaller row and column go first because a range runs from top left to bottom right:
    // current row 5 and index row 2 select rows 2 to 5.
    const QModelIndex topLeft = model()->index(std::min(current.row(), index.row()),
                                               std::min(current.column(), index.column()));
    const QModelIndex bottomRight = model()->index(std::max(current.row(), index.row()),
                                                   std::max(current.column(), index.column()));
    select(QItemSelection(topLeft, bottomRight), command);
}

void NotifySelectionModel::selectAll() {
    applyToAll(QItemSelectionModel::Select);
}

void NotifySelectionModel::unselectAll() {
    applyToAll(QItemSelectionModel::Deselect);
}

void NotifySelectionModel::applyToAll(QItemSelectionModel::SelectionFlags command) {
    const int rows = model()->rowCount();
    if (rows <= 0) return;
    // One range in column 0 covers the list, so 4 rows give rows 0 to 3.
    select(QItemSelection(model()->index(0, 0), model()->index(rows - 1, 0)), command);
}

}  // namespace Base
