import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A tooltip below (or above when there is no room) an item, 9 pixels away,
// with an arrow towards it.
Gui.Tooltip {
    id: tooltip

    readonly property real gap: 9
    property bool above: false

    width: Math.min(label.implicitWidth, maxLineWidth) + 16
    height: label.implicitHeight + 10

    animationShow: NumberAnimation { target: tooltip; property: "opacity"; to: 1; duration: 150 }
    keepVisibleAnimationShow: NumberAnimation { target: tooltip; property: "opacity"; to: 1; duration: 150 }
    animationHide: NumberAnimation { target: tooltip; property: "opacity"; to: 0; duration: 100 }

    function show(text, item, alignment, valignment, keepVisible, textAlignment) {
        showTooltip(text, item, alignment, valignment, keepVisible, textAlignment)
    }

    onShowTooltipRequested: {
        tooltip.text = text
        label.horizontalAlignment = textAlignment
        if (!parent || !item)
            return
        var point = item.mapToItem(parent, 0, 0)
        if (alignment === Qt.AlignLeft)
            x = point.x
        else if (alignment === Qt.AlignRight)
            x = point.x + item.width - width
        else
            x = point.x + (item.width - width) / 2
        x = Math.max(0, Math.min(parent.width - width, x))
        above = valignment === Qt.AlignTop || point.y + item.height + gap + height > parent.height
        y = above ? point.y - gap - height : point.y + item.height + gap
        if (keepVisible)
            keepVisibleAnimationShow.restart()
        else
            animationShow.restart()
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Gui.Theme.palette.tooltipColor
    }

    Rectangle {
        width: 8
        height: 8
        rotation: 45
        color: Gui.Theme.palette.tooltipColor
        x: (tooltip.width - width) / 2
        y: tooltip.above ? tooltip.height - height / 2 : -height / 2
    }

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, tooltip.maxLineWidth)
        text: tooltip.text
        wrapMode: Text.WordWrap
        color: Gui.Theme.palette.tooltipTextColor
        font.pixelSize: Gui.Theme.textMetrics.h5PixelSize
    }
}
