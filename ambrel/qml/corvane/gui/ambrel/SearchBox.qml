import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A search field with a clear button.
TextField {
    id: field

    signal cleared()

    implicitWidth: 532
    implicitHeight: 40
    leftPadding: 36
    rightPadding: clearButton.visible ? 40 : 10
    placeholderText: qsTr("Search")

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "\u2315"
        font.pixelSize: 18
        color: Gui.Theme.palette.textSecondaryColor
    }

    IconButton {
        id: clearButton
        objectName: "clearButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        iconSource: "qrc:/image/cross.png"
        iconWidth: 12
        iconHeight: 12
        visible: field.text !== "" && !field.stateHandlerVisible
        onClicked: {
            field.clear()
            field.forceActiveFocus()
            field.cleared()
        }
    }
}
