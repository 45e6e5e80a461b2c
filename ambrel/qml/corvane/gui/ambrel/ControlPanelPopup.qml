import QtQuick 2.15

// The control panel in an arrow pop-up, opened from the user button. It
// stays inside its parent: the notification list shrinks to the room left
// below the pop-up's top. Escape closes it; opening or closing it marks the
// notifications seen.
Popup {
    id: popup

    property alias panel: panel
    signal preferencesRequested()

    contentWidth: panel.implicitWidth
    contentHeight: panel.implicitHeight

    Keys.onEscapePressed: close()
    onVisibleChanged: {
        if (panel.notificationCenter)
            panel.notificationCenter.unseenNotificationsCount = 0
    }

    ControlPanel {
        id: panel
        anchors.fill: parent
        maxHeight: popup.parent ? popup.parent.height - popup.y - popup.arrowSize - 2 * popup.margin : 0
        onPreferencesRequested: {
            popup.close()
            popup.preferencesRequested()
        }
    }
}
