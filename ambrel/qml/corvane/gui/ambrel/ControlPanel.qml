import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.notification 1.0 as Notification

// The control panel: preferences, the news row when there is news, then the
// notifications of the notification centre with "Clear all", or "No new
// notifications" when there are none. Each notification shows through
// `notificationDelegate`; the news row shows the news centre's list.
FocusScope {
    id: root

    property QtObject notificationCenter: Notification.Center
    property Component notificationDelegate: null
    property int notificationsCount: fullList.count
    property int maxNotificationsHeight: 360
    // The most the panel may take; 0 leaves it unbounded. The notification
    // list gives up height first, down to one card.
    property real maxHeight: 0
    readonly property real fixedHeight: preferencesButton.height + (newsList.visible ? newsList.height + column.spacing : 0)
                                        + column.spacing + notificationsHeader.height + column.spacing + 32
    // The news centre; its `news` list fills the news row.
    property QtObject newsCenter: null

    signal preferencesRequested()
    signal newsSlidesRequested(var slides)

    implicitWidth: 348
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        BlockButton {
            id: preferencesButton
            objectName: "preferencesButton"
            width: parent.width
            text: qsTr("Preferences")
            imageSource: "qrc:/image/preferences.png"
            onClicked: root.preferencesRequested()
        }

        NewsList {
            id: newsList
            objectName: "newsList"
            width: parent.width
            visible: count > 0
            model: root.newsCenter ? root.newsCenter.news : null
            onShowSlidesRequested: root.newsSlidesRequested(slides)
        }

        Item {
            id: notificationsHeader
            width: parent.width
            height: 24

            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Notifications")
                font.weight: Font.DemiBold
            }

            TextButton {
                objectName: "clearAllButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Clear all")
                visible: root.notificationsCount > 0
                onClicked: {
                    if (root.notificationCenter)
                        root.notificationCenter.clearNotifications(true)
                }
            }
        }

        Notification.FullList {
            id: fullList
            objectName: "notificationList"
            width: parent.width
            height: root.notificationsCount > 0
                    ? Math.min(contentHeight, root.maxNotificationsHeight,
                               root.maxHeight > 0 ? Math.max(60, root.maxHeight - root.fixedHeight) : Infinity)
                    : 0
            viewModel: root.notificationCenter
            defaultNotificationWidth: width
            delegate: root.notificationDelegate
        }

        Label {
            objectName: "emptyLabel"
            width: parent.width
            height: 60
            visible: root.notificationsCount === 0
            horizontalAlignment: Text.AlignHCenter
            color: Gui.Theme.palette.statusTextColor
            text: qsTr("No new notifications")
        }
    }
}
