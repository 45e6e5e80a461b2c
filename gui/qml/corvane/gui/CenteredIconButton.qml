import QtQuick 2.15

// An icon centred in the item; the tint follows the state, a transparent
// state colour keeps the default tint. Tooltips go through the view's
// "windowTooltip" when it has one.
Item {
    id: root

    property alias iconSource: icon.source
    property alias iconWidth: icon.width
    property alias iconHeight: icon.height
    property alias iconRotation: icon.rotation
    property alias cursorShape: mouseArea.cursorShape
    property alias containsMouse: mouseArea.containsMouse
    property alias pressed: mouseArea.pressed
    property color normalColor: "transparent"
    property color hoveredColor: Theme.palette.textColor
    property color pressedColor: Theme.palette.textColor
    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property int tooltipVAlign: Qt.AlignBottom

    signal clicked(var mouse)

    function stateColor() {
        if (mouseArea.pressed)
            return pressedColor
        if (mouseArea.containsMouse)
            return hoveredColor
        return normalColor
    }

    function hasWindowTooltip() {
        return typeof windowTooltip !== "undefined" && !!windowTooltip
    }

    function hideTooltip() {
        if (hasWindowTooltip())
            windowTooltip.hideTooltip()
    }

    implicitWidth: icon.width
    implicitHeight: icon.height
    opacity: enabled ? 1 : Theme.palette.disabledOpacity

    ColoredImage {
        id: icon
        anchors.centerIn: parent
        color: {
            var c = root.stateColor()
            return c.a > 0 ? c : Theme.palette.textSecondaryColor
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: {
            if (root.hasWindowTooltip() && root.tooltipText !== "")
                windowTooltip.showTooltip(root.tooltipText, root, root.tooltipAlign,
                                          root.tooltipVAlign)
        }
        onExited: root.hideTooltip()
        onCanceled: root.hideTooltip()
        onPressed: root.hideTooltip()
        onClicked: {
            root.forceActiveFocus()
            root.clicked(mouse)
        }
    }
}
