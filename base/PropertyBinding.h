// Keeps a property of one object (the target) in step with a property of
// another (the source), one way or both, through NOTIFY signals or a
// NotifyObject's propertyChanged, with a value converter between them. Ends
// when either object is destroyed. GUI thread; copies run inside the
// emitting signal.
#pragma once

#include "base/NotifyObject.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace Base {

class PropertyValueConverter : public QObject {
    Q_OBJECT

public:
    explicit PropertyValueConverter(QObject* parent = nullptr);

    // Source value to target value (called with the target and its property
    // name); an invalid result writes nothing. Unchanged here.
    virtual QVariant convert(QObject* object, const QString& propertyName, const QVariant& value);
    // Target value to source value (called with the source and its name).
    virtual QVariant convertBack(QObject* object, const QString& propertyName,
                                 const QVariant& value);
};

class PropertyBinding : public QObject {
    Q_OBJECT

public:
    enum Mode { TwoWay = 0, OneWay = 1, OneWayToSource = 2 };
    Q_ENUM(Mode)

    // A null or destroyed converter is replaced by a plain one owned by the
    // binding. Copies once at construction in the leading direction.
    PropertyBinding(QObject* target, const QString& targetProperty, QObject* source,
                    const QString& sourceProperty, Mode mode,
                    PropertyValueConverter* converter = nullptr, QObject* parent = nullptr);
    ~PropertyBinding() override;

    QObject* source() const { return source_; }
    QObject* target() const { return target_; }
    QString sourceProperty() const { return sourceProperty_; }
    QString targetProperty() const { return targetProperty_; }
    Mode mode() const { return mode_; }

private slots:
    void propertyChanged();
    void propertyChanged(const Base::PropertyChangedSignalArgs& args);
    void reset();

private:
    void watch(QObject* object, const QString& property);
    bool updateTarget();
    bool updateSource();

    QObject* source_ = nullptr;
    QObject* target_ = nullptr;
    QString sourceProperty_;
    QString targetProperty_;
    Mode mode_;
    QPointer<PropertyValueConverter> converter_;
};

}  // namespace Base
