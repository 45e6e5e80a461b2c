import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui
import "ButtonKeys.js" as ButtonKeys

// A top tab with an underline while selected.
T.Button {
    id: control

    property bool selected: false

    signal activated()

    implicitWidth: label.implicitWidth + 16
    implicitHeight: 36
    hoverEnabled: true
    onClicked: activated()
    Keys.onReturnPressed: ButtonKeys.pressOnEnter(control, event)
    Keys.onEnterPressed: ButtonKeys.pressOnEnter(control, event)

    contentItem: Label {
        id: label
        text: control.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Gui.Theme.textMetrics.h3PixelSize
        font.weight: Gui.Theme.textMetrics.fontWeightMedium
        color: control.selected || control.hovered ? Gui.Theme.palette.textColor
                                                   : Gui.Theme.palette.textSecondaryColor
    }

    background: Item {
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            visible: control.selected
            color: Gui.Theme.palette.primaryColor
        }

        FocusFrame {
            spacing: 0
            visible: control.visualFocus
        }
    }
}
