import QtQuick 2.15

// The behaviour of a pop-up without its look: when it shows, when it hides
// and when its styling should place it again.
FocusScope {
    id: popup

    enum ClosePolicies {
        CloseOnFocusLoose,
        CloseOnlyOnButton
    }

    property int closePolicy: Popup.CloseOnFocusLoose
    property Animation openAnimation: null
    property Item __alignItem: null
    property Flickable flickable: null
    property int __align: 0
    property real __xOffset: 0
    property real __yOffset: 0
    property real margin: 5

    signal updatePositionRequested()

    function open() {
        openWithoutAnimation()
        if (openAnimation)
            openAnimation.restart()
    }

    function openWithoutAnimation() {
        visible = true
        if (closePolicy === Popup.CloseOnFocusLoose)
            forceActiveFocus()
    }

    function close() {
        if (openAnimation)
            openAnimation.stop()
        if (closePolicy === Popup.CloseOnFocusLoose)
            focus = false
        visible = false
    }

    z: 1000
    visible: false

    onActiveFocusChanged: {
        if (closePolicy === Popup.CloseOnFocusLoose && !activeFocus && visible)
            close()
    }

    Connections {
        target: popup.__alignItem
        function onVisibleChanged() {
            if (!popup.__alignItem.visible && popup.visible)
                popup.close()
        }
    }

    Connections {
        target: popup.flickable
        function onContentXChanged() { if (popup.visible) popup.close() }
        function onContentYChanged() { if (popup.visible) popup.close() }
        function onWidthChanged() { popup.updatePositionRequested() }
        function onHeightChanged() { popup.updatePositionRequested() }
        function onContentWidthChanged() { popup.updatePositionRequested() }
        function onContentHeightChanged() { popup.updatePositionRequested() }
    }

    Connections {
        target: popup.parent
        function onWidthChanged() { popup.updatePositionRequested() }
        function onHeightChanged() { popup.updatePositionRequested() }
    }
}
