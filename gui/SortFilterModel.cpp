/*
 * Turns the state of filter and sorter objects into the rows a proxy keeps and their order. Each
 * source row is reduced to its item object, which has to pass the enabled filters and then
 * acceptsObject; two rows are compared by the selected sorter or by lessThanDefault. Changes
 * arrive through filterChanged of connected filters and through the sorter and order setters,
 * which emit filtersChanged and make the proxy recompute. The filter list also feeds two inner
 * proxies that split it by filter type.
 */
#include "gui/SortFilterModel.h"

#include <QMetaType>

#include <utility>

namespace Gui {

namespace {

// The item object of a row: role 257 as a QObject pointer, null otherwise.
QObject* itemObject(const QModelIndex& index) {
    const QVariant value = index.data(Base::NotifyListModel::ObjectRole);
    // The flag marks a pointer to any QObject subclass, so the stored pointer can be read as
    // QObject* without knowing the class; moc requires QObject to be the first base. Other
    // variants go through Qt's conversion, which yields null when there is none.
    if (QMetaType::typeFlags(value.userType()) & QMetaType::PointerToQObject)
        return *static_cast<QObject* const*>(value.constData());
    return value.value<QObject*>();
}

Filter* filterAt(const QAbstractItemModel* model, int row, const QModelIndex& parent) {
    return qobject_cast<Filter*>(itemObject(model->index(row, 0, parent)));
}

// This text alone decides the split: a filter whose type() returns it is listed in BasicFilters,
// whatever its class.
const QString switchFilterType = QStringLiteral("switchfilter");

}  // namespace

Filter::Filter(const QString& name, const QString& key, QObject* parent)
    : QObject(parent), name_(name) {
    if (!key.isEmpty()) key_ = key;
}

void Filter::setDescription(const QString& title, const QString& text) {
    description_ = FilterDescription{title, text};
}

SwitchFilter::SwitchFilter(const QString& name, Predicate predicate, const QString& key,
                           QObject* parent)
    : Filter(name, key, parent), predicate_(std::move(predicate)) {}

QString SwitchFilter::type() const {
    return switchFilterType;
}

// Does not look at enabled_; the caller tests that first. The predicate must cope with null, which
// it gets for a row without an item object.
bool SwitchFilter::accepts(QObject* object) const {
    return predicate_(object);
}

void SwitchFilter::reset() {
    setEnabled(false);
}

// A disabled switch is reported too: with key "x" it gives ("x", "false").
Filter::KeyValues SwitchFilter::keyValues() const {
    if (!key()) return {};
    return {qMakePair(key()->toUtf8(), QByteArray(enabled_ ? "true" : "false"))};
}

void SwitchFilter::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit filterChanged();
}

Sorter::Sorter(const QString& name, Comparator comparator, std::optional<int> tag, QObject* parent)
    : QObject(parent), name_(name), comparator_(std::move(comparator)), tag_(tag) {}

void Sorter::setDescription(const QString& title, const QString& text) {
    description_ = SorterDescription{title, text};
}

void Sorter::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit sorterChanged();
}

bool BasicFilters::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const Filter* filter = filterAt(sourceModel(), sourceRow, sourceParent);
    return filter && filter->type() == switchFilterType;
}

bool AdvancedFilters::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const Filter* filter = filterAt(sourceModel(), sourceRow, sourceParent);
    return filter && filter->type() != switchFilterType;
}

SortFilterModel::SortFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent),
      filterList_(std::make_unique<Base::NotifyList>()),
      filterListModel_(std::make_unique<Base::NotifyListModel>(filterList_.get())),
      sorterList_(std::make_unique<Base::NotifyList>()),
      sorters_(std::make_unique<Base::NotifyListModel>(sorterList_.get())),
      basicFilters_(std::make_unique<BasicFilters>()),
      advancedFilters_(std::make_unique<AdvancedFilters>()) {
    for (QSortFilterProxyModel* proxy :
         {static_cast<QSortFilterProxyModel*>(basicFilters_.get()),
          static_cast<QSortFilterProxyModel*>(advancedFilters_.get())}) {
        proxy->setSourceModel(filterListModel_.get());
        proxy->invalidate();
        // The proxy builds its row mapping on demand; asking for the row count builds it now,
        // before the owner adds filters.
        proxy->rowCount();
    }
}

SortFilterModel::~SortFilterModel() {
    // Filters are shared and may outlive the model. Within a destructor the virtual call reaches
    // this class's disconnectFilter, not a subclass's override.
    for (const auto& item : *filterList_) disconnectFilter(qSharedPointerObjectCast<Filter>(item));
}

void SortFilterModel::setSelectedSorterIndex(int index) {
    if (index == selectedSorterIndex_ || index < 0) return;
    selectedSorterIndex_ = index;
    emit selectedSorterIndexChanged();
    emit filtersChanged();
    onSelectedSorterIndexChanged();
    // Without a sort column the proxy keeps the source order, so sort() sets column 0. Later calls
    // repeat the same column and order, which the proxy may skip; invalidate() then makes the new
    // sorter take effect.
    sort(0, sortOrder());
    invalidate();
}

void SortFilterModel::setSortOrder(Qt::SortOrder order) {
    if (order == sortOrder()) return;
    sort(0, order);
    emit sortOrderChanged();
    // resetAvailable depends on the order and is announced by filtersChanged, so this signal is
    // needed although no filter changed.
    emit filtersChanged();
    onSortOrderChanged();
    invalidate();
}

int SortFilterModel::filtersEnabledCount() const {
    int count = 0;
    for (const auto& item : *filterList_) {
        const auto* filter = qobject_cast<const Filter*>(item.data());
        if (filter && filter->enabled()) ++count;
    }
    return count;
}

bool SortFilterModel::resetAvailable() const {
    if (filtersEnabledCount() > 0) return true;
    // Index -1, the initial state, and 0 both count as the default, leaving the order to decide.
    // With sorters present and index 2 the answer is true even when ascending.
    if (sorterList_->isEmpty() || selectedSorterIndex_ < 1)
        return sortOrder() == Qt::DescendingOrder;
    return true;
}

int SortFilterModel::selectedSorterTag() const {
    const auto* sorter = qobject_cast<const Sorter*>(sorterList_->at(selectedSorterIndex_).data());
    return sorter && sorter->tag() ? *sorter->tag() : -1;
}

// The two setters do nothing when their part is already neutral. Index 0 is selected even with no
// sorters; lessThan then falls back to lessThanDefault.
void SortFilterModel::reset() {
    for (const auto& item : *filterList_)
        if (auto* filter = qobject_cast<Filter*>(item.data())) filter->reset();
    setSelectedSorterIndex(0);
    setSortOrder(Qt::AscendingOrder);
}

// Qt::UniqueConnection keeps a filter connected twice from triggering two passes for one change.
// The slot is virtual, so a subclass's override is called.
void SortFilterModel::connectFilter(const QSharedPointer<Filter>& filter) {
    if (filter)
        connect(filter.data(), &Filter::filterChanged, this, &SortFilterModel::filtersHaveChanged,
                Qt::UniqueConnection);
}

void SortFilterModel::disconnectFilter(const QSharedPointer<Filter>& filter) {
    if (filter)
        disconnect(filter.data(), &Filter::filterChanged, this,
                   &SortFilterModel::filtersHaveChanged);
}

// The filters combine as a logical AND, and the first enabled one to reject ends the search. List
// items that are not filters are skipped.
bool SortFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    QObject* object = itemObject(sourceModel()->index(sourceRow, 0, sourceParent));
    for (const auto& item : *filterList_) {
        const auto* filter = qobject_cast<const Filter*>(item.data());
        if (filter && filter->enabled() && !filter->accepts(object)) return false;
    }
    return acceptsObject(object);
}

// Handlers of filtersChanged already read the new enabled count, but the rows are still those of
// the previous filtering.
void SortFilterModel::filtersHaveChanged() {
    emit filtersChanged();
    invalidateFilter();
}

bool SortFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    QObject* leftObject = itemObject(left);
    QObject* rightObject = itemObject(right);
    // Comparators are thus never called with null.
    if (!leftObject || !rightObject) return left.row() < right.row();
    // The setter takes any index from 0 up and the list can change later, so the range is checked
    // at each comparison. A comparator must return false for equal items, as sorting needs a
    // strict order.
    if (selectedSorterIndex_ >= 0 && selectedSorterIndex_ < sorterList_->count()) {
        if (const auto* sorter =
                qobject_cast<const Sorter*>(sorterList_->at(selectedSorterIndex_).data()))
            return sorter->lessThan(leftObject, rightObject);
    }
    return lessThanDefault(left, right);
}

bool SortFilterModel::acceptsObject(QObject*) const {
    return true;
}

// Keeps the source order when ascending; for descending order the proxy swaps the operands, so the
// rows come out reversed.
bool SortFilterModel::lessThanDefault(const QModelIndex& left, const QModelIndex& right) const {
    return left.row() < right.row();
}

}  // namespace Gui
