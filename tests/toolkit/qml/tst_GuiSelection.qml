import QtQuick 2.15
import QtTest 1.2
import corvane.gui 1.0 as Gui

Item {
    id: root
    width: 400
    height: 300

    // A grid 120 wide with 30-pixel items: four per row, rows 30 high.
    Flickable {
        id: view
        width: 120
        height: 60
        contentHeight: 90
    }

    ListView {
        id: list
        width: 100
        height: 60
        model: 10
        delegate: Item { width: 100; height: 20 }
    }

    Component {
        id: gridLogic
        Gui.SelectionLogic { itemView: view; grid: true; multiselect: true }
    }
    Component {
        id: listLogic
        Gui.ListViewSelectionLogic { listView: list }
    }

    Flickable {
        id: scrolled
        width: 100
        height: 100
        contentHeight: 1000
    }

    Gui.PlainScrollHelper { id: wheelHelper; flickable: scrolled }

    Gui.ScrollBar { id: scrollBar; flickable: scrolled }

    TestCase {
        name: "GuiSelection"
        when: windowShown

        function key(k, modifiers) {
            return { key: k, modifiers: modifiers || Qt.NoModifier, accepted: false,
                     matches: function(sequence) { return sequence === StandardKey.SelectAll
                                                   && k === Qt.Key_A && (modifiers & Qt.ControlModifier) } }
        }

        function test_gridKeys_data() {
            return [
                { tag: "down from the last row stays", from: 9, key: Qt.Key_Down, current: 9, selected: [9] },
                { tag: "down from 5", from: 5, key: Qt.Key_Down, current: 9, selected: [9] },
                { tag: "up", from: 5, key: Qt.Key_Up, current: 1, selected: [1] },
                { tag: "up from the first row stays", from: 2, key: Qt.Key_Up, current: 0, selected: [0] },
                { tag: "right", from: 3, key: Qt.Key_Right, current: 4, selected: [4] },
                { tag: "left from the start", from: 0, key: Qt.Key_Left, current: 0, selected: [0] },
                { tag: "page down moves two rows", from: 0, key: Qt.Key_PageDown, current: 8, selected: [8] },
                { tag: "page down past the end", from: 5, key: Qt.Key_PageDown, current: 9, selected: [9] },
                { tag: "page up past the start", from: 5, key: Qt.Key_PageUp, current: 0, selected: [0] },
                { tag: "home", from: 6, key: Qt.Key_Home, current: 0, selected: [0] },
                { tag: "end", from: 2, key: Qt.Key_End, current: 9, selected: [9] },
                { tag: "no current starts at 0", from: -1, key: Qt.Key_Right, current: 1, selected: [1] },
                { tag: "shift extends", from: 2, key: Qt.Key_Down, modifiers: Qt.ShiftModifier, current: 6,
                  selected: [2, 3, 4, 5, 6] },
                { tag: "ctrl adds", from: 2, key: Qt.Key_Right, modifiers: Qt.ControlModifier, current: 3,
                  selected: [2, 3] },
                { tag: "alternative mode only moves", from: 2, key: Qt.Key_Right, alternative: true, current: 3,
                  selected: [2] },
                { tag: "space toggles in alternative mode", from: 2, key: Qt.Key_Space, alternative: true,
                  current: 2, selected: [] },
                { tag: "select all", from: 2, key: Qt.Key_A, modifiers: Qt.ControlModifier, current: 2,
                  selected: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] },
            ]
        }

        function test_gridKeys(data) {
            var fixture = fixtures.selection(10)
            var logic = createTemporaryObject(gridLogic, root, {
                itemModel: fixture.model, selectionModel: fixture.selectionModel,
                multiselectAlternativeMode: !!data.alternative })
            compare(logic.itemsPerRow(), 4)
            if (data.from >= 0)
                fixture.setCurrent(data.from, true)
            var event = key(data.key, data.modifiers)
            logic.processKeyPress(event)
            verify(event.accepted)
            compare(fixture.currentRow(), data.current)
            compare(fixture.selectedRows(), data.selected)
        }

        function test_itemsPerRow_data() {
            return [
                { tag: "list", grid: false, width: 120, expected: 1 },
                { tag: "exact grid", grid: true, width: 120, spacing: 0, expected: 4 },
                { tag: "spacing at the row end rounds down", grid: true, width: 130, spacing: 2, expected: 4 },
                { tag: "no spacing at the row end rounds up", grid: true, width: 130, spacing: 2, end: false,
                  expected: 5 },
                { tag: "narrower than one item", grid: true, width: 10, spacing: 0, expected: 1 },
            ]
        }

        function test_itemsPerRow(data) {
            var saved = view.width
            view.width = data.width
            var logic = createTemporaryObject(gridLogic, root, {
                grid: data.grid, itemSpacing: data.spacing || 0,
                spacingInTheRowEnd: data.end === undefined ? true : data.end })
            compare(logic.itemsPerRow(), data.expected)
            view.width = saved
        }

        function test_keysScrollTheTargetIntoView() {
            var fixture = fixtures.selection(10)
            var logic = createTemporaryObject(gridLogic, root, {
                itemModel: fixture.model, selectionModel: fixture.selectionModel })
            view.contentY = 0
            fixture.setCurrent(1, true)
            logic.processKeyPress(key(Qt.Key_End))
            compare(view.contentY, 30)
            logic.processKeyPress(key(Qt.Key_Home))
            compare(view.contentY, 0)
        }

        function test_nothingWithoutRows() {
            var fixture = fixtures.selection(0)
            var logic = createTemporaryObject(gridLogic, root, {
                itemModel: fixture.model, selectionModel: fixture.selectionModel })
            var event = key(Qt.Key_Down)
            logic.processKeyPress(event)
            verify(!event.accepted)
        }

        function test_itemClicks_data() {
            return [
                { tag: "plain click selects only it", selected: [1, 2], current: 1, index: 5,
                  expected: [5] },
                { tag: "shift selects from the current", selected: [1], current: 1, index: 4,
                  modifiers: Qt.ShiftModifier, expected: [1, 2, 3, 4] },
                { tag: "shift in alternative mode keeps the rest", selected: [1, 7], current: 1, index: 3,
                  modifiers: Qt.ShiftModifier, alternative: true, expected: [1, 2, 3, 7] },
                { tag: "ctrl toggles on", selected: [1], current: 1, index: 4,
                  modifiers: Qt.ControlModifier, expected: [1, 4] },
                { tag: "ctrl toggles off", selected: [1, 4], current: 1, index: 4,
                  modifiers: Qt.ControlModifier, expected: [1] },
                { tag: "alternative mode toggles", selected: [1], current: 1, index: 6, alternative: true,
                  expected: [1, 6] },
                { tag: "right click on a selected item keeps", selected: [1, 2], current: 1, index: 2,
                  button: Qt.RightButton, expected: [1, 2] },
                { tag: "right click elsewhere selects only it", selected: [1, 2], current: 1, index: 5,
                  button: Qt.RightButton, expected: [5] },
                { tag: "right click in alternative mode adds", selected: [1, 2], current: 1, index: 5,
                  button: Qt.RightButton, alternative: true, expected: [1, 2, 5] },
            ]
        }

        function test_itemClicks(data) {
            var fixture = fixtures.selection(10)
            var logic = createTemporaryObject(gridLogic, root, {
                itemModel: fixture.model, selectionModel: fixture.selectionModel,
                multiselectAlternativeMode: !!data.alternative })
            fixture.setCurrent(data.current, false)
            for (var i = 0; i < data.selected.length; ++i)
                fixture.selectionModel.select(fixture.model.index(data.selected[i], 0), 2)
            logic.processItemClick({ button: data.button || Qt.LeftButton,
                                     modifiers: data.modifiers || Qt.NoModifier }, data.index)
            compare(fixture.selectedRows(), data.expected)
        }

        function test_viewClickClears() {
            var fixture = fixtures.selection(10)
            var logic = createTemporaryObject(gridLogic, root, {
                itemModel: fixture.model, selectionModel: fixture.selectionModel })
            fixture.setCurrent(3, true)
            logic.processViewClick({ button: Qt.RightButton, modifiers: Qt.NoModifier })
            compare(fixture.selectedRows(), [3])
            logic.processViewClick({ button: Qt.LeftButton, modifiers: Qt.NoModifier })
            compare(fixture.selectedRows(), [])
        }

        function test_listKeys_data() {
            return [
                { tag: "down", from: 2, key: Qt.Key_Down, current: 3, selected: [3] },
                { tag: "down at the end stays", from: 9, key: Qt.Key_Down, current: 9, selected: [9] },
                { tag: "up at the start stays", from: 0, key: Qt.Key_Up, current: 0, selected: [0] },
                { tag: "end", from: 2, key: Qt.Key_End, current: 9, selected: [9] },
                { tag: "shift extends", from: 2, key: Qt.Key_Down, modifiers: Qt.ShiftModifier, current: 3,
                  selected: [2, 3] },
                { tag: "ctrl space toggles", from: 2, key: Qt.Key_Space, modifiers: Qt.ControlModifier,
                  current: 2, selected: [] },
                { tag: "select all", from: 2, key: Qt.Key_A, modifiers: Qt.ControlModifier, current: 2,
                  selected: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] },
            ]
        }

        function test_listKeys(data) {
            var fixture = fixtures.selection(10)
            var logic = createTemporaryObject(listLogic, root, { selectionModel: fixture.selectionModel })
            logic.selectItemAt(data.from)
            compare(list.currentIndex, data.from)
            logic.processKey(key(data.key, data.modifiers))
            compare(list.currentIndex, data.current)
            compare(fixture.currentRow(), data.current)
            compare(fixture.selectedRows(), data.selected)
        }

        function test_listClicks() {
            var fixture = fixtures.selection(10)
            var logic = createTemporaryObject(listLogic, root, { selectionModel: fixture.selectionModel })
            logic.processItemClicked({ button: Qt.LeftButton, modifiers: Qt.NoModifier }, 2)
            logic.processItemClicked({ button: Qt.LeftButton, modifiers: Qt.ShiftModifier }, 4)
            compare(fixture.selectedRows(), [2, 3, 4])
            logic.processItemClicked({ button: Qt.LeftButton, modifiers: Qt.ControlModifier }, 3)
            compare(fixture.selectedRows(), [2, 4])
            logic.processItemClicked({ button: Qt.RightButton, modifiers: Qt.NoModifier }, 4)
            compare(fixture.selectedRows(), [2, 4])
            logic.processItemClicked({ button: Qt.RightButton, modifiers: Qt.NoModifier }, 7)
            compare(fixture.selectedRows(), [7])
            logic.processViewClicked({ button: Qt.LeftButton, modifiers: Qt.NoModifier })
            compare(fixture.selectedRows(), [])
        }

        function test_plainScroll_data() {
            return [
                { tag: "past the top lands on the top", from: 50, delta: 120, expected: 0 },
                { tag: "one step down", from: 50, delta: -120, expected: 170 },
                { tag: "past the end lands on the end", from: 850, delta: -120, expected: 900 },
                { tag: "at the top nothing", from: 0, delta: 120, expected: 0 },
                { tag: "at the end nothing", from: 900, delta: -120, expected: 900 },
            ]
        }

        function test_plainScroll(data) {
            scrolled.contentY = data.from
            mouseWheel(scrolled, 50, 50, 0, data.delta)
            compare(scrolled.contentY, data.expected)
            compare(wheelHelper.velocity, data.delta)
        }

        function test_scrollBarShowsOnlyBelowRatioOne() {
            scrolled.contentHeight = 1000
            verify(scrollBar.visible)
            compare(scrollBar.width, 24)
            scrolled.contentHeight = 100
            verify(!scrollBar.visible)
            scrolled.contentHeight = 1000
        }

        function test_scrollBarGrooveClickJumps() {
            scrolled.contentY = 0
            mouseClick(scrollBar, scrollBar.width / 2, scrollBar.height - 30)
            verify(scrolled.contentY > 700, "at " + scrolled.contentY)
            mouseClick(scrollBar, scrollBar.width / 2, 30)
            verify(scrolled.contentY < 100, "at " + scrolled.contentY)
        }

        function test_scrollBarButtonsStepAQuarter() {
            scrolled.contentY = 0
            scrollBar.scrollDown()
            compare(scrolled.contentY, 25)
            scrollBar.scrollUp()
            scrollBar.scrollUp()
            compare(scrolled.contentY, 0)
        }
    }
}
