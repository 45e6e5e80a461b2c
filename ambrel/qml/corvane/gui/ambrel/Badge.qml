import QtQuick 2.15
import corvane.gui 1.0 as Gui

Item {
    id: root

    property alias text: label.text
    property color color: Gui.Theme.palette.primaryColor
    property color textColor: "#FFFFFF"

    implicitWidth: Math.max(height, label.implicitWidth + 10)
    implicitHeight: 16

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.color
    }

    Text {
        id: label
        anchors.centerIn: parent
        color: root.textColor
        font.pixelSize: Gui.Theme.textMetrics.pixelSize + 2
        font.bold: true
    }
}
