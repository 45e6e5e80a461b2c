import QtQuick 2.15
import QtTest 1.2

Item {
    width: 200
    height: 400

    ListView {
        id: view
        anchors.fill: parent
        model: listFixture.model
        delegate: Text {
            height: 20
            text: model.object.name
        }
    }

    TestCase {
        name: "NotifyListView"
        when: windowShown

        function shownNames() {
            view.forceLayout()
            var names = []
            for (var i = 0; i < view.count; ++i) {
                var item = view.itemAtIndex(i)
                names.push(item ? item.text : "<no delegate>")
            }
            return names
        }

        function init() {
            listFixture.clear()
        }

        function test_listOrderAfterChangesFromCpp() {
            listFixture.append("a")
            listFixture.append("b")
            listFixture.append("c")
            listFixture.append("d")
            tryCompare(view, "count", 4)
            compare(shownNames(), ["a", "b", "c", "d"])

            listFixture.move(0, 2)
            compare(shownNames(), ["b", "c", "a", "d"])
            listFixture.move(3, 0)
            compare(shownNames(), ["d", "b", "c", "a"])

            listFixture.removeAt(1)
            compare(shownNames(), ["d", "c", "a"])
            listFixture.removeAt(2)
            compare(shownNames(), ["d", "c"])
        }

        function test_clearEmptiesView() {
            listFixture.append("x")
            tryCompare(view, "count", 1)
            listFixture.clear()
            compare(view.count, 0)
        }
    }
}
