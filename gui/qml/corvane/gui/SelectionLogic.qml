import QtQuick 2.15

// Keyboard and mouse selection for a list or grid over a selection model.
QtObject {
    id: logic

    property Item itemView: null
    property Item flickable: itemView
    property real itemWidth: 30
    property real itemHeight: 30
    property real itemSpacing: 0
    property var itemModel: null
    property var selectionModel: null
    property bool multiselect: false
    property bool grid: false
    property bool spacingInTheRowEnd: true
    property bool multiselectAlternativeMode: false

    // QItemSelectionModel flags.
    readonly property int noUpdate: 0
    readonly property int select: 2
    readonly property int clearAndSelect: 3
    readonly property int toggle: 8

    function itemsPerRow() {
        if (!grid || !itemView)
            return 1
        var perRow = itemView.width / (itemWidth + itemSpacing)
        perRow = spacingInTheRowEnd ? Math.floor(perRow) : Math.ceil(perRow)
        return Math.max(1, perRow)
    }

    function rowHeight() {
        return itemHeight + itemSpacing
    }

    function indexAt(row) {
        return itemModel.index(row, 0)
    }

    function rowCount() {
        return itemModel ? itemModel.rowCount() : 0
    }

    function takeFocus() {
        if (itemView)
            itemView.forceActiveFocus()
    }

    function processItemClick(mouse, index) {
        var modelIndex = indexAt(index)
        var shift = mouse.modifiers & Qt.ShiftModifier
        var ctrl = mouse.modifiers & Qt.ControlModifier
        if (mouse.button === Qt.RightButton && !shift && !ctrl) {
            if (multiselect && multiselectAlternativeMode)
                selectionModel.setCurrentIndex(modelIndex, select)
            else if (!selectionModel.isSelected(modelIndex))
                selectionModel.setCurrentIndex(modelIndex, clearAndSelect)
        } else if (multiselect && shift) {
            if (!multiselectAlternativeMode)
                selectionModel.clearSelection()
            selectionModel.selectFromCurrent(modelIndex, select)
        } else if (multiselect && (ctrl || multiselectAlternativeMode)) {
            selectionModel.setCurrentIndex(modelIndex, toggle)
        } else {
            selectionModel.setCurrentIndex(modelIndex, clearAndSelect)
        }
        takeFocus()
    }

    function processViewClick(mouse) {
        if (mouse.button !== Qt.RightButton && mouse.modifiers === Qt.NoModifier
                && multiselect && !multiselectAlternativeMode && selectionModel)
            selectionModel.clearSelection()
        takeFocus()
    }

    function scrollToRow(row) {
        if (!flickable)
            return
        var top = row * rowHeight()
        if (top < flickable.contentY)
            flickable.contentY = top
        else if (top + rowHeight() > flickable.contentY + flickable.height)
            flickable.contentY = top + rowHeight() - flickable.height
    }

    function processKeyPress(event) {
        var count = rowCount()
        if (!selectionModel || count === 0)
            return
        if (multiselect && event.matches(StandardKey.SelectAll)) {
            selectionModel.selectAll()
            event.accepted = true
            return
        }
        var current = selectionModel.currentIndex.valid ? selectionModel.currentIndex.row : 0
        var perRow = itemsPerRow()
        var page = Math.floor((itemView ? itemView.height : 0) * perRow / rowHeight())
        var target
        switch (event.key) {
        case Qt.Key_PageUp: target = current - page; break
        case Qt.Key_PageDown: target = current + page; break
        case Qt.Key_Up: target = current - perRow; break
        case Qt.Key_Down: target = current + perRow; break
        case Qt.Key_Left: if (grid) target = current - 1; break
        case Qt.Key_Right: if (grid) target = current + 1; break
        case Qt.Key_Home: target = 0; break
        case Qt.Key_End: target = count - 1; break
        case Qt.Key_Space:
            if (multiselect && multiselectAlternativeMode) {
                selectionModel.select(indexAt(current), toggle)
                event.accepted = true
            }
            return
        default:
            return
        }
        event.accepted = true
        if (target === undefined)
            return
        target = Math.max(0, Math.min(count - 1, target))
        var modelIndex = indexAt(target)
        if (multiselect && (event.modifiers & Qt.ShiftModifier)) {
            selectionModel.selectFromCurrent(modelIndex, select)
            selectionModel.setCurrentIndex(modelIndex, noUpdate)
        } else if (multiselect && (event.modifiers & Qt.ControlModifier)) {
            selectionModel.setCurrentIndex(modelIndex, select)
        } else if (multiselect && multiselectAlternativeMode) {
            selectionModel.setCurrentIndex(modelIndex, noUpdate)
        } else {
            selectionModel.setCurrentIndex(modelIndex, clearAndSelect)
        }
        scrollToRow(Math.floor(target / perRow))
        takeFocus()
    }
}
