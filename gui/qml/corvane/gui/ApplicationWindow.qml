import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop
import QtQuick.Window 2.15 as QuickWindow
import corvane.base 1.0 as Base

// The root of a main window: tool bar, content and status bar, the menu bar
// and the Window menu (macOS only).
Window {
    id: root

    default property alias content: contentArea.data
    property Item toolBar: null
    property Item statusBar: null
    property Desktop.MenuBar menuBar: null
    // The menu bar's menus; a window whose menus are declared elsewhere
    // gives them here as a list instead of a menu bar.
    property var menus: menuBar ? menuBar.menus : []
    property bool enablePlatformMenuBar: false
    readonly property bool windowHidden: typeof windowContext === "undefined" || !windowContext
                                         || !windowContext.visible
                                         || windowContext.visibility === QuickWindow.Window.Minimized

    readonly property Desktop.Menu windowMenu: Desktop.Menu {
        title: qsTr("Window")
        visible: Base.Platform.isMac()

        Desktop.MenuItem {
            text: qsTr("Minimise")
            // The menu shows only on macOS; elsewhere its shortcut would
            // take Ctrl+M from the application's own actions.
            shortcut: Base.Platform.isMac() ? "Ctrl+M" : ""
            enabled: !root.windowHidden
            onTriggered: Qt.callLater(function() {
                root.toggleVisibility(QuickWindow.Window.Minimized)
            })
        }
        Desktop.MenuItem {
            text: qsTr("Zoom")
            enabled: !root.windowHidden
            onTriggered: Qt.callLater(function() {
                root.toggleVisibility(QuickWindow.Window.Maximized)
            })
        }
        Desktop.MenuItem {
            text: root.isFullScreen() ? qsTr("Exit Full Screen") : qsTr("Enter Full Screen")
            onTriggered: Qt.callLater(function() {
                root.toggleVisibility(QuickWindow.Window.FullScreen)
            })
        }
        Desktop.MenuItem {
            text: qsTr("Close")
            onTriggered: Qt.callLater(function() { root.dialogCloseRequested() })
        }
    }

    signal dialogCloseRequested()

    function isFullScreen() {
        return typeof windowContext !== "undefined" && !!windowContext
                && windowContext.visibility === QuickWindow.Window.FullScreen
    }

    function toggleVisibility(visibility) {
        if (typeof windowContext === "undefined" || !windowContext)
            return
        if (visibility === QuickWindow.Window.FullScreen)
            windowContext.visibility = isFullScreen() ? QuickWindow.Window.Windowed
                                                      : QuickWindow.Window.FullScreen
        else
            windowContext.visibility = windowContext.visibility === visibility
                    ? QuickWindow.Window.AutomaticVisibility : visibility
    }

    function applyNativeShortcuts(menu) {
        if (!menu || !menu.items)
            return
        for (var i = 0; i < menu.items.length; ++i) {
            var item = menu.items[i]
            if (item.items)
                applyNativeShortcuts(item)
            else if (item.nativeShortcut !== undefined && item.nativeShortcut)
                item.shortcut = item.nativeShortcut
        }
    }

    onToolBarChanged: if (toolBar) toolBar.parent = toolBarArea
    onStatusBarChanged: if (statusBar) statusBar.parent = statusBarArea

    Component.onCompleted: {
        if (enablePlatformMenuBar && Base.Platform.isMac()) {
            var builder = Qt.createComponent("qrc:/gui/qml/corvane/gui/ApplicationWindow-PlatformMenuBar.qml")
            if (builder.status === Component.Ready)
                builder.createObject(root, { menuBar: { menus: root.menus } })
        } else {
            for (var i = 0; i < menus.length; ++i)
                applyNativeShortcuts(menus[i])
        }
    }

    Item {
        id: toolBarArea
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: childrenRect.height
    }

    Item {
        id: contentArea
        anchors.top: toolBarArea.bottom
        anchors.bottom: statusBarArea.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    Item {
        id: statusBarArea
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: childrenRect.height
    }
}
