import QtQuick 2.15

// The context menu of a text field.
Menu {
    id: menu

    property Item textField: null

    MenuItem {
        text: qsTr("Undo")
        enabled: !!menu.textField && menu.textField.canUndo
        onTriggered: menu.textField.undo()
    }
    MenuItem {
        text: qsTr("Redo")
        enabled: !!menu.textField && menu.textField.canRedo
        onTriggered: menu.textField.redo()
    }
    MenuSeparator {}
    MenuItem {
        text: qsTr("Cut")
        enabled: !!menu.textField && menu.textField.selectedText !== "" && !menu.textField.readOnly
        onTriggered: menu.textField.cut()
    }
    MenuItem {
        text: qsTr("Copy")
        enabled: !!menu.textField && menu.textField.selectedText !== ""
        onTriggered: menu.textField.copy()
    }
    MenuItem {
        text: qsTr("Paste")
        enabled: !!menu.textField && menu.textField.canPaste
        onTriggered: menu.textField.paste()
    }
    MenuSeparator {}
    MenuItem {
        text: qsTr("Select All")
        enabled: !!menu.textField && menu.textField.text !== ""
        onTriggered: menu.textField.selectAll()
    }
}
