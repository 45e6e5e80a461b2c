// The full notification list of the control panel: every notification,
// newest first, until the user removes it.
import QtQuick 2.15
import QtQuick.Controls 2.15
import corvane.notification 1.0

Item {
    id: root

    property var viewModel: Center
    readonly property alias count: list.count
    property alias interactive: list.interactive
    readonly property alias contentHeight: list.contentHeight
    property int footerHeight: 0
    property int defaultNotificationWidth: 345
    property int defaultNotificationSpacing: 15
    property Component delegate
    readonly property ScrollBar scrollBar: verticalBar

    implicitHeight: 480

    ListView {
        id: list

        anchors.fill: parent
        clip: true
        spacing: root.defaultNotificationSpacing
        boundsBehavior: Flickable.StopAtBounds
        model: root.viewModel ? root.viewModel.userNotificationList : null

        footer: Item {
            width: 1
            height: root.footerHeight
        }

        ScrollBar.vertical: ScrollBar { id: verticalBar }

        add: Transition {
            id: addTransition

            SequentialAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
                // Makes the view measure rows of different heights again.
                ScriptAction {
                    script: {
                        var added = addTransition.ViewTransition.item
                        added.visible = false
                        added.visible = true
                    }
                }
            }
        }
        displaced: Transition {
            NumberAnimation { properties: "x,y"; duration: 150 }
        }

        delegate: Item {
            id: row

            property QtObject notification: model.object
            readonly property alias item: loader.item

            function fadeOut() { fadeOutAnimation.start() }

            function updateTimestamp() {
                if (loader.item && loader.item.updateTimestamp)
                    loader.item.updateTimestamp()
            }

            width: root.defaultNotificationWidth
            height: loader.item ? loader.item.implicitHeight : 0

            Loader {
                id: loader

                active: row.visible && row.opacity > 0
                width: root.defaultNotificationWidth
                sourceComponent: root.delegate
                onLoaded: {
                    // Bound: a replaced row brings another notification.
                    item.viewModel = Qt.binding(function() { return row.notification })
                    if (item.hasOwnProperty("allNotificationsMode"))
                        item.allNotificationsMode = true
                }
            }

            Connections {
                target: row.notification
                enabled: list.visible
                function onAboutToClose(reason) {
                    if (reason === "RemoveClicked")
                        Qt.callLater(row.fadeOut)
                }
            }

            NumberAnimation {
                id: fadeOutAnimation

                target: row
                property: "opacity"
                to: 0
                duration: 150
                onFinished: {
                    if (row.notification)
                        row.notification.removeRequested()
                }
            }
        }
    }

    Timer {
        interval: 10000
        repeat: true
        running: list.visible
        onTriggered: {
            var rows = list.contentItem.children
            for (var i = 0; i < rows.length; ++i) {
                if (rows[i].updateTimestamp)
                    rows[i].updateTimestamp()
            }
        }
    }
}
