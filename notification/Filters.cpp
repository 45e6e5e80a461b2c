/*
 * Reads the notification object behind each row of the list model through its object role, and
 * uses it to order or drop the row.
 */
#include "notification/Filters.h"

#include "base/NotifyListModel.h"
#include "notification/Notification.h"

namespace Notification {

namespace {

Notification* notificationAt(const QModelIndex& index) {
    return qobject_cast<Notification*>(
        index.data(Base::NotifyListModel::ObjectRole).value<QObject*>());
}

}  // namespace

bool NotificationsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const Notification* a = notificationAt(left);
    const Notification* b = notificationAt(right);
    if (a && b && a->timestamp() != b->timestamp()) return a->timestamp() > b->timestamp();
    // Two notifications stamped 100 in source rows 0 and 3 land here, and row 0 stays ahead.
    return left.row() < right.row();
}

bool NewNotificationsFilter::filterAcceptsRow(int sourceRow,
                                              const QModelIndex& sourceParent) const {
    const Notification* notification =
        notificationAt(sourceModel()->index(sourceRow, 0, sourceParent));
    // A null object fails the first test and is dropped.
    return notification && notification->status() != irrelevantStatus;
}

}  // namespace Notification
