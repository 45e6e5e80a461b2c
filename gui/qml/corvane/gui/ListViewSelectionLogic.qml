import QtQuick 2.15

// Keyboard and mouse selection for a ListView over a selection model.
QtObject {
    id: logic

    property ListView listView
    property var selectionModel
    readonly property var listModel: selectionModel ? selectionModel.model : null

    // QItemSelectionModel flags.
    readonly property int noUpdate: 0
    readonly property int select: 2
    readonly property int clearAndSelect: 3
    readonly property int toggle: 8

    function count() {
        return listModel ? listModel.rowCount() : 0
    }

    function selectItemAt(index, mode) {
        if (index < 0 || index >= count())
            return
        selectionModel.setCurrentIndex(listModel.index(index, 0),
                                       mode === undefined ? clearAndSelect : mode)
        listView.currentIndex = index
    }

    function moveSelection(index, modifiers) {
        if (index < 0 || index >= count())
            return
        if (modifiers & Qt.ShiftModifier) {
            selectionModel.selectFromCurrent(listModel.index(index, 0), select)
            selectItemAt(index, noUpdate)
        } else if (modifiers & Qt.ControlModifier) {
            selectItemAt(index, noUpdate)
        } else {
            selectItemAt(index, clearAndSelect)
        }
        listView.positionViewAtIndex(index, ListView.Contain)
    }

    function selectCurrent() {
        selectItemAt(listView.currentIndex, clearAndSelect)
    }

    function processKey(event) {
        var rows = count()
        if (rows === 0)
            return
        if (event.matches(StandardKey.SelectAll)) {
            selectionModel.selectAll()
            event.accepted = true
            return
        }
        var current = listView.currentIndex < 0 ? 0 : listView.currentIndex
        switch (event.key) {
        case Qt.Key_Up: moveSelection(Math.max(0, current - 1), event.modifiers); break
        case Qt.Key_Down: moveSelection(Math.min(rows - 1, current + 1), event.modifiers); break
        case Qt.Key_Home: moveSelection(0, event.modifiers); break
        case Qt.Key_End: moveSelection(rows - 1, event.modifiers); break
        case Qt.Key_Space:
            if (!(event.modifiers & Qt.ControlModifier))
                return
            selectionModel.select(listModel.index(current, 0), toggle)
            break
        default:
            return
        }
        event.accepted = true
    }

    function processItemClicked(mouse, index) {
        if (mouse.button === Qt.RightButton) {
            if (!selectionModel.isSelected(listModel.index(index, 0)))
                selectItemAt(index, clearAndSelect)
        } else if (mouse.modifiers & Qt.ShiftModifier) {
            selectionModel.selectFromCurrent(listModel.index(index, 0), select)
            selectItemAt(index, noUpdate)
        } else if (mouse.modifiers & Qt.ControlModifier) {
            selectItemAt(index, toggle)
        } else {
            selectItemAt(index, clearAndSelect)
        }
        listView.forceActiveFocus()
    }

    function processViewClicked(mouse) {
        if (mouse.button !== Qt.RightButton && mouse.modifiers === Qt.NoModifier)
            selectionModel.clearSelection()
        listView.forceActiveFocus()
    }
}
