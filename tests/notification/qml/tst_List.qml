import QtQuick 2.15
import QtTest 1.15
import corvane.notification 1.0

Item {
    id: root

    width: 400
    height: 600

    TestCase {
        id: testCase

        name: "List"
        when: windowShown

        Component {
            id: listComponent

            List {
                anchors.fill: parent
                delegate: Card {}
            }
        }

        // The loaded cards, top to bottom.
        function shownCards(list) {
            var column = list.children[0]
            var cards = []
            for (var i = 0; i < column.children.length; ++i) {
                var row = column.children[i]
                if (row.visible && row.item)
                    cards.push({ title: row.item.viewModel.title,
                                 y: row.mapToItem(list, 0, 0).y, row: row, card: row.item })
            }
            cards.sort(function(a, b) { return a.y - b.y })
            return cards
        }

        function shownTitles(list) {
            return shownCards(list).map(function(c) { return c.title })
        }

        function init() {
            Center.clearNotifications()
            fixture.setCloseDelay(60000)
        }

        function test_centerIsTheProcessCentre() {
            verify(fixture.isCenter(Center))
            compare(Center.newNotifications, Center.newNotifications)
            verify(Center.userNotificationList !== null)
        }

        function test_theTwoNewestShowTheNewestAtTheBottom() {
            fixture.push("one", true)
            fixture.push("two", true)
            fixture.push("three", true)
            var list = createTemporaryObject(listComponent, root)
            compare(list.count, 3)
            tryCompare(list, "implicitHeight", 60 + 13 + 60 + 2)
            compare(shownTitles(list), ["two", "three"])
            verify(!shownCards(list)[0].card.allNotificationsMode)

            fixture.notification(0).closeTriggered()
            tryVerify(function() { return shownTitles(list).join() === "one,two" })
            compare(list.count, 2)
        }

        function test_theTimerFadesTheRowThenMarksItIrrelevant() {
            var list = createTemporaryObject(listComponent, root)
            fixture.setCloseDelay(50)
            fixture.push("short", false)
            var notification = fixture.notification(0)
            tryVerify(function() { return shownTitles(list).join() === "short" })
            var row = shownCards(list)[0].row
            var opacityWhenClosed = -1
            notification.closeTriggered.connect(function() { opacityWhenClosed = row.opacity })
            tryCompare(list, "count", 0)
            compare(opacityWhenClosed, 0)
            compare(fixture.status(notification), "irrelevant")
            compare(Center.userNotificationList.rowCount(), 1)
        }

        function test_filtersAndTheEnumerationCannotBeCreated_data() {
            return [
                { tag: "NotificationsFilter", type: "NotificationsFilter", text: "Cant'create Filter!" },
                { tag: "NewNotificationsFilter", type: "NewNotificationsFilter",
                  text: "Cant'create Filter!" },
                { tag: "NotificationType", type: "NotificationType",
                  text: "Cant'create NotificationType enum!" }
            ]
        }

        function test_filtersAndTheEnumerationCannotBeCreated(data) {
            var message = ""
            try {
                Qt.createQmlObject("import corvane.notification 1.0; " + data.type + " {}", testCase)
            } catch (error) {
                message = error.qmlErrors[0].message
            }
            compare(message, data.text)
        }

        function test_theEnumerationReadsItsValues() {
            compare([NotificationType.Web, NotificationType.Information, NotificationType.Done,
                     NotificationType.Error], [0, 1, 2, 3])
        }
    }
}
