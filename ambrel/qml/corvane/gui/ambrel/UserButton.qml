import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.notification 1.0 as Notification

// The button that opens the control panel, with the notification centre's
// unseen count as a badge. Opening or closing the panel marks them seen.
Item {
    id: root

    property QtObject notificationCenter: Notification.Center
    property Item controlPanelPopup: null
    readonly property int unseenCount: notificationCenter ? notificationCenter.unseenNotificationsCount : 0
    property alias focusable: button.focusable

    signal clicked()

    function markSeen() {
        if (notificationCenter)
            notificationCenter.unseenNotificationsCount = 0
    }

    implicitWidth: 36
    implicitHeight: 36

    IconButton {
        id: button
        objectName: "userIconButton"
        anchors.fill: parent
        iconSource: "qrc:/image/user.png"
        iconWidth: 24
        iconHeight: 24
        onClicked: {
            if (root.controlPanelPopup) {
                if (root.controlPanelPopup.visible)
                    root.controlPanelPopup.close()
                else
                    root.controlPanelPopup.showPopup(root, Qt.AlignBottom)
            }
            root.clicked()
        }
    }

    NumberBadge {
        objectName: "unseenBadge"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: -4
        anchors.topMargin: -2
        number: root.unseenCount
    }

    Connections {
        target: root.controlPanelPopup
        function onVisibleChanged() { root.markSeen() }
    }
}
