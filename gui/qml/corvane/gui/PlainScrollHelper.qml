import QtQuick 2.15

// Wheel scrolling by exactly the wheel's angle delta, without flicking.
MouseArea {
    id: root

    property Flickable flickable: null
    property real velocity: 0

    anchors.fill: flickable
    acceptedButtons: Qt.NoButton
    enabled: !!flickable && flickable.interactive

    onWheel: {
        var delta = wheel.angleDelta.y
        velocity = delta
        var top = flickable.originY
        var bottom = Math.max(top, top + flickable.contentHeight - flickable.height)
        if ((delta > 0 && flickable.contentY <= top) || (delta < 0 && flickable.contentY >= bottom))
            return
        flickable.cancelFlick()
        flickable.contentY = Math.max(top, Math.min(bottom, flickable.contentY - delta))
    }
}
