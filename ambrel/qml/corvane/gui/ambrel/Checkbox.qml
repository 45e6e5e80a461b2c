import QtQuick 2.15
import corvane.gui 1.0 as Gui

Item {
    id: root

    property bool checked: false
    property alias text: label.text

    signal toggled()

    implicitWidth: box.width + (label.text !== "" ? 8 + label.implicitWidth : 0)
    implicitHeight: Math.max(box.height, label.implicitHeight)
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity
    activeFocusOnTab: true

    Keys.onSpacePressed: { checked = !checked; toggled() }

    Rectangle {
        id: box
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        radius: 3
        color: root.checked ? Gui.Theme.palette.primaryColor : Gui.Theme.palette.baseColor
        border.width: root.checked ? 0 : 1
        border.color: Gui.Theme.palette.mediumGrayBaseColor

        Text {
            anchors.centerIn: parent
            visible: root.checked
            text: "\u2713"
            color: "#FFFFFF"
            font.pixelSize: 13
            font.bold: true
        }
        FocusFrame {
            visible: root.activeFocus
        }
    }

    Label {
        id: label
        anchors.left: box.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: { root.checked = !root.checked; root.toggled() }
    }
}
