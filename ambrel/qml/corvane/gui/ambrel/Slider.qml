import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

// While its handle is held the pointing hand stays, wherever the mouse is.
T.Slider {
    id: control

    property bool cursorPushed: false

    implicitWidth: 200
    implicitHeight: 20
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity

    onPressedChanged: {
        if (pressed && !cursorPushed) {
            Gui.GlobalCursorShape.setGlobalCursorShape(Qt.PointingHandCursor)
            cursorPushed = true
        } else if (!pressed && cursorPushed) {
            Gui.GlobalCursorShape.restoreCursorShape()
            cursorPushed = false
        }
    }
    Component.onDestruction: if (cursorPushed) Gui.GlobalCursorShape.restoreCursorShape()

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: Gui.Theme.palette.mediumGrayBaseColor

        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Gui.Theme.palette.primaryColor
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 8
        color: "#FFFFFF"
        border.width: 1
        border.color: Gui.Theme.palette.mediumGrayBaseColor

        FocusFrame {
            visible: control.visualFocus
        }
    }
}
