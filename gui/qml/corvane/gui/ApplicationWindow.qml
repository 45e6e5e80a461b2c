import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop
import QtQuick.Controls 2.15 as Controls
import QtQuick.Window 2.15 as QuickWindow
import corvane.base 1.0 as Base

// The root of a main window: tool bar, content and status bar, the menu bar
// and the Window menu (macOS only). On macOS the menus go to the system's
// menu bar; elsewhere they are drawn in the window, above the tool bar.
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
    // Makes the bar drawn in the window: a menu bar of the templates with
    // the components `menuComponent`, `itemComponent` and
    // `separatorComponent` for its menus, their items and separators.
    property Component windowMenuBarComponent: Component {
        Controls.MenuBar {
            property Component menuComponent: Component { Controls.Menu {} }
            property Component itemComponent: Component { Controls.MenuItem {} }
            property Component separatorComponent: Component { Controls.MenuSeparator {} }
        }
    }
    readonly property Item windowMenuBar: menuBarArea.bar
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

    // `title` with a mnemonic: the first letter that starts a word, else
    // any letter, that none of `earlier` titles took.
    function mnemonicTitle(title, earlier) {
        if (title.indexOf("&") >= 0)
            return title
        var taken = {}
        for (var i = 0; i < earlier.length; ++i) {
            var at = earlier[i].indexOf("&")
            if (at >= 0 && at + 1 < earlier[i].length)
                taken[earlier[i][at + 1].toUpperCase()] = true
        }
        var isFree = function(index) {
            var letter = title[index].toUpperCase()
            return letter !== title[index].toLowerCase() && !taken[letter]
        }
        var pick = -1
        for (var j = 0; j < title.length && pick < 0; ++j)
            if ((j === 0 || title[j - 1] === " ") && isFree(j))
                pick = j
        for (var k = 0; k < title.length && pick < 0; ++k)
            if (isFree(k))
                pick = k
        return pick < 0 ? title : title.slice(0, pick) + "&" + title.slice(pick)
    }

    // The titles of the drawn bar: `menus`' titles, each with its mnemonic.
    function mnemonicTitles(sources) {
        var titles = []
        for (var i = 0; i < sources.length; ++i)
            titles.push(mnemonicTitle(sources[i].title, titles))
        return titles
    }

    function mirrorItem(bar, source, target) {
        var mirror = null
        if (source.items !== undefined) {
            mirror = bar.menuComponent.createObject(target)
            mirror.title = Qt.binding(function() { return source.title })
            mirrorItems(bar, source, mirror)
            target.addMenu(mirror)
            return
        }
        // Owned by the menu's list, which shows them.
        var owner = target.contentItem
        if (source.text === undefined) {
            mirror = bar.separatorComponent.createObject(owner)
        } else {
            mirror = bar.itemComponent.createObject(owner)
            mirror.text = Qt.binding(function() { return source.text })
            mirror.enabled = Qt.binding(function() { return source.enabled })
            mirror.checkable = Qt.binding(function() { return source.checkable })
            mirror.checked = Qt.binding(function() { return source.checked })
            // The shortcut stays the source's own; the mirror only shows it.
            if (mirror.shortcutText !== undefined)
                mirror.shortcutText = Qt.binding(function() { return source.shortcut || "" })
            mirror.triggered.connect(function() { source.trigger() })
        }
        if (mirror.hidden !== undefined)
            mirror.hidden = Qt.binding(function() { return !source.visible })
        else
            mirror.visible = Qt.binding(function() { return source.visible })
        target.addItem(mirror)
    }

    function mirrorItems(bar, source, target) {
        for (var i = 0; i < source.items.length; ++i)
            mirrorItem(bar, source.items[i], target)
    }

    // Fills the drawn bar with mirrors of the shown menus of `menus`; again
    // whenever a menu's items or visibility change. A hidden menu has no
    // title in the bar, so that no key (the arrows included) opens it.
    function buildWindowMenuBar() {
        var bar = menuBarArea.bar
        if (!bar)
            return
        var given = menus.filter(function(menu) { return !!menu })
        for (var m = 0; m < given.length; ++m) {
            var watched = given[m]
            if (menuBarArea.watched.indexOf(watched) >= 0)
                continue
            menuBarArea.watched.push(watched)
            if (watched.itemsChanged)
                watched.itemsChanged.connect(function() { Qt.callLater(root.buildWindowMenuBar) })
            if (watched.visibleChanged)
                watched.visibleChanged.connect(function() { Qt.callLater(root.buildWindowMenuBar) })
        }
        var sources = given.filter(function(menu) { return menu.visible !== false })
        while (bar.count > 0) {
            var old = bar.takeMenu(0)
            if (old)
                old.destroy()
        }
        for (var i = 0; i < sources.length; ++i) {
            var menu = bar.menuComponent.createObject(bar)
            menu.title = Qt.binding(function(index) {
                return function() { return root.mnemonicTitles(sources)[index] }
            }(i))
            mirrorItems(bar, sources[i], menu)
            bar.addMenu(menu)
        }
    }

    onMenusChanged: if (menuBarArea.bar) buildWindowMenuBar()
    onToolBarChanged: if (toolBar) toolBar.parent = toolBarArea
    onStatusBarChanged: if (statusBar) statusBar.parent = statusBarArea

    Component.onCompleted: {
        if (enablePlatformMenuBar && Base.Platform.isMac()) {
            var builder = Qt.createComponent("qrc:/gui/qml/corvane/gui/ApplicationWindow-PlatformMenuBar.qml")
            if (builder.status === Component.Ready)
                builder.createObject(root, { menuBar: { menus: root.menus } })
        } else {
            if (enablePlatformMenuBar && windowMenuBarComponent) {
                menuBarArea.bar = windowMenuBarComponent.createObject(menuBarArea, { objectName: "windowMenuBar" })
                if (menuBarArea.bar) {
                    menuBarArea.bar.width = Qt.binding(function() { return menuBarArea.width })
                    buildWindowMenuBar()
                }
            }
            for (var i = 0; i < menus.length; ++i)
                applyNativeShortcuts(menus[i])
        }
    }

    Item {
        id: menuBarArea
        property Item bar: null
        property var watched: []
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: bar && bar.visible ? bar.height : 0
        z: 1
    }

    Item {
        id: toolBarArea
        anchors.top: menuBarArea.bottom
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
