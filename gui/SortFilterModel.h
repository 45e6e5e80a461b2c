// Filtering and sorting for list views: filter objects (SwitchFilter turns
// a predicate on and off), sorter objects, and SortFilterModel, a proxy that
// applies the enabled filters and the selected sorter to the item objects
// (role 257) of its source model and offers its filters to QML split into
// switch filters (BasicFilters) and all others (AdvancedFilters).
//
// The owner fills the filter and sorter lists; the model follows a filter's
// changes only after connectFilter. GUI thread.
#pragma once

#include "base/NotifyList.h"
#include "base/NotifyListModel.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Gui {

class FilterDescription {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    QString title;
    QString text;
};

class SorterDescription {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    QString title;
    QString text;
};

class Filter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(Gui::FilterDescription description READ description CONSTANT)
    Q_PROPERTY(bool hasDescription READ hasDescription CONSTANT)

public:
    using KeyValues = QList<QPair<QByteArray, QByteArray>>;

    // An empty key means none.
    explicit Filter(const QString& name, const QString& key = QString(), QObject* parent = nullptr);

    virtual QString type() const = 0;
    // Whether the filter restricts the rows now.
    virtual bool enabled() const = 0;
    // `object` may be null.
    virtual bool accepts(QObject* object) const = 0;
    // Back to the neutral state.
    Q_INVOKABLE virtual void reset() = 0;
    // The state as (key, value) texts.
    virtual KeyValues keyValues() const = 0;

    QString name() const { return name_; }
    const std::optional<QString>& key() const { return key_; }
    // Empty until setDescription.
    FilterDescription description() const { return description_.value_or(FilterDescription()); }
    bool hasDescription() const { return description_.has_value(); }
    void setDescription(const QString& title, const QString& text);

signals:
    void filterChanged();

private:
    std::optional<QString> key_;
    QString name_;
    std::optional<FilterDescription> description_;
};

// Rejects what its predicate rejects, while enabled.
class SwitchFilter : public Filter {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY filterChanged)

public:
    using Predicate = std::function<bool(QObject*)>;

    SwitchFilter(const QString& name, Predicate predicate, const QString& key = QString(),
                 QObject* parent = nullptr);

    QString type() const override;
    bool enabled() const override { return enabled_; }
    bool accepts(QObject* object) const override;
    void reset() override;
    // (key, "true"/"false") with a key; nothing without.
    KeyValues keyValues() const override;

    void setEnabled(bool enabled);

private:
    bool enabled_ = false;
    Predicate predicate_;
};

class Sorter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(Gui::SorterDescription description READ description CONSTANT)
    Q_PROPERTY(bool hasDescription READ hasDescription CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY sorterChanged)

public:
    // True when left sorts before right.
    using Comparator = std::function<bool(QObject* left, QObject* right)>;

    Sorter(const QString& name, Comparator comparator, std::optional<int> tag = std::nullopt,
           QObject* parent = nullptr);

    QString name() const { return name_; }
    bool lessThan(QObject* left, QObject* right) const { return comparator_(left, right); }
    SorterDescription description() const { return description_.value_or(SorterDescription()); }
    bool hasDescription() const { return description_.has_value(); }
    void setDescription(const QString& title, const QString& text);
    std::optional<int> tag() const { return tag_; }
    // Shown by views; the model does not read it.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

signals:
    void sorterChanged();

private:
    QString name_;
    Comparator comparator_;
    std::optional<SorterDescription> description_;
    std::optional<int> tag_;
    bool enabled_ = false;
};

// The filters of type "switchfilter" of a filter list model, in list order.
class BasicFilters : public QSortFilterProxyModel {
public:
    explicit BasicFilters(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// All other filters of a filter list model, in list order.
class AdvancedFilters : public QSortFilterProxyModel {
public:
    explicit AdvancedFilters(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

class SortFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(Gui::BasicFilters* filters READ filters CONSTANT)
    Q_PROPERTY(Gui::AdvancedFilters* advancedFilters READ advancedFilters CONSTANT)
    Q_PROPERTY(Base::NotifyListModel* sorters READ sorters CONSTANT)
    Q_PROPERTY(int filtersCount READ filtersCount NOTIFY filtersCountChanged)
    Q_PROPERTY(int sortersCount READ sortersCount NOTIFY sortersCountChanged)
    Q_PROPERTY(int selectedSorterIndex READ selectedSorterIndex WRITE setSelectedSorterIndex NOTIFY
                   selectedSorterIndexChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(int filtersEnabledCount READ filtersEnabledCount NOTIFY filtersChanged)
    Q_PROPERTY(bool resetAvailable READ resetAvailable NOTIFY filtersChanged)

public:
    explicit SortFilterModel(QObject* parent = nullptr);
    ~SortFilterModel() override;

    // The lists the owner fills.
    Base::NotifyList* filterList() const { return filterList_.get(); }
    Base::NotifyList* sorterList() const { return sorterList_.get(); }

    BasicFilters* filters() const { return basicFilters_.get(); }
    AdvancedFilters* advancedFilters() const { return advancedFilters_.get(); }
    Base::NotifyListModel* sorters() const { return sorters_.get(); }
    int filtersCount() const { return filterList_->count(); }
    int sortersCount() const { return sorterList_->count(); }
    int selectedSorterIndex() const { return selectedSorterIndex_; }
    // Negative indexes are ignored; one beyond the sorters sorts by
    // lessThanDefault.
    void setSelectedSorterIndex(int index);
    Qt::SortOrder sortOrder() const { return QSortFilterProxyModel::sortOrder(); }
    void setSortOrder(Qt::SortOrder order);
    int filtersEnabledCount() const;
    // Whether reset would change something: an enabled filter, a sorter
    // other than the first, or descending order.
    virtual bool resetAvailable() const;
    // The selected sorter's tag, -1 without one.
    int selectedSorterTag() const;

    // Every filter reset, then the first sorter in ascending order.
    Q_INVOKABLE virtual void reset();

    // The model follows the filter's changes while connected.
    virtual void connectFilter(const QSharedPointer<Filter>& filter);
    virtual void disconnectFilter(const QSharedPointer<Filter>& filter);

signals:
    void filtersCountChanged();
    void sortersCountChanged();
    void selectedSorterIndexChanged();
    void sortOrderChanged();
    void filtersChanged();

protected slots:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    virtual void filtersHaveChanged();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    virtual bool acceptsObject(QObject* object) const;
    virtual bool lessThanDefault(const QModelIndex& left, const QModelIndex& right) const;
    virtual void onSelectedSorterIndexChanged() {}
    virtual void onSortOrderChanged() {}

private:
    // Destroyed in reverse order: the proxies first, the filter list last.
    std::unique_ptr<Base::NotifyList> filterList_;
    std::unique_ptr<Base::NotifyListModel> filterListModel_;
    std::unique_ptr<Base::NotifyList> sorterList_;
    std::unique_ptr<Base::NotifyListModel> sorters_;
    std::unique_ptr<BasicFilters> basicFilters_;
    std::unique_ptr<AdvancedFilters> advancedFilters_;
    int selectedSorterIndex_ = -1;
};

}  // namespace Gui

Q_DECLARE_METATYPE(Gui::FilterDescription)
Q_DECLARE_METATYPE(Gui::SorterDescription)
// Without a meta-object of their own, the proxies' pointers need names.
Q_DECLARE_METATYPE(Gui::BasicFilters*)
Q_DECLARE_METATYPE(Gui::AdvancedFilters*)
