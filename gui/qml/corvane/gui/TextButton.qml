import QtQuick 2.15
import corvane.gui 1.0 as Gui

// An optional icon and an elided label. While hovered the button's cursor
// is the application's override cursor.
Item {
    id: root

    property alias text: label.text
    property alias iconSource: icon.source
    property alias elide: label.elide
    property alias font: label.font
    property bool uppercase: true
    property color color: Theme.palette.textSecondaryColor
    property color hoveredColor: Theme.palette.textColor
    property color pressedColor: Theme.palette.textColor
    property int cursorShape: Qt.PointingHandCursor
    property alias containsMouse: mouseArea.containsMouse
    property alias pressed: mouseArea.pressed
    property bool cursorPushed: false

    readonly property color contentColor: mouseArea.pressed ? pressedColor
                                                            : mouseArea.containsMouse ? hoveredColor : color

    signal clicked(var mouse)

    function pushCursor() {
        if (cursorPushed)
            return
        Gui.GlobalCursorShape.setGlobalCursorShape(cursorShape)
        cursorPushed = true
    }

    function popCursor() {
        if (!cursorPushed)
            return
        Gui.GlobalCursorShape.restoreCursorShape()
        cursorPushed = false
    }

    implicitWidth: label.implicitWidth + (icon.visible ? icon.implicitWidth + row.spacing : 0)
    implicitHeight: Math.max(label.implicitHeight, icon.visible ? icon.implicitHeight : 0)

    onEnabledChanged: if (!enabled) popCursor()
    onVisibleChanged: if (!visible) popCursor()
    Component.onDestruction: popCursor()

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, root.width)
        spacing: root.uppercase ? 6 : 8
        opacity: root.enabled ? 1 : Theme.palette.disabledOpacity

        ColoredImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            visible: source != ""
            color: root.contentColor
        }

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - (icon.visible ? icon.width + row.spacing : 0))
            elide: Text.ElideRight
            color: root.contentColor
            font.capitalization: root.uppercase ? Font.AllUppercase : Font.MixedCase
            font.letterSpacing: root.uppercase ? 0.6 : 0.5
            font.pixelSize: root.uppercase ? Theme.textMetrics.h4PixelSize : Theme.textMetrics.pixelSize
            font.weight: Theme.textMetrics.fontWeightMedium
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onEntered: root.pushCursor()
        onExited: root.popCursor()
        onClicked: root.clicked(mouse)
    }
}
