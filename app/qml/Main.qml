import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop
import corvane.base 1.0 as Base
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import corvane.gui 1.0 as Gui
import corvane.view.ambrel 1.0 as AmbrelView
import corvane.application 1.0 as Application

// The main window: the storyboard screen at the bottom of the screens, the
// render screen pushed over it, the preferences and the menus.
AmbrelView.Main {
    id: mainView

    readonly property QtObject convert: viewModel ? viewModel.convertViewModel : null
    readonly property bool rendering: convert !== null
                                      && (convert.state === Application.ConvertViewModel.ConvertState
                                          || convert.state === Application.ConvertViewModel.PauseState)
    // The storyboard and the music stay as they are from the check before
    // a render to its end.
    readonly property bool locked: rendering
                                   || (convert !== null
                                       && convert.state === Application.ConvertViewModel.CheckState)
    // The storyboard's actions act only on its own screen with nothing over
    // it: not under a question or the preferences, nor under the render or
    // import screen.
    readonly property bool held: modalOpen || screens.currentItem !== photoGrid
    property bool quitConfirmed: false
    readonly property alias photoGrid: photoGrid
    readonly property alias addInstagramAction: addInstagramAction
    readonly property alias controlPanelAction: controlPanelAction
    readonly property alias helpAction: helpAction
    readonly property alias videoTutorialAction: videoTutorialAction

    function startRender() {
        screens.push(renderScreen)
        convert.start()
    }

    // Says that no program took a file or address, and where it is; after
    // the message box that asked has closed. `title` replaces the usual one.
    function tellNotOpened(text, address, title) {
        Qt.callLater(function() {
            AmbrelGui.MessageDialog.title = title ? title : qsTr("No application could open it")
            AmbrelGui.MessageDialog.text = text + "\n" + address
            AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.warningIcon
            AmbrelGui.MessageDialog.buttons = [{ text: qsTr("Close"), role: Gui.MessageDialog.AcceptButton }]
            AmbrelGui.MessageDialog.openDialog()
        })
    }

    // A render's result that no program took, or that is gone: told when
    // the desktop's answer comes, which may be after its screen has closed.
    Connections {
        target: mainView.convert
        function onResultNotOpened(folder, path, gone, programsEnded) {
            var slash = path.lastIndexOf("/")
            if (programsEnded)
                mainView.tellNoPrograms(folder && slash > 0 ? path.substring(0, slash) : path)
            else if (gone)
                mainView.tellNotOpened(qsTr("The slideshow can no longer be found. It was made here:"), path)
            else if (folder)
                mainView.tellNotOpened(qsTr("No application could show the folder of the slideshow. It is here:"),
                                       slash > 0 ? path.substring(0, slash) : path)
            else
                mainView.tellNotOpened(qsTr("No application could play the slideshow. It is here:"), path)
        }
    }

    // No program can be started for the rest of this run: the part of the
    // application that starts them has ended.
    function tellNoPrograms(address) {
        mainView.tellNotOpened(qsTr("The application can no longer start other programs. Restart it to open:"),
                               address,
                               qsTr("No program can be started"))
    }

    // A page of the Help menu or a link that no program took.
    Connections {
        target: mainView.viewModel
        function onLinkNotOpened(address, programsEnded) {
            if (programsEnded)
                mainView.tellNoPrograms(address)
            else
                mainView.tellNotOpened(qsTr("No application could open the page. Its address is:"),
                                       address)
        }
        // A mail to support (Report Problem, Support) that no program took.
        function onMailNotOpened(address, programsEnded) {
            if (programsEnded)
                mainView.tellNoPrograms(address)
            else
                mainView.tellNotOpened(qsTr("No mail application could open the message. Please write to:"),
                                       address)
        }
    }

    // Runs `action` on the next turn of the event loop.
    function later(action) {
        Qt.callLater(function() { action.trigger() })
    }

    extrasUrl: Base.Platform.isWindows() ? "qrc:/Qml/WinExtras.qml"
                                         : Base.Platform.isMac() ? "qrc:/Qml/MacExtras.qml" : ""
    menusList: [fileMenu, editMenu, makeMenu, toolsMenu, windowMenu, helpMenu]

    dialogCanClose: function() {
        if (!rendering || quitConfirmed)
            return true
        AmbrelGui.MessageDialog.title = qsTr("Are you sure that you want to quit?")
        AmbrelGui.MessageDialog.text = qsTr("Slideshow saving is still in progress.")
        AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.questionIcon
        // Quitting drops the render: Enter and Escape keep it going.
        AmbrelGui.MessageDialog.buttons = [
            { text: qsTr("Quit"), role: Gui.MessageDialog.CriticalButton, callback: function() {
                mainView.quitConfirmed = true
                mainView.dialog.quitApplication()
            } },
            { text: qsTr("Cancel"), role: Gui.MessageDialog.RejectButton, "default": true }
        ]
        AmbrelGui.MessageDialog.openDialog()
        return false
    }

    settingsView: Component {
        Settings {
            viewModel: mainView.viewModel.settingsViewModel
            dialog: mainView.dialog
            openedBeforeMake: photoGrid.makeRequested
            onContinueMakeRequested: mainView.startRender()
            Component.onCompleted: photoGrid.closePreview()
            Component.onDestruction: photoGrid.makeRequested = false
        }
    }

    Component.onCompleted: {
        // The preferences change the slideshow: not under a render, and
        // not over a question.
        preferencesAction.enabled = Qt.binding(function() {
            return !mainView.modalOpen && !mainView.locked
        })
        screens.push(photoGrid)
        // The notifications stand at the bottom right, clear of the tool
        // bar's buttons: above the banner where it would cover them.
        notificationList.anchors.top = undefined
        notificationList.anchors.topMargin = 0
        notificationList.anchors.bottom = Qt.binding(function() { return notificationList.parent.bottom })
        notificationList.anchors.bottomMargin = Qt.binding(function() {
            var banner = mainView.advertisement
            var room = notificationList.parent.width - (banner.x + banner.width)
            var covered = banner.visible && room < notificationList.width + 16 + notificationList.anchors.rightMargin
            return covered ? notificationList.parent.height - banner.y + 6 : 14
        })
    }

    PhotoGrid {
        id: photoGrid
        objectName: "photoGrid"
        viewModel: mainView.viewModel
        locked: mainView.locked
        held: mainView.held
        dialog: mainView.dialog
        onAddInstagramRequested: addInstagramAction.trigger()
        onPreferencesRequested: mainView.preferencesAction.trigger()
        onControlPanelRequested: controlPanelAction.trigger()
        onRenderRequested: mainView.startRender()
    }

    Component {
        id: renderScreen
        Render {
            objectName: "renderScreen"
            viewModel: mainView.convert
            onCloseRequested: mainView.screens.pop()
            onProblemReported: mainView.viewModel.reportProblem(title, description)
        }
    }

    Component {
        id: photoLibraryScreen
        Loader {
            id: libraryLoader
            objectName: "photoLibraryScreen"
            source: "qrc:/Qml/PhotoLibrary.qml"
            onLoaded: item.viewModel = mainView.viewModel.photoLibraryViewModel
            Connections {
                target: libraryLoader.item
                ignoreUnknownSignals: true
                function onCloseRequested() { mainView.screens.pop() }
            }
        }
    }

    Desktop.Action {
        id: controlPanelAction
        onTriggered: {
            var popup = mainView.controlPanelPopup
            if (popup.visible)
                popup.close()
            else if (photoGrid.userButton && photoGrid.userButton.visible)
                popup.showPopup(photoGrid.userButton, Qt.AlignBottom, 0, 4)
            else
                popup.showPopup(mainView.screens, Qt.AlignTop, 0, popup.height + 16)
        }
    }
    Desktop.Action {
        id: addInstagramAction
        enabled: !mainView.locked && !mainView.held && !!mainView.viewModel
                 && !!mainView.viewModel.photoLibraryViewModel
        onTriggered: mainView.screens.push(photoLibraryScreen)
    }
    Desktop.Action {
        id: helpAction
        onTriggered: mainView.viewModel.showHelpCenter()
    }
    Desktop.Action {
        id: videoTutorialAction
        onTriggered: mainView.viewModel.showVideoTutorial()
    }

    fileMenu: Desktop.Menu {
        title: qsTr("File")

        Desktop.MenuItem {
            text: qsTr("New Slideshow")
            shortcut: StandardKey.New
            enabled: photoGrid.newSlideshowAction.enabled
            onTriggered: mainView.later(photoGrid.newSlideshowAction)
        }
        Desktop.MenuItem {
            text: qsTr("Add Photos...")
            shortcut: StandardKey.Open
            enabled: photoGrid.addPhotosAction.enabled
            onTriggered: mainView.later(photoGrid.addPhotosAction)
        }
        Desktop.MenuItem {
            objectName: "addInstagramItem"
            text: qsTr("Add Photos from Instagram...")
            enabled: addInstagramAction.enabled
            onTriggered: mainView.later(addInstagramAction)
        }
        Desktop.MenuItem {
            text: qsTr("Change Background Music...")
            shortcut: "Ctrl+M"
            enabled: photoGrid.changeMusicAction.enabled
            onTriggered: mainView.later(photoGrid.changeMusicAction)
        }
        Desktop.MenuItem {
            text: photoGrid.removePhotosAction.text
            enabled: photoGrid.removePhotosAction.enabled
            onTriggered: photoGrid.removePhotosAction.trigger()
        }
        Desktop.MenuItem {
            text: photoGrid.removeMusicAction.text
            enabled: photoGrid.removeMusicAction.enabled
            onTriggered: photoGrid.removeMusicAction.trigger()
        }
        Desktop.MenuSeparator { visible: !Base.Platform.isMac() }
        Desktop.MenuItem {
            text: Base.Platform.isMac() ? qsTr("Quit") : qsTr("Close")
            shortcut: StandardKey.Quit
            enabled: !mainView.modalOpen
            onTriggered: Qt.callLater(function() { mainView.dialog.quitApplication() })
        }
    }

    editMenu: Desktop.Menu {
        title: qsTr("Edit")

        Desktop.MenuItem {
            text: photoGrid.rotateCwAction.text
            shortcut: "Ctrl+Shift+G"
            enabled: photoGrid.rotateCwAction.enabled
            onTriggered: photoGrid.rotateCwAction.trigger()
        }
        Desktop.MenuItem {
            text: photoGrid.rotateAcwAction.text
            shortcut: "Ctrl+G"
            enabled: photoGrid.rotateAcwAction.enabled
            onTriggered: photoGrid.rotateAcwAction.trigger()
        }
        Desktop.MenuItem {
            text: photoGrid.removePhotoAction.text
            shortcut: StandardKey.Delete
            enabled: photoGrid.removePhotoAction.enabled
            onTriggered: photoGrid.removePhotoAction.trigger()
        }
    }

    property Desktop.Menu makeMenu: Desktop.Menu {
        title: qsTr("Make")

        Desktop.MenuItem {
            text: qsTr("Show Preview...")
            shortcut: "Ctrl+Space"
            enabled: photoGrid.showPreviewAction.enabled
            onTriggered: photoGrid.showPreviewAction.trigger()
        }
        Desktop.MenuItem {
            text: qsTr("Make Slideshow...")
            shortcut: StandardKey.Save
            enabled: photoGrid.makeAction.enabled
            onTriggered: mainView.later(photoGrid.makeAction)
        }
    }

    toolsMenu: Desktop.Menu {
        title: qsTr("Tools")
        visible: !Base.Platform.isMac()

        Desktop.MenuItem {
            objectName: "checkUpdatesItem"
            text: qsTr("Check For Updates") + "..."
            enabled: mainView.softwareUpdateAction.enabled && !mainView.modalOpen
            onTriggered: mainView.later(mainView.softwareUpdateAction)
        }
        Desktop.MenuItem {
            text: qsTr("Preferences...")
            shortcut: StandardKey.Preferences
            enabled: mainView.preferencesAction.enabled
            onTriggered: mainView.later(mainView.preferencesAction)
        }
    }

    helpMenu: Desktop.Menu {
        title: qsTr("Help")

        Desktop.MenuItem {
            text: qsTr("Help Center")
            enabled: !mainView.modalOpen
            shortcut: Base.Platform.isMac() ? "" : StandardKey.HelpContents
            onTriggered: mainView.later(helpAction)
        }
        Desktop.MenuItem {
            text: qsTr("Video Tutorial")
            enabled: !mainView.modalOpen
            onTriggered: mainView.later(videoTutorialAction)
        }
        Desktop.MenuItem {
            text: qsTr("Support")
            enabled: !mainView.modalOpen
            onTriggered: Qt.callLater(function() { mainView.viewModel.showSupport() })
        }
        Desktop.MenuItem {
            text: qsTr("Facebook")
            enabled: !mainView.modalOpen
            onTriggered: Qt.callLater(function() { mainView.viewModel.showFacebook() })
        }
        Desktop.MenuItem {
            text: qsTr("Twitter")
            enabled: !mainView.modalOpen
            onTriggered: Qt.callLater(function() { mainView.viewModel.showTwitter() })
        }
        Desktop.MenuItem {
            text: qsTr("Reddit")
            enabled: !mainView.modalOpen
            onTriggered: Qt.callLater(function() { mainView.viewModel.showReddit() })
        }
        Desktop.MenuSeparator { visible: !Base.Platform.isMac() }
        Desktop.MenuItem {
            text: Base.Platform.isMac() ? qsTr("About %1").arg(Qt.application.name) : qsTr("About")
            enabled: !mainView.modalOpen
            onTriggered: mainView.later(mainView.aboutAction)
        }
    }
}
