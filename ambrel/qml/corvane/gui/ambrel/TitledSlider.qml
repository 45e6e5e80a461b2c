import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui

// A slider with a title and a number field, both bound to targetValue.
Item {
    id: root

    property string title
    property real targetValue: 0
    property real from: 0
    property real to: 100
    property real stepSize: 1
    property int precision: 0

    signal moved(real value)

    function clamp(value) {
        return Math.max(from, Math.min(to, value))
    }

    function commit(value) {
        if (isNaN(value))
            return
        targetValue = clamp(value)
        moved(targetValue)
    }

    implicitWidth: 400
    implicitHeight: titleLabel.implicitHeight + 8 + 40

    Label {
        id: titleLabel
        text: root.title
        font.weight: Gui.Theme.textMetrics.fontWeightMedium
    }

    Slider {
        id: slider
        objectName: "slider"
        anchors.left: parent.left
        anchors.right: field.left
        anchors.rightMargin: 16
        y: titleLabel.implicitHeight + 8 + (40 - height) / 2
        from: root.from
        to: root.to
        stepSize: root.stepSize
        value: root.targetValue
        onMoved: root.commit(value)
    }

    TextField {
        id: field
        objectName: "valueField"
        anchors.right: parent.right
        y: titleLabel.implicitHeight + 8
        width: 78
        height: 40
        horizontalAlignment: TextInput.AlignHCenter
        text: Base.Transform.doubleToString(root.targetValue, root.precision)
        validator: DoubleValidator { bottom: root.from; top: root.to; decimals: root.precision }
        onEditingFinished: {
            var value
            try {
                value = Number.fromLocaleString(Qt.locale(), text)
            } catch (error) {
                value = NaN
            }
            root.commit(value)
            text = Qt.binding(function() { return Base.Transform.doubleToString(root.targetValue, root.precision) })
        }
    }
}
