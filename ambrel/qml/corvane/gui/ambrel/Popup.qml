import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A pop-up with a 10-pixel arrow, placed next to an item by showPopup.
Gui.Popup {
    id: popup

    readonly property real arrowSize: 10
    property bool animation: true
    default property alias content: contentArea.data
    property real contentWidth: 200
    property real contentHeight: 100
    // How far the pop-up was moved along its item to stay inside its
    // parent; the arrow moves back by as much, so it still points at the item.
    property real __shift: 0

    function showPopup(alignItem, align, xOffset, yOffset, animation) {
        __alignItem = alignItem
        __align = align
        __xOffset = xOffset || 0
        __yOffset = yOffset || 0
        popup.animation = animation === undefined ? true : animation
        updatePosition()
        if (popup.animation)
            open()
        else
            openWithoutAnimation()
    }

    function updatePosition() {
        if (!__alignItem || !parent)
            return
        var item = __alignItem.mapToItem(parent, 0, 0)
        var w = __alignItem.width
        var h = __alignItem.height
        switch (__align) {
        case Qt.AlignTop:
            x = item.x + (w - width) / 2 + __xOffset
            y = item.y - height + __yOffset
            break
        case Qt.AlignLeft:
            x = item.x - width + __xOffset
            y = item.y + (h - height) / 2 + __yOffset
            break
        case Qt.AlignRight:
            x = item.x + w + __xOffset
            y = item.y + (h - height) / 2 + __yOffset
            break
        default:
            x = item.x + (w - width) / 2 + __xOffset
            y = item.y + h + __yOffset
            break
        }
        // Kept inside the parent, `margin` from its edges where it fits; a
        // size that follows the place has followed it by now.
        var placedX = x
        var placedY = y
        x = Math.max(Math.min(x, parent.width - width - margin), margin)
        y = Math.max(Math.min(y, parent.height - height - margin), margin)
        __shift = __align === Qt.AlignLeft || __align === Qt.AlignRight ? placedY - y : placedX - x
    }

    width: contentWidth + (__align === Qt.AlignLeft || __align === Qt.AlignRight ? arrowSize : 0)
    height: contentHeight + (__align === Qt.AlignLeft || __align === Qt.AlignRight ? 0 : arrowSize)
    onUpdatePositionRequested: updatePosition()

    openAnimation: NumberAnimation { target: popup; property: "opacity"; from: 0; to: 1; duration: 150 }

    Rectangle {
        id: background
        x: popup.__align === Qt.AlignRight ? popup.arrowSize : 0
        y: popup.__align === Qt.AlignTop || popup.__align === Qt.AlignLeft || popup.__align === Qt.AlignRight
           ? 0 : popup.arrowSize
        width: popup.contentWidth
        height: popup.contentHeight
        radius: 6
        color: Gui.Theme.palette.popupBackgroundColor
        border.width: 1
        border.color: Gui.Theme.palette.grayBaseColor

        Item {
            id: contentArea
            anchors.fill: parent
        }
    }

    Rectangle {
        width: popup.arrowSize * 1.4
        height: width
        rotation: 45
        color: background.color
        border.width: background.border.width
        border.color: background.border.color
        // Along the side, the arrow stays clear of the rounded corners.
        readonly property real along: Math.max(background.radius + width / 2,
                                               Math.min(alongSize - background.radius - width / 2,
                                                        alongSize / 2 + popup.__shift))
        readonly property real alongSize: popup.__align === Qt.AlignLeft || popup.__align === Qt.AlignRight
                                          ? popup.height : popup.width
        x: popup.__align === Qt.AlignLeft ? background.width - width / 2
           : popup.__align === Qt.AlignRight ? popup.arrowSize - width / 2 : along - width / 2
        y: popup.__align === Qt.AlignTop ? background.height - height / 2
           : popup.__align === Qt.AlignLeft || popup.__align === Qt.AlignRight ? along - height / 2
                                                                              : popup.arrowSize - height / 2
        z: -1
    }
}
