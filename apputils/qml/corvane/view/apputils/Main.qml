import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop
import corvane.gui 1.1 as Gui
import corvane.mvvm 1.0 as Mvvm

// The family's main window: the root view model as `viewModel`, the window
// settings the window service reads, the update, preferences and about
// actions, the menu bar and an optional extra item. An application's main
// window derives from it and supplies the menus, the preferences page and
// the window's tooltip.
Gui.ApplicationWindow {
    id: root

    property alias mainView: root
    readonly property var viewModel: typeof dataContext !== "undefined" ? dataContext : null
    readonly property var window: typeof windowContext !== "undefined" ? windowContext : null
    required property Item windowTooltip
    property Component settingsView: null

    property string dialogTitle: Qt.application.name
    property bool dialogMinimizeButton: false
    property bool dialogMaximizeButton: false
    property int dialogMinWidth: 640
    property int dialogMinHeight: 480
    property var dialogCanClose: function() { return true }

    property Mvvm.Dialog dialog: Mvvm.Dialog {}
    readonly property alias dialogLoader: dialogLoader

    property Desktop.Menu fileMenu: null
    property Desktop.Menu editMenu: null
    property Desktop.Menu toolsMenu: null
    property Desktop.Menu helpMenu: null
    // The menu bar's menus in order; menus not given or without items are
    // left out.
    property var menusList: [fileMenu, editMenu, toolsMenu, windowMenu, helpMenu]
    readonly property var shownMenus: menusList.filter(function(menu) {
        return !!menu && menu.items.length > 0
    })

    property string extrasUrl: ""
    readonly property alias extras: extrasLoader.item

    readonly property Desktop.Action softwareUpdateAction: Desktop.Action {
        enabled: !!root.viewModel && !!root.viewModel.checkUpdatesAvailable
        onTriggered: root.viewModel.checkUpdates()
    }
    readonly property Desktop.Action preferencesAction: Desktop.Action {
        onTriggered: {
            if (root.settingsView)
                dialogLoader.showDialog(root.settingsView)
        }
    }
    readonly property Desktop.Action aboutAction: Desktop.Action {
        onTriggered: root.dialog.showDialog("qrc:/gui/qml/corvane/gui/About.qml", root.viewModel.about,
                                            Mvvm.Dialog.ApplicationModalDialog, root.window)
    }

    function showAlert() {
        if (window)
            window.alert(5000)
    }

    width: dialogMinWidth
    height: dialogMinHeight
    enablePlatformMenuBar: true
    menus: shownMenus

    Connections {
        target: root.viewModel
        ignoreUnknownSignals: true
        function onAlertTriggered() { root.showAlert() }
    }

    // A click on the background takes the focus from any text field.
    MouseArea {
        anchors.fill: parent
        z: -1
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: root.forceActiveFocus()
    }

    Loader {
        id: extrasLoader
        active: root.extrasUrl !== ""
        source: root.extrasUrl
        onLoaded: item.viewModel = Qt.binding(function() { return root.viewModel })
    }

    Gui.ModalDialog {
        id: dialogLoader
    }
}
