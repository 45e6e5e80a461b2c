import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A circular tick.
Rectangle {
    width: 20
    height: 20
    radius: width / 2
    color: Gui.Theme.palette.successColor

    Text {
        anchors.centerIn: parent
        text: "\u2713"
        color: "#FFFFFF"
        font.pixelSize: parent.height * 0.65
        font.bold: true
    }
}
