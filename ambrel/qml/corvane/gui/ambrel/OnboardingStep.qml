import QtQuick 2.15
import corvane.gui 1.0 as Gui

// One step of the introduction: picture, text and two buttons.
Rectangle {
    id: root

    property alias imageSource: image.source
    property alias text: label.text
    property string firstButtonText: qsTr("Next")
    property string secondButtonText: qsTr("Back")

    signal firstButtonClicked()
    signal secondButtonClicked()

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 48
    radius: 8
    color: Gui.Theme.palette.popupBackgroundColor

    Column {
        id: column
        x: 24
        y: 24
        width: root.width - 48
        spacing: 16

        Image {
            id: image
            anchors.horizontalCenter: parent.horizontalCenter
            visible: source.toString() !== ""
            fillMode: Image.PreserveAspectFit
            width: Math.min(implicitWidth, parent.width)
        }
        Label {
            id: label
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Row {
            anchors.right: parent.right
            spacing: 16
            SecondaryButton {
                visible: root.secondButtonText !== ""
                text: root.secondButtonText
                onClicked: root.secondButtonClicked()
            }
            PrimaryButton {
                visible: root.firstButtonText !== ""
                text: root.firstButtonText
                onClicked: root.firstButtonClicked()
            }
        }
    }
}
