/*
 * Keeps a list of values with one current position, and supplies the about box with texts taken
 * from QCoreApplication at each call. Once constructed, the position changes only through
 * setIndex(), which setList() also uses after swapping the values, so the range check and the
 * signal order sit in one place.
 */
#include "gui/ListModelWithIndex.h"

#include <QCoreApplication>
#include <QDate>

namespace Gui {

ListModelWithIndex::ListModelWithIndex(const QVariantList& values, QObject* parent)
    : QObject(parent), values_(values) {}

void ListModelWithIndex::setIndex(int index) {
    if (index < -1 || index == index_ || index >= values_.size()) return;
    const int previous = index_;
    index_ = index;
    emit indexChanged(previous);
    emit valueChanged();
}

QVariant ListModelWithIndex::value() const {
    // The upper bound matters while setList() announces a shorter list: index_ may still be 4 with
    // two values left.
    if (index_ < 0 || index_ >= values_.size()) return QVariant();
    return values_.at(index_);
}

QStringList ListModelWithIndex::list() const {
    QStringList texts;
    texts.reserve(values_.size());
    for (const QVariant& value : values_) texts.append(value.toString());
    return texts;
}

void ListModelWithIndex::setList(const QVariantList& values) {
    // The sharing test is a cheap way out before values are compared one by one.
    if (values.isSharedWith(values_) || values == values_) return;
    values_ = values;
    emit listChanged();
    emit variantListChanged();
    // Must follow the assignment, since setIndex() checks against the new size.
    setIndex(values_.isEmpty() ? -1 : 0);
}

ComboBoxItemData::ComboBoxItemData(const QString& label, const QVariant& value,
                                   const QString& description)
    : label_(label), value(value), description_(description) {}

QString About::name() const {
    return QCoreApplication::applicationName();
}

QString About::version() const {
    const QString version = QCoreApplication::applicationVersion();
    return stage_.isEmpty() ? version : version + QLatin1Char(' ') + stage_;
}

QString About::years() const {
    return QString::number(QDate::currentDate().year());
}

QString About::company() const {
    return company_.isEmpty() ? QCoreApplication::organizationName() : company_;
}

}  // namespace Gui
