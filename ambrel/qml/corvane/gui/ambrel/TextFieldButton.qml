import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A titled text field with a button beside it.
Item {
    id: root

    property string title
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias buttonText: button.text
    property alias field: field

    signal editingFinished()
    signal buttonClicked()

    implicitWidth: 532
    implicitHeight: titleLabel.implicitHeight + 8 + field.height

    Label {
        id: titleLabel
        text: root.title
        font.weight: Gui.Theme.textMetrics.fontWeightMedium
    }

    TextField {
        id: field
        anchors.left: parent.left
        anchors.right: button.left
        anchors.rightMargin: 8
        y: titleLabel.implicitHeight + 8
        onEditingFinished: root.editingFinished()
    }

    SecondaryButton {
        id: button
        anchors.right: parent.right
        y: field.y
        onClicked: root.buttonClicked()
    }
}
