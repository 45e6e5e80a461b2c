import QtQuick 2.15

// The control panel in an arrow pop-up, opened from the user button.
Popup {
    id: popup

    property alias panel: panel
    signal preferencesRequested()

    contentWidth: panel.implicitWidth
    contentHeight: panel.implicitHeight

    ControlPanel {
        id: panel
        anchors.fill: parent
        onPreferencesRequested: {
            popup.close()
            popup.preferencesRequested()
        }
    }
}
