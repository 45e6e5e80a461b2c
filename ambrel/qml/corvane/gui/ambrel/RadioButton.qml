import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

T.RadioButton {
    id: control

    implicitWidth: indicator.width + (text !== "" ? 8 + contentItem.implicitWidth : 0)
    implicitHeight: 24
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity

    indicator: Rectangle {
        y: (control.height - height) / 2
        width: 18
        height: 18
        radius: 9
        color: Gui.Theme.palette.baseColor
        border.width: control.checked ? 5 : 1
        border.color: control.checked ? Gui.Theme.palette.primaryColor : Gui.Theme.palette.mediumGrayBaseColor

        FocusFrame {
            visible: control.visualFocus
        }
    }

    contentItem: Label {
        leftPadding: control.indicator.width + 8
        text: control.text
        verticalAlignment: Text.AlignVCenter
    }
}
