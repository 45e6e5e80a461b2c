// List items that announce their property changes by name, the record those
// announcements carry, and the selection model QML uses over a list model.
// GUI thread.
#pragma once

#include "base/NotifyList.h"

#include <QItemSelectionModel>
#include <QObject>
#include <QString>
#include <QVariant>

namespace Base {

class PropertyChangedSignalArgs : public SignalArgs {
    Q_GADGET

public:
    explicit PropertyChangedSignalArgs(QObject* sender = nullptr,
                                       const QString& propertyName = QString(),
                                       const QVariant& newValue = QVariant(),
                                       const QVariant& oldValue = QVariant())
        : SignalArgs(sender),
          propertyName_(propertyName),
          newValue_(newValue),
          oldValue_(oldValue) {}

    QString propertyName() const { return propertyName_; }
    QVariant newValue() const { return newValue_; }
    // Invalid when the sender does not keep earlier values.
    QVariant oldValue() const { return oldValue_; }

private:
    QString propertyName_;
    QVariant newValue_;
    QVariant oldValue_;
};

class NotifyObject : public QObject {
    Q_OBJECT

public:
    explicit NotifyObject(QObject* parent = nullptr);

    // Announces a change of one property through propertyChanged.
    void emitPropertyChanged(const QString& name, const QVariant& newValue,
                             const QVariant& oldValue = QVariant());

signals:
    void propertyChanged(const Base::PropertyChangedSignalArgs& args);
    // Views should refresh everything they show of this object.
    void updateRequested();
};

class NotifySelectionModel : public QItemSelectionModel {
    Q_OBJECT

public:
    enum NotifySelectionFlags { NoUpdate = 0, Select = 2, Toggle = 8, ClearAndSelect = 3 };
    Q_ENUM(NotifySelectionFlags)

    explicit NotifySelectionModel(QAbstractItemModel* model);

    // Applies `command` to the rows between the current index and `index`;
    // nothing without a current index. The current index stays.
    Q_INVOKABLE void selectFromCurrent(const QModelIndex& index,
                                       QItemSelectionModel::SelectionFlags command);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void unselectAll();

private:
    void applyToAll(QItemSelectionModel::SelectionFlags command);
};

}  // namespace Base

Q_DECLARE_METATYPE(Base::PropertyChangedSignalArgs)
