// The column of pop-ups: the newest notifications not yet irrelevant, the
// newest at the bottom, at most maxCount of them.
import QtQuick 2.15
import corvane.notification 1.0

Item {
    id: root

    property var viewModel: Center
    readonly property alias count: repeater.count
    property int defaultNotificationWidth: 345
    // 15 less 2 pixels of shadow border.
    property int defaultNotificationSpacing: 13
    property int maxCount: 2
    property Component delegate

    implicitWidth: defaultNotificationWidth
    implicitHeight: column.height + column.anchors.bottomMargin

    Column {
        id: column

        anchors.bottom: parent.bottom
        anchors.bottomMargin: 2
        width: root.defaultNotificationWidth
        spacing: root.defaultNotificationSpacing
        // Upside down, so that row 0 is at the bottom; each row turns back.
        rotation: 180

        add: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        }
        move: Transition {
            NumberAnimation { properties: "x,y"; duration: 150 }
        }

        Repeater {
            id: repeater

            model: root.viewModel ? root.viewModel.newNotifications : null

            delegate: Item {
                id: row

                property QtObject notification: model.object
                readonly property alias item: loader.item

                width: root.defaultNotificationWidth
                height: loader.item ? loader.item.implicitHeight : 0
                visible: index < root.maxCount
                rotation: 180

                Loader {
                    id: loader

                    active: row.visible
                    width: root.defaultNotificationWidth
                    sourceComponent: root.delegate
                    // Bound: a replaced row brings another notification.
                    onLoaded: item.viewModel = Qt.binding(function() { return row.notification })
                }

                Connections {
                    target: row.notification
                    function onAboutToClose(reason) { fadeOut.start() }
                }

                NumberAnimation {
                    id: fadeOut

                    target: row
                    property: "opacity"
                    to: 0
                    duration: 150
                    onFinished: {
                        if (row.notification)
                            row.notification.closeTriggered()
                    }
                }
            }
        }
    }
}
