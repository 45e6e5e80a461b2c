import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

T.Switch {
    id: control

    implicitWidth: 36
    implicitHeight: 20
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity

    indicator: Rectangle {
        width: 36
        height: 20
        radius: 10
        color: control.checked ? Gui.Theme.palette.primaryColor : Gui.Theme.palette.switchOffColor
        Behavior on color { ColorAnimation { duration: 100 } }

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 16
            height: 16
            radius: 8
            color: "#FFFFFF"
            Behavior on x { NumberAnimation { duration: 100 } }
        }
        FocusFrame {
            visible: control.visualFocus
        }
    }
}
