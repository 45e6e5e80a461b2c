import QtQuick 2.15
import corvane.gui 1.0 as Gui

// The ring around the control that has the keyboard focus: it fills its
// parent and stands out by `spacing` pixels.
Rectangle {
    property real spacing: 3

    objectName: "focusFrame"
    anchors.fill: parent
    anchors.margins: -spacing
    radius: parent.radius !== undefined ? parent.radius + spacing : spacing
    color: "transparent"
    border.width: 2
    border.color: Gui.Theme.palette.highlightColor
}
