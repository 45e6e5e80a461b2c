import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A combo box with a title and an optional info icon.
Item {
    id: root

    property string title
    property var listModel
    property string textRole
    property alias currentIndex: comboBox.currentIndex
    property alias comboBox: comboBox
    property string tooltipText

    signal activated(int index)
    signal tooltipIconClicked()

    implicitWidth: 300
    implicitHeight: titleRow.height + 8 + comboBox.height

    Row {
        id: titleRow
        spacing: 6
        height: Math.max(titleLabel.implicitHeight, 16)

        Label {
            id: titleLabel
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.weight: Gui.Theme.textMetrics.fontWeightMedium
        }
        TooltipIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.tooltipText !== ""
            tooltipText: root.tooltipText
            onClicked: root.tooltipIconClicked()
        }
    }

    ComboBox {
        id: comboBox
        y: titleRow.height + 8
        width: root.width
        model: root.listModel
        textRole: root.textRole
        onActivated: root.activated(index)
    }
}
