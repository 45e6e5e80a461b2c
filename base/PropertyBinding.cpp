/*
 * Copies property values between two objects by name through Qt's meta-object system. The
 * constructor hooks the change signals through watch and makes the first copy; later a signal
 * reaches one of the propertyChanged slots, which finds out which end it came from and runs
 * updateTarget or updateSource. reset cuts both ends at once, and null pointers then mark the
 * binding as ended.
 */
#include "base/PropertyBinding.h"

#include "base/Action.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace Base {

PropertyValueConverter::PropertyValueConverter(QObject* parent) : QObject(parent) {}

QVariant PropertyValueConverter::convert(QObject*, const QString&, const QVariant& value) {
    return value;
}

QVariant PropertyValueConverter::convertBack(QObject*, const QString&, const QVariant& value) {
    return value;
}

PropertyBinding::PropertyBinding(QObject* target, const QString& targetProperty, QObject* source,
                                 const QString& sourceProperty, Mode mode,
                                 PropertyValueConverter* converter, QObject* parent)
    : QObject(parent),
      source_(source),
      target_(target),
      sourceProperty_(sourceProperty),
      targetProperty_(targetProperty),
      mode_(mode),
      converter_(converter) {
    if (!converter_) converter_ = new PropertyValueConverter(this);
    // The raw pointers rely on these two connections: destroyed is emitted while the object can
    // still be disconnected, and reset then forgets both ends.
    connect(source_, &QObject::destroyed, this, &PropertyBinding::reset);
    connect(target_, &QObject::destroyed, this, &PropertyBinding::reset);
    if (mode_ == TwoWay || mode_ == OneWay) {
        watch(source_, sourceProperty_);
        // In TwoWay mode the target is not watched yet, so this first copy cannot come back as a
        // change to the source.
        updateTarget();
    }
    if (mode_ == TwoWay || mode_ == OneWayToSource) {
        watch(target_, targetProperty_);
        if (mode_ == OneWayToSource) updateSource();
    }
}

PropertyBinding::~PropertyBinding() {
    reset();
}

void PropertyBinding::watch(QObject* object, const QString& property) {
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(property.toLatin1().constData());
    const QMetaProperty metaProperty = index >= 0 ? meta->property(index) : QMetaProperty();
    if (metaProperty.hasNotifySignal()) {
        // The empty parameter list picks the slot without arguments, which can take a NOTIFY
        // signal of any signature.
        const QMetaMethod slot =
            metaObject()->method(metaObject()->indexOfSlot("propertyChanged()"));
        connect(object, metaProperty.notifySignal(), this, slot);
    } else if (auto* notifying = qobject_cast<NotifyObject*>(object)) {
        // This signal serves every property of the object, so the slot filters by name. An object
        // with neither kind of signal is not watched, and its changes go unnoticed.
        connect(notifying, &NotifyObject::propertyChanged, this,
                qOverload<const PropertyChangedSignalArgs&>(&PropertyBinding::propertyChanged));
    }
}

bool PropertyBinding::updateTarget() {
    if (mode_ == OneWayToSource || !source_ || !target_) return false;
    SignalBlocker blocker(target_);
    QVariant value = source_->property(sourceProperty_.toLatin1().constData());
    // A converter destroyed since construction leaves null here, and the value goes over
    // unconverted. An unknown source property reads as an invalid value, which the plain converter
    // passes on, so nothing is written.
    if (converter_) value = converter_->convert(target_, targetProperty_, value);
    if (!value.isValid()) return false;
    target_->setProperty(targetProperty_.toLatin1().constData(), value);
    return true;
}

bool PropertyBinding::updateSource() {
    if (mode_ == OneWay || !source_ || !target_) return false;
    QVariant value = target_->property(targetProperty_.toLatin1().constData());
    if (converter_) value = converter_->convertBack(source_, sourceProperty_, value);
    if (!value.isValid()) return false;
    source_->setProperty(sourceProperty_.toLatin1().constData(), value);
    return true;
}

void PropertyBinding::propertyChanged() {
    // The signal's arguments are not looked at, so the sender alone decides the direction;
    // sender() is set only while a signal is calling the slot.
    if (sender() == source_)
        updateTarget();
    else if (sender() == target_)
        updateSource();
}

void PropertyBinding::propertyChanged(const PropertyChangedSignalArgs& args) {
    if (args.sender() == source_ && args.propertyName() == sourceProperty_)
        updateTarget();
    else if (args.sender() == target_ && args.propertyName() == targetProperty_)
        updateSource();
}

void PropertyBinding::reset() {
    // Both pointers are cleared together, so one null means the work is done, as when the
    // destructor runs after an end was destroyed.
    if (!source_ || !target_) return;
    disconnect(source_, nullptr, this, nullptr);
    disconnect(target_, nullptr, this, nullptr);
    source_ = nullptr;
    target_ = nullptr;
    sourceProperty_.clear();
    targetProperty_.clear();
}

}  // namespace Base
