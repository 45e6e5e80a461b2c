import QtQuick 2.15
import QtTest 1.2
import corvane.notification 1.0 as Notifications
import corvane.view.ambrel 1.0 as AmbrelView

Item {
    id: root
    width: 500
    height: 300

    Component {
        id: notification
        QtObject {
            property int type: Notifications.NotificationType.Information
            property string title: "Export finished"
            property string description: "Saved to <b>Videos</b>"
            property var firstAction: null
            property var secondAction: null
            property real timestamp: Date.now() / 1000 - 120
            property var calls: []
            function close() { calls.push("close") }
            function remove() { calls.push("remove") }
        }
    }
    Component {
        id: action
        QtObject {
            property string title
            property QtObject action: QtObject {
                property int triggered: 0
                function trigger() { ++triggered }
            }
        }
    }
    Component {
        id: cardComponent
        AmbrelView.Notification { x: 20; y: 20; width: 348 }
    }

    TestCase {
        name: "NotificationCard"
        when: windowShown

        function card(properties) {
            return createTemporaryObject(cardComponent, root, properties)
        }

        function test_iconFollowsTheType_data() {
            return [
                { tag: "web", type: Notifications.NotificationType.Web, icon: "qrc:/image/notification-web.png" },
                { tag: "information", type: Notifications.NotificationType.Information, icon: "qrc:/image/notification-info.png" },
                { tag: "done", type: Notifications.NotificationType.Done, icon: "qrc:/image/notification-done.png" },
                { tag: "error", type: Notifications.NotificationType.Error, icon: "qrc:/image/notification-error.png" },
            ]
        }

        function test_iconFollowsTheType(data) {
            var shown = card({ viewModel: createTemporaryObject(notification, root, { type: data.type }) })
            var icon = findChild(shown, "typeIcon")
            compare(icon.source, data.icon)
            compare([icon.width, icon.height], [20, 20])
            compare(icon.status, Image.Ready)
        }

        function test_textsAndActions() {
            var first = createTemporaryObject(action, root, { title: "Open Folder" })
            var model = createTemporaryObject(notification, root, { firstAction: first })
            var shown = card({ viewModel: model })
            compare(findChild(shown, "title").text, "Export finished")
            compare(findChild(shown, "description").textFormat, Text.RichText)
            var link = findChild(shown, "firstAction")
            verify(link.visible)
            compare(link.text, "Open Folder")
            verify(!findChild(shown, "secondAction").visible)
            mouseClick(link)
            compare(first.action.triggered, 1)
        }

        function test_closeButtonClosesAPopupAndRemovesFromTheList_data() {
            return [
                { tag: "pop-up", listMode: false, call: "close", timeShown: false },
                { tag: "full list", listMode: true, call: "remove", timeShown: true },
            ]
        }

        function test_closeButtonClosesAPopupAndRemovesFromTheList(data) {
            var model = createTemporaryObject(notification, root)
            var shown = card({ viewModel: model, allNotificationsMode: data.listMode })
            var close = findChild(shown, "closeButton")
            var time = findChild(shown, "timeText")
            mouseMove(root, 1, root.height - 1)
            compare(close.visible, !data.listMode)
            compare(time.visible, data.timeShown)
            if (data.timeShown)
                compare(time.text, "2 m")
            mouseMove(shown, shown.width / 2, shown.height / 2)
            tryCompare(close, "visible", true)
            verify(!time.visible)
            mouseClick(close)
            compare(model.calls, [data.call])
        }
    }
}
