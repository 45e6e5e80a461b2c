// Choice lists for QML: a list of values with one current position, the
// choice item (label, description, value) and the data of the about box.
// GUI thread.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace Gui {

// The in-house combo box and radio-button group bind to it: they show
// `list` (or the items of `variantList`), follow `index` and write it.
class ListModelWithIndex : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
    Q_PROPERTY(QStringList list READ list NOTIFY listChanged)
    Q_PROPERTY(QVariantList variantList READ variantList NOTIFY variantListChanged)

public:
    // The index starts at -1; the owner sets the first one.
    explicit ListModelWithIndex(const QVariantList& values = QVariantList(),
                                QObject* parent = nullptr);

    int index() const { return index_; }
    // Ignores indexes below -1, at or beyond the count, and the current one;
    // otherwise announces indexChanged(previous), then valueChanged.
    void setIndex(int index);
    // Invalid for -1 or an index beyond the values.
    QVariant value() const;
    // Each value as text; a ComboBoxItemData reads as its label.
    QStringList list() const;
    QVariantList variantList() const { return values_; }

    // Replaces the values unless the new ones are equal; then the index
    // becomes 0, or -1 for an empty list.
    void setList(const QVariantList& values);

signals:
    void indexChanged(int prevIndex);
    void listChanged();
    void variantListChanged();
    void valueChanged();

private:
    int index_ = -1;
    QVariantList values_;
};

class ComboBoxItemData {
    Q_GADGET
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)

public:
    ComboBoxItemData() = default;
    ComboBoxItemData(const QString& label, const QVariant& value,
                     const QString& description = QString());

    QString label() const { return label_; }
    QString description() const { return description_; }

private:
    QString label_;

public:
    // What the choice stands for; not shown, so no property.
    QVariant value;

private:
    QString description_;
};

class About {
    Q_GADGET
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString years READ years CONSTANT)
    Q_PROPERTY(QString company READ company CONSTANT)
    Q_PROPERTY(QString stage READ stage CONSTANT)

public:
    // The application's name and version, with the stage after a blank when
    // one is set.
    QString name() const;
    QString version() const;
    // The current local year.
    QString years() const;
    // The company text, or the application's organisation name.
    QString company() const;
    QString stage() const { return stage_; }

    void setCompany(const QString& company) { company_ = company; }
    void setStage(const QString& stage) { stage_ = stage; }

private:
    QString company_;
    QString stage_;
};

}  // namespace Gui

Q_DECLARE_METATYPE(Gui::ComboBoxItemData)
Q_DECLARE_METATYPE(Gui::About)
