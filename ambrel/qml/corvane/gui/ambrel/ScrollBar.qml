import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

// A thin scroll bar.
T.ScrollBar {
    id: control

    property real visibleWidth: 6

    implicitWidth: visibleWidth + 4
    implicitHeight: visibleWidth + 4
    padding: 2
    visible: size < 1

    contentItem: Rectangle {
        implicitWidth: control.visibleWidth
        implicitHeight: control.visibleWidth
        radius: width / 2
        color: Gui.Theme.palette.textColor
        opacity: control.pressed ? 0.5 : control.hovered || control.active ? 0.35 : 0.2
    }
}
