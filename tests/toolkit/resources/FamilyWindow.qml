import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import corvane.view.ambrel 1.0 as AmbrelView

// A main window of the in-house look as an application makes one: menus,
// a preferences page and one screen.
AmbrelView.Main {
    id: main

    readonly property var messageDialogParent: AmbrelGui.MessageDialog.parent
    readonly property var menuTitles: shownMenus.map(function(menu) { return menu.title })

    fileMenu: Desktop.Menu {
        title: "File"
        Desktop.MenuItem { text: "Close" }
    }
    editMenu: Desktop.Menu { title: "Edit" }
    toolsMenu: Desktop.Menu {
        title: "Tools"
        Desktop.MenuItem {
            objectName: "checkUpdatesItem"
            text: "Check For Updates..."
            action: main.softwareUpdateAction
        }
    }
    helpMenu: Desktop.Menu {
        title: "Help"
        Desktop.MenuItem { text: "About"; action: main.aboutAction }
    }
    settingsView: Component {
        Rectangle {
            objectName: "settingsPage"
            signal closeRequested()
            width: 500
            height: 320
            color: "#FFFFFF"
            AmbrelGui.Label { objectName: "preferencesLabel"; anchors.centerIn: parent; text: "Preferences" }
        }
    }

    Component.onCompleted: screens.push(firstScreen)

    Component {
        id: firstScreen
        Rectangle {
            objectName: "firstScreen"
            color: "#E8EEF4"
            AmbrelGui.Label { x: 24; y: 24; text: "The first screen" }
            AmbrelGui.UserButton {
                objectName: "userButton"
                x: 400
                y: 12
                controlPanelPopup: main.controlPanelPopup
            }
        }
    }
}
