// The centre's two views of its list model: every notification, newest
// first, and the ones still to show as pop-ups. Rows carry the notification
// in the role "object".
#pragma once

#include <QSortFilterProxyModel>

namespace Notification {

class NotificationsFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit NotificationsFilter(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

protected:
    // Newer timestamps first; equal ones (or rows without a notification)
    // in source order.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class NewNotificationsFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit NewNotificationsFilter(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

protected:
    // Every notification whose status is not exactly "irrelevant".
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

}  // namespace Notification
