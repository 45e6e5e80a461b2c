import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop

// A companion of the family main window placed inside it: the window's
// title follows `dialogTitle`, and the items of `menuItems` go into the
// window's help menu after its first item, in their order.
Item {
    id: root

    property string dialogTitle: Qt.application.name
    property Desktop.Menu menuItems: null
    property Item mainWindow: null

    function findMainWindow() {
        for (var item = parent; item; item = item.parent) {
            if (item.dialogTitle !== undefined && item.helpMenu !== undefined)
                return item
        }
        return null
    }

    visible: false

    Component.onCompleted: {
        if (!mainWindow)
            mainWindow = findMainWindow()
        if (!mainWindow)
            return
        mainWindow.dialogTitle = Qt.binding(function() { return root.dialogTitle })
        if (!menuItems || !mainWindow.helpMenu)
            return
        var items = []
        for (var i = 0; i < menuItems.items.length; ++i)
            items.push(menuItems.items[i])
        for (var j = 0; j < items.length; ++j)
            mainWindow.helpMenu.insertItem(j + 1, items[j])
    }
}
