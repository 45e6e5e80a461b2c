import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui
import "ButtonKeys.js" as ButtonKeys

// A text link with an optional icon.
T.Button {
    id: control

    property url iconSource

    hoverEnabled: true
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    font.pixelSize: Gui.Theme.textMetrics.h5PixelSize
    Keys.onReturnPressed: ButtonKeys.pressOnEnter(control, event)
    Keys.onEnterPressed: ButtonKeys.pressOnEnter(control, event)

    readonly property color linkColor: down ? Gui.Theme.palette.linkPressedColor
                                            : hovered ? Gui.Theme.palette.linkHoverColor : Gui.Theme.palette.linkColor

    background: Item {
        FocusFrame {
            visible: control.visualFocus
        }
    }

    contentItem: Row {
        id: row
        spacing: 6
        Gui.ColoredImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconSource.toString() !== ""
            source: control.iconSource
            color: control.linkColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.pixelSize: control.font.pixelSize
            font.underline: control.hovered
            color: control.linkColor
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
