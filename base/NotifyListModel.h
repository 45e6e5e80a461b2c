// A one-column list model over a NotifyList for QML: each row's item through
// the role "object" (257), and optionally item properties as further roles
// (258 + i for the i-th name), refreshed from the items' change reports.
// GUI thread; the list's announcements drive the model synchronously.
#pragma once

#include "base/NotifyObject.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>

namespace Base {

class NotifyListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ObjectRole = Qt::UserRole + 1 };
    Q_ENUM(Role)

    // `list` must not be null; the model does not own it and may outlive it.
    explicit NotifyListModel(NotifyList* list, const QStringList& propertyNames = QStringList(),
                             QObject* parent = nullptr);
    ~NotifyListModel() override;

    // The list's count for the root; a list has no children, so 0 for any
    // valid parent.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = ObjectRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

protected slots:
    void onListChanged(const Base::ListChangedSignalArgs& args);
    void onListAboutToBeChanged(const Base::ListChangedSignalArgs& args);
    void notifyObjectPropertyChanged(const Base::PropertyChangedSignalArgs& args);
    void notifyObjectUpdateRequested();
    virtual void metaObjectPropertyChanged();

private:
    void connectItem(QObject* item);
    void disconnectItem(QObject* item);
    void hookItem(QObject* item, bool hook);
    void connectItems(const NotifyList::Items& items);
    void disconnectItems(const NotifyList::Items& items);
    void rowChanged(QObject* item, const QVector<int>& roles);

    QPointer<NotifyList> list_;
    QStringList propertyNames_;
};

}  // namespace Base
