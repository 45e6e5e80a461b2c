import QtQuick 2.15
import QtTest 1.15
import corvane.notification 1.0

Item {
    id: root

    width: 400
    height: 600

    TestCase {
        id: testCase

        name: "FullList"
        when: windowShown

        Component {
            id: listComponent

            FullList {
                anchors.fill: parent
                delegate: Card {}
            }
        }

        function rowOf(list, title) {
            var rows = list.children[0].contentItem.children
            for (var i = 0; i < rows.length; ++i) {
                if (rows[i].item && rows[i].item.viewModel && rows[i].item.viewModel.title === title)
                    return rows[i]
            }
            return null
        }

        function init() {
            Center.clearNotifications()
            fixture.setCloseDelay(60000)
        }

        function test_onlyRemoveClickedFadesAndRemovesTheRow() {
            fixture.push("kept", true, 10)
            fixture.push("removed", true, 5)
            fixture.push("newest", true)
            var list = createTemporaryObject(listComponent, root)
            tryCompare(list, "count", 3)
            var kept = fixture.notification(2)
            var removed = fixture.notification(1)
            compare(kept.title, "kept")
            tryVerify(function() { return rowOf(list, "kept") !== null })
            verify(rowOf(list, "kept").item.allNotificationsMode)
            verify(rowOf(list, "newest").mapToItem(list, 0, 0).y < rowOf(list, "kept").mapToItem(list, 0, 0).y)

            var keptRow = rowOf(list, "kept")
            var removedRow = rowOf(list, "removed")
            var opacityWhenRemoved = -1
            var noteOpacity = function() { opacityWhenRemoved = removedRow.opacity }
            Center.userNotificationList.rowsAboutToBeRemoved.connect(noteOpacity)
            kept.close()
            kept.forceClose()
            kept.aboutToClose("TimerEnd")
            kept.aboutToClose("ActionTriggered")
            removed.remove()
            tryCompare(list, "count", 2)
            Center.userNotificationList.rowsAboutToBeRemoved.disconnect(noteOpacity)
            compare(opacityWhenRemoved, 0)
            compare(rowOf(list, "removed"), null)
            compare(keptRow.opacity, 1)
            compare(Center.userNotificationList.rowCount(), 2)
        }

        function test_aLaterPushFadesInAtTheTop() {
            fixture.push("first", true, 5)
            var list = createTemporaryObject(listComponent, root)
            tryCompare(list, "count", 1)
            fixture.push("later", true)
            tryCompare(list, "count", 2)
            tryVerify(function() {
                var row = rowOf(list, "later")
                return row !== null && row.visible && row.opacity === 1
            })
            verify(rowOf(list, "later").mapToItem(list, 0, 0).y
                   < rowOf(list, "first").mapToItem(list, 0, 0).y)
        }
    }
}
