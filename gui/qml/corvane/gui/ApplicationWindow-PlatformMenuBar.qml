import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform

// Mirrors the menus of a desktop-controls menu bar into a native menu bar.
Item {
    id: builder

    property var menuBar: null

    readonly property var roles: ({
        "NoRole": Platform.MenuItem.NoRole,
        "ApplicationSpecificRole": Platform.MenuItem.ApplicationSpecificRole,
        "AboutRole": Platform.MenuItem.AboutRole,
        "PreferencesRole": Platform.MenuItem.PreferencesRole,
        "QuitRole": Platform.MenuItem.QuitRole
    })

    function mirrorMenu(source, target) {
        for (var i = 0; i < source.items.length; ++i) {
            var item = source.items[i]
            if (item.items !== undefined) {
                var submenu = menuComponent.createObject(target, { source: item })
                mirrorMenu(item, submenu)
                target.addMenu(submenu)
            } else if (item.text === undefined) {
                target.addItem(separatorComponent.createObject(target))
            } else {
                target.addItem(itemComponent.createObject(target, { source: item }))
            }
        }
    }

    Platform.MenuBar { id: nativeBar }

    Component {
        id: menuComponent
        Platform.Menu {
            property var source
            title: source.title
            enabled: source.enabled
            visible: source.visible
            onAboutToShow: if (source.aboutToShow) source.aboutToShow()
            onAboutToHide: if (source.aboutToHide) source.aboutToHide()
        }
    }

    Component {
        id: itemComponent
        Platform.MenuItem {
            property var source
            text: source.text
            enabled: source.enabled
            visible: source.visible
            checkable: source.checkable
            checked: source.checked
            icon.source: source.iconSource !== undefined ? source.iconSource : ""
            shortcut: source.nativeShortcut !== undefined ? source.nativeShortcut : ""
            role: source.role !== undefined && builder.roles[source.role] !== undefined
                  ? builder.roles[source.role] : Platform.MenuItem.TextHeuristicRole
            onTriggered: source.trigger()
        }
    }

    Component {
        id: separatorComponent
        Platform.MenuSeparator {}
    }

    Component.onCompleted: {
        if (!menuBar)
            return
        for (var i = 0; i < menuBar.menus.length; ++i) {
            var menu = menuComponent.createObject(nativeBar, { source: menuBar.menus[i] })
            mirrorMenu(menuBar.menus[i], menu)
            nativeBar.addMenu(menu)
        }
    }
}
