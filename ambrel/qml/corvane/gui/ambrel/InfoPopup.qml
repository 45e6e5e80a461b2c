import QtQuick 2.15
import corvane.gui 1.0 as Gui

// An arrow pop-up with a description and up to two actions.
Popup {
    id: popup

    property string descriptionText
    property color descriptionColor: Gui.Theme.palette.textColor
    property string firstActionText
    property string secondActionText

    signal firstActionTriggered()
    signal secondActionTriggered()

    contentWidth: 280
    contentHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        y: 16
        width: popup.contentWidth - 32
        spacing: 12

        Label {
            width: parent.width
            text: popup.descriptionText
            wrapMode: Text.Wrap
            color: popup.descriptionColor
        }

        Row {
            anchors.right: parent.right
            spacing: 8
            visible: popup.firstActionText !== "" || popup.secondActionText !== ""

            TransparentButton {
                visible: popup.secondActionText !== ""
                text: popup.secondActionText
                height: 32
                onClicked: popup.secondActionTriggered()
            }
            PrimaryButton {
                visible: popup.firstActionText !== ""
                text: popup.firstActionText
                height: 32
                onClicked: popup.firstActionTriggered()
            }
        }
    }
}
