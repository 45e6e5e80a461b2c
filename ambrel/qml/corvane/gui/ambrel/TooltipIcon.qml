import QtQuick 2.15
import corvane.gui 1.0 as Gui

// An info icon that shows its text in the window's tooltip.
Item {
    id: root

    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter

    signal clicked()

    implicitWidth: 16
    implicitHeight: 16

    function hasTooltip() {
        return typeof windowTooltip !== "undefined" && !!windowTooltip
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: area.containsMouse ? Gui.Theme.palette.textColor : Gui.Theme.palette.textSecondaryColor

        Text {
            anchors.centerIn: parent
            text: "i"
            font.pixelSize: parent.height * 0.7
            font.bold: true
            color: parent.border.color
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onEntered: if (root.hasTooltip() && root.tooltipText !== "")
                       windowTooltip.showTooltip(root.tooltipText, root, root.tooltipAlign, Qt.AlignBottom)
        onExited: if (root.hasTooltip()) windowTooltip.hideTooltip()
        onClicked: root.clicked()
    }
}
