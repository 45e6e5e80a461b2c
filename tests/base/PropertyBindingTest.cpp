/*
 * Binds properties of small test objects with Base::PropertyBinding and checks which way values
 * travel. A binding copies once when it is made, then follows change reports, either NOTIFY
 * signals or the named reports of a NotifyObject, as its mode allows. Box and Named are the two
 * kinds of end, Pair holds one of each role, and Doubler stands between them as a converter. The
 * later tests cover echoes, properties without a report, destruction of an end, and one object
 * used as both ends.
 */
#include "base/PropertyBinding.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

namespace {

using Base::PropertyBinding;

// Plain QObject end whose value and other are announced by NOTIFY signals, while silent changes
// without any report.
class Box : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int other READ other WRITE setOther NOTIFY otherChanged)
    Q_PROPERTY(int silent READ silent WRITE setSilent)

public:
    explicit Box(int value) : value_(value) {}
    int value() const { return value_; }
    void setValue(int value) {
        // An unchanged value is not announced, so a copy that arrives back with the same value
        // goes no further.
        if (value == value_) return;
        value_ = value;
        emit valueChanged();
    }
    int other() const { return other_; }
    void setOther(int other) {
        if (other == other_) return;
        other_ = other;
        emit otherChanged();
    }
    int silent() const { return silent_; }
    void setSilent(int silent) { silent_ = silent; }

signals:
    void valueChanged();
    void otherChanged();

private:
    int value_;
    int other_ = 0;
    int silent_ = 0;
};

// Announces its changes by name instead of NOTIFY signals.
class Named : public Base::NotifyObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(int other READ other WRITE setOther)

public:
    explicit Named(int value) : value_(value) {}
    int value() const { return value_; }
    // Reports on each call, even for an unchanged value, unlike Box.
    void setValue(int value) {
        value_ = value;
        emitPropertyChanged(QStringLiteral("value"), value);
    }
    int other() const { return other_; }
    void setOther(int other) {
        other_ = other;
        emitPropertyChanged(QStringLiteral("other"), other);
    }

private:
    int value_;
    int other_ = 0;
};

// Doubles on the way to the target, halves on the way back; 13 cannot go.
class Doubler : public Base::PropertyValueConverter {
public:
    // An invalid QVariant tells the binding to write nothing, which is how 13 is refused.
    QVariant convert(QObject*, const QString&, const QVariant& value) override {
        return value.toInt() == 13 ? QVariant() : QVariant(value.toInt() * 2);
    }
    // Integer division loses the odd unit: 9 becomes 4, which converts forward to 8.
    QVariant convertBack(QObject*, const QString&, const QVariant& value) override {
        return QVariant(value.toInt() / 2);
    }
};

// The ends start at different values, 1 and 2, so the first copy shows its direction. Declare the
// pair before the binding, so that the binding is destroyed first.
template <class Source, class Target>
struct Pair {
    Source source{1};
    Target target{2};
};

TEST(PropertyBinding, CopiesByMode) {
    // {mode, target after construction, source after construction,
    //  after source = 5: target; after target = 8: source}
    const struct {
        PropertyBinding::Mode mode;
        int targetAtStart, sourceAtStart;
        int targetAfterSourceChange;
        int sourceAfterTargetChange;
    } rows[] = {
        {PropertyBinding::TwoWay, 1, 1, 5, 8},
        {PropertyBinding::OneWay, 1, 1, 5, 5},
        {PropertyBinding::OneWayToSource, 2, 2, 2, 8},
    };
    // The steps build on each other. In the OneWayToSource row the source first takes the target's
    // 2, then its own change to 5 leaves the target at 2, and the target's 8 overwrites that 5. In
    // the OneWay row the source still holds 5 at the end because the target's 8 is not sent back.
    for (const auto& row : rows) {
        Pair<Box, Box> pair;
        PropertyBinding binding(&pair.target, "value", &pair.source, "value", row.mode);
        EXPECT_EQ(pair.target.value(), row.targetAtStart) << row.mode;
        EXPECT_EQ(pair.source.value(), row.sourceAtStart) << row.mode;
        pair.source.setValue(5);
        EXPECT_EQ(pair.target.value(), row.targetAfterSourceChange) << row.mode;
        pair.target.setValue(8);
        EXPECT_EQ(pair.source.value(), row.sourceAfterTargetChange) << row.mode;
    }
}

TEST(PropertyBinding, ConverterBothWaysAndInvalidStopsWrite) {
    Pair<Box, Box> pair;
    Doubler doubler;
    PropertyBinding binding(&pair.target, "value", &pair.source, "value", PropertyBinding::TwoWay,
                            &doubler);
    EXPECT_EQ(pair.target.value(), 2);
    pair.source.setValue(13);
    EXPECT_EQ(pair.target.value(), 2) << "invalid conversion writes nothing";
    // Target 9 -> source 4 -> announced -> target 8: the echo ends there.
    pair.target.setValue(9);
    EXPECT_EQ(pair.source.value(), 4);
    // The target does not keep the 9 it was given: the round trip through the source settles both
    // ends on matching values.
    EXPECT_EQ(pair.target.value(), 8);
}

TEST(PropertyBinding, SourceChangeNotEchoedAndTargetBlockRestored) {
    Pair<Box, Box> pair;
    PropertyBinding binding(&pair.target, "value", &pair.source, "value", PropertyBinding::TwoWay);
    QSignalSpy targetChanged(&pair.target, &Box::valueChanged);
    pair.source.setValue(6);
    EXPECT_EQ(pair.target.value(), 6);
    // The copy is written with the target's signals blocked, so other listeners of the target do
    // not hear about it either.
    EXPECT_EQ(targetChanged.count(), 0);
    EXPECT_FALSE(pair.target.signalsBlocked());

    // The binding must put back the blocked state it found; simply unblocking after the write
    // would undo the caller's own block.
    pair.target.blockSignals(true);
    pair.source.setValue(7);
    EXPECT_EQ(pair.target.value(), 7);
    EXPECT_TRUE(pair.target.signalsBlocked()) << "the caller's block is kept";
}

// Even in TwoWay mode a property without NOTIFY gives the binding nothing to follow, so only the
// copy at construction happens.
TEST(PropertyBinding, WithoutNotifyCopiedOnce) {
    Pair<Box, Box> pair;
    pair.source.setSilent(4);
    PropertyBinding binding(&pair.target, "silent", &pair.source, "silent",
                            PropertyBinding::TwoWay);
    EXPECT_EQ(pair.target.silent(), 4);
    pair.source.setSilent(9);
    EXPECT_EQ(pair.target.silent(), 4);
}

TEST(PropertyBinding, NotifyObjectOnlyItsProperty) {
    Pair<Named, Box> pair;
    PropertyBinding binding(&pair.target, "value", &pair.source, "value", PropertyBinding::OneWay);
    pair.source.setValue(6);
    EXPECT_EQ(pair.target.value(), 6);
    // Sets the target apart from the source's 6, so that a wrong copy on the report for other
    // would show as 6.
    pair.target.setValue(0);
    pair.source.setOther(3);
    EXPECT_EQ(pair.target.value(), 0) << "another property's report copies nothing";
}

// When one end dies the binding lets go of both and clears the property names as well.
TEST(PropertyBinding, EitherDestructionEndsIt) {
    for (bool destroySource : {true, false}) {
        auto source = std::make_unique<Box>(1);
        auto target = std::make_unique<Box>(2);
        PropertyBinding binding(target.get(), "value", source.get(), "value",
                                PropertyBinding::TwoWay);
        (destroySource ? source : target).reset();
        EXPECT_EQ(binding.source(), nullptr);
        EXPECT_EQ(binding.target(), nullptr);
        EXPECT_TRUE(binding.sourceProperty().isEmpty());
        EXPECT_TRUE(binding.targetProperty().isEmpty());
        // The survivor is changed and then destroyed while the binding still exists; neither step
        // may reach the end that is gone.
        if (source) {
            source->setValue(5);
            source.reset();
        }
        if (target) {
            target->setValue(5);
            target.reset();
        }
    }
}

TEST(PropertyBinding, OneObjectAtBothEnds) {
    Box box(3);
    PropertyBinding binding(&box, "other", &box, "value", PropertyBinding::TwoWay);
    EXPECT_EQ(box.other(), 3);
    box.setValue(4);
    EXPECT_EQ(box.other(), 4);
    // Any NOTIFY of the object copies source to target.
    box.setOther(9);
    // The change of other to 9 is announced, and that report copies value, still 4, over it. In
    // this setup the source side wins, even in TwoWay mode.
    EXPECT_EQ(box.other(), 4);
}

}  // namespace

#include "PropertyBindingTest.moc"
