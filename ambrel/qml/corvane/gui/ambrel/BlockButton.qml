import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A tile with an image and a text.
FocusScope {
    id: root

    property alias imageSource: image.source
    property alias text: label.text

    signal clicked()

    implicitWidth: 160
    implicitHeight: 48
    activeFocusOnTab: true
    Keys.onSpacePressed: clicked()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: mouseArea.pressed ? Gui.Theme.palette.mediumGrayBaseColor
                                 : mouseArea.containsMouse ? Gui.Theme.palette.grayBaseColor
                                                           : Gui.Theme.palette.lightGrayBaseColor
        border.width: root.activeFocus ? 2 : 0
        border.color: Gui.Theme.palette.primaryColor
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Gui.ColoredImage {
            id: image
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            color: Gui.Theme.palette.textColor
        }
        Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
