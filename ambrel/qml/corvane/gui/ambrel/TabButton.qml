import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui
import "ButtonKeys.js" as ButtonKeys

// A tab of the settings side bar.
T.Button {
    id: control

    property bool isSelected: false
    property string title
    property url iconSource

    implicitWidth: 168
    implicitHeight: 40
    hoverEnabled: true
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity
    Keys.onReturnPressed: ButtonKeys.pressOnEnter(control, event)
    Keys.onEnterPressed: ButtonKeys.pressOnEnter(control, event)

    background: Rectangle {
        radius: 6
        color: control.isSelected ? Gui.Theme.palette.grayBaseColor
                                  : control.hovered ? Gui.Theme.palette.lightGrayBaseColor : "transparent"

        FocusFrame {
            spacing: 0
            visible: control.visualFocus
        }
    }

    contentItem: Row {
        leftPadding: 12
        spacing: 10

        Gui.ColoredImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            visible: control.iconSource.toString() !== ""
            source: control.iconSource
            color: control.isSelected ? Gui.Theme.palette.primaryColor : Gui.Theme.palette.textSecondaryColor
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: control.width - 52
            text: control.title
            elide: Text.ElideRight
            font.weight: control.isSelected ? Font.DemiBold : Font.Normal
        }
    }
}
