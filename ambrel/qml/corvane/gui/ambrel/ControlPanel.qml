import QtQuick 2.15
import corvane.gui 1.0 as Gui

// The control panel: preferences, the news row when there is news, then the
// notifications with "Clear all", or "No new notifications" when there are
// none.
FocusScope {
    id: root

    property QtObject notificationCenter: null
    property int notificationsCount: 0
    property alias notificationList: listArea.data
    property alias newsModel: newsList.model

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
            onShowSlidesRequested: root.newsSlidesRequested(slides)
        }

        Item {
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

        Item {
            id: listArea
            width: parent.width
            height: root.notificationsCount > 0 ? childrenRect.height : 0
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
