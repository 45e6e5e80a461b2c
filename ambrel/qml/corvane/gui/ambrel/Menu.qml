import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

T.Menu {
    id: control

    implicitWidth: 220
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 6
    // A menu stays inside the window: one that does not fit below or right
    // of where it opens is moved up or left until it does, and one taller
    // than the window is cut to it and scrolls.
    margins: 8

    delegate: MenuItem {}

    // Whether the arrow keys may stop at the item at `index`.
    function selectable(index) {
        var item = itemAt(index)
        return !!item && item.visible && item.enabled && item.activeFocusOnTab
    }

    // As desktop menus do, Up from the first item (or with none current)
    // goes round to the last, Down from the last to the first; true when
    // it went round.
    function goRound(up) {
        var first = -1, last = -1
        for (var i = 0; i < count; ++i) {
            if (selectable(i)) {
                if (first < 0)
                    first = i
                last = i
            }
        }
        if (first < 0 || (up ? currentIndex > first : currentIndex < last))
            return false
        // The menu makes the item that takes the focus its current one.
        itemAt(up ? last : first).forceActiveFocus(up ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        return true
    }

    onCurrentIndexChanged: {
        if (contentItem && contentItem.currentIndex !== currentIndex)
            contentItem.currentIndex = currentIndex
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: contentHeight > height
        clip: true
        // Follows the menu's current item (kept in view when the list
        // scrolls); set, not bound: taking the focus, an item makes itself
        // current again while the list moves to it.
        Component.onCompleted: currentIndex = control.currentIndex
        Keys.onUpPressed: event.accepted = control.goRound(true)
        Keys.onDownPressed: event.accepted = control.goRound(false)
    }

    background: Rectangle {
        radius: 6
        color: Gui.Theme.palette.popupBackgroundColor
        border.width: 1
        border.color: Gui.Theme.palette.grayBaseColor
    }
}
