import QtQuick 2.15
import corvane.base 1.0 as Base

Item {
    width: 7

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        width: 1
        color: Base.Graphics.setAlpha(Theme.palette.system.windowText, 0.18)
    }
}
