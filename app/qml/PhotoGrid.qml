import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import corvane.application 1.0 as Application
import "FileList.js" as FileList

// The storyboard screen: tool bar, the grid of slides, the empty-state
// placeholder, the preview player and the drop area for files.
FocusScope {
    id: root

    property QtObject viewModel: null
    property bool locked: false
    // Something is up over the screen (a question, a dialog, another
    // screen): its actions, shortcuts and drops do nothing until it goes.
    property bool held: false
    // The window service whose file dialogs the actions open.
    property QtObject dialog: null
    // Set by the make action, cleared when the preferences close.
    property bool makeRequested: false

    readonly property QtObject storyboard: viewModel ? viewModel.storyboardViewModel : null
    readonly property QtObject music: viewModel ? viewModel.musicViewModel : null
    readonly property QtObject convert: viewModel ? viewModel.convertViewModel : null
    readonly property QtObject settings: viewModel ? viewModel.settingsViewModel : null
    readonly property QtObject player: viewModel ? viewModel.playerViewModel : null

    readonly property bool loading: (storyboard !== null && storyboard.loading)
                                    || (music !== null && music.loading)
    // Photos or music still opening. Music being let go of is not: the
    // engine may hold it long while its drive or share does not answer, and
    // the render waits for it and says so.
    readonly property bool opening: (storyboard !== null && storyboard.loading)
                                    || (music !== null && music.opening)
    readonly property bool hasSlides: storyboard !== null && storyboard.clearEnabled
    readonly property bool previewShown: previewLoader.active
    // A render could start now, were nothing held.
    readonly property bool makeReady: !locked && !opening && hasSlides && convert !== null
                                      && convert.state === Application.ConvertViewModel.StopState
    readonly property alias grid: grid
    readonly property alias slideMenu: slideMenu

    readonly property alias addPhotosAction: addPhotosAction
    readonly property alias insertPhotosAction: insertPhotosAction
    readonly property alias rotateCwAction: rotateCwAction
    readonly property alias rotateAcwAction: rotateAcwAction
    readonly property alias removePhotoAction: removePhotoAction
    readonly property alias removePhotosAction: removePhotosAction
    readonly property alias makeAction: makeAction
    readonly property alias closePreviewAction: closePreviewAction
    readonly property alias showPreviewAction: showPreviewAction
    readonly property alias newSlideshowAction: newSlideshowAction
    readonly property alias changeMusicAction: changeMusicAction
    readonly property alias removeMusicAction: removeMusicAction

    signal addInstagramRequested()
    signal preferencesRequested()
    signal controlPanelRequested()
    readonly property Item userButton: toolBar.userButton
    signal renderRequested()

    readonly property string musicFilter: qsTr("Music Files (*.mp3 *.m4a *.wma *.ogg *.wav *.flac *.ape *.aac *.ac3)\nAll Files (*.*)")

    function closePreview() {
        previewLoader.active = false
    }

    function chooseMusic() {
        closePreview()
        if (!dialog)
            return
        var paths = dialog.showOpenDialog(true, musicFilter)
        if (paths.length > 0)
            music.filePath = paths[0]
    }

    function choosePhotos(insert) {
        closePreview()
        if (!dialog)
            return
        var paths = dialog.showOpenDialog(false, qsTr("Image Files (*.jpg *.jpeg)\nAll Files (*.*)"))
        for (var i = 0; i < paths.length; ++i) {
            if (insert)
                storyboard.insertSlide(paths[i])
            else
                storyboard.addSlide(paths[i])
        }
    }

    // The local path of a dropped file URL.
    function localPath(url) {
        var text = url.toString()
        var match = /^file:\/\/[^\/]*(\/.*)$/.exec(text)
        return decodeURIComponent(match ? match[1] : text)
    }

    function dropFiles(urls) {
        for (var i = 0; i < urls.length; ++i) {
            var path = localPath(urls[i])
            if (/(mp3|wma|ogg|wav|m4a|flac|ape)$/.test(path))
                music.filePath = path
            else
                storyboard.addSlide(path)
        }
    }

    // Files that were not added since the last message, one text each;
    // told in one message once nothing is opening any more.
    property var refusedFiles: []

    function refusalText(reason) {
        switch (reason) {
        case Application.SlideViewModel.CannotOpen: return qsTr("cannot be opened")
        case Application.SlideViewModel.NotJpeg: return qsTr("not a JPEG photo")
        case Application.SlideViewModel.UnsupportedColourSpace: return qsTr("unsupported colour space")
        case Application.SlideViewModel.UnsupportedFormat: return qsTr("unsupported JPEG format")
        case Application.SlideViewModel.Damaged: return qsTr("damaged")
        case Application.SlideViewModel.NotFound: return qsTr("not found")
        case Application.SlideViewModel.NotAnswering: return qsTr("its drive or share does not answer")
        default: return qsTr("cannot be read")
        }
    }

    function noteRefused(path, why) {
        refusedFiles = refusedFiles.concat([FileList.fileName(path) + " \u2014 " + why])
        Qt.callLater(tellRefused)
    }

    function tellRefused() {
        if (refusedFiles.length === 0 || loading)
            return
        tell(qsTr("Some files were not added"), FileList.lines(refusedFiles, 10))
        refusedFiles = []
    }

    // Warnings waiting for the message box, each { title, text }: one shows
    // at a time, the next once it closes.
    property var pendingMessages: []

    function tell(title, text) {
        pendingMessages = pendingMessages.concat([{ title: title, text: text }])
        Qt.callLater(showNextMessage)
    }

    function showNextMessage() {
        if (pendingMessages.length === 0 || AmbrelGui.MessageDialog.opened)
            return
        var next = pendingMessages[0]
        pendingMessages = pendingMessages.slice(1)
        AmbrelGui.MessageDialog.title = next.title
        AmbrelGui.MessageDialog.text = next.text
        AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.warningIcon
        AmbrelGui.MessageDialog.buttons = [{ text: qsTr("Close"), role: Gui.MessageDialog.AcceptButton }]
        AmbrelGui.MessageDialog.openDialog()
    }

    Connections {
        target: AmbrelGui.MessageDialog
        function onOpenedChanged() {
            if (!AmbrelGui.MessageDialog.opened)
                Qt.callLater(root.showNextMessage)
        }
    }

    // A settings file set aside at this start is told once: what was kept
    // of it, and where it is.
    property bool settingsResetTold: false

    function tellSettingsReset() {
        if (settingsResetTold || !viewModel)
            return
        settingsResetTold = true
        // Hosts other than the main view model have no such properties.
        var preferences = viewModel.settingsViewModel
        if (preferences && preferences.unreadFile) {
            tell(qsTr("The preferences could not be read"),
                 qsTr("The preferences file could not be read (%1), so this session uses the default preferences. Changes made to them now last only until the application quits.").arg(preferences.unreadReason)
                 + " " + qsTr("The file was left as it is and will be read again at the next start:") + "\n" + preferences.unreadFile)
            return
        }
        var setAside = viewModel.damagedSettingsFile
        if (!setAside)
            return
        var kept = viewModel.keptSettingsCount
        var cut = !!preferences && preferences.fileWasCut
        if (cut && kept > 0)
            tell(qsTr("Some preferences were reset"),
                 (kept === 1 ? qsTr("The preferences file was cut short. The one setting that could be read was kept; the rest are back to their defaults.")
                             : qsTr("The preferences file was cut short. The %1 settings that could be read were kept; the rest are back to their defaults.").arg(kept))
                 + " " + qsTr("The damaged file was set aside at:") + "\n" + setAside)
        else if (cut)
            tell(qsTr("Preferences were reset"),
                 qsTr("The preferences file was cut short and nothing in it could be read, so every preference is back to its default.")
                 + " " + qsTr("The damaged file was set aside at:") + "\n" + setAside)
        else if (kept > 0 && viewModel.onlyUnusedSettingsDropped)
            tell(qsTr("Unused entries were removed from the preferences"),
                 qsTr("The preferences file held entries that this application does not use, and they were removed. Every setting in it was kept.")
                 + " " + qsTr("The original file was set aside at:") + "\n" + setAside)
        else if (kept > 0)
            tell(qsTr("Some preferences were reset"),
                 (kept === 1 ? qsTr("The preferences file was damaged. The one setting that could be read was kept; the rest are back to their defaults.")
                             : qsTr("The preferences file was damaged. The %1 settings that could be read were kept; the rest are back to their defaults.").arg(kept))
                 + " " + qsTr("The damaged file was set aside at:") + "\n" + setAside)
        else
            tell(qsTr("Preferences were reset"),
                 qsTr("The preferences file was damaged and nothing in it could be read, so every preference is back to its default.")
                 + " " + qsTr("The damaged file was set aside at:") + "\n" + setAside)
    }

    onViewModelChanged: tellSettingsReset()

    onLoadingChanged: if (!loading) Qt.callLater(tellRefused)

    Connections {
        target: root.storyboard
        function onFilesRefused(files) {
            for (var i = 0; i < files.length; ++i)
                root.noteRefused(files[i].filePath, root.refusalText(files[i].reason))
        }
        function onStoryboardRecovered(restored, keptAt) {
            root.tell(qsTr("The saved slideshow was damaged"),
                      qsTr("%n photo(s) could be restored from it. The damaged file is kept at:", "", restored)
                      + "\n" + keptAt)
        }
        function onStoredStoryboardUnread(path, reason, restoredFrom, restored) {
            root.tell(qsTr("The saved slideshow could not be opened"),
                      qsTr("The preferences name a saved slideshow that could not be read (%1):").arg(reason)
                      + "\n" + path + "\n\n"
                      + (restoredFrom
                         ? qsTr("The most recently saved slideshow was opened instead, with %n photo(s):", "", restored)
                           + "\n" + restoredFrom
                         : qsTr("No other saved slideshow was found, so the storyboard starts empty.")))
        }
    }
    Connections {
        target: root.music
        function onFileRefused(filePath, found) {
            root.noteRefused(filePath, found ? qsTr("not an audio file") : qsTr("not found"))
        }
    }

    // Opens the slide menu at `x`, `y` of `item`.
    function openSlideMenu(onSlide, item, x, y) {
        slideMenu.openedOnSlide = onSlide
        slideMenu.popup(item, x, y)
    }

    Controls.Action {
        id: addPhotosAction
        text: qsTr("Add Photos")
        enabled: !root.locked && !root.held
        onTriggered: root.choosePhotos(false)
    }
    Controls.Action {
        id: insertPhotosAction
        enabled: !root.locked && !root.held && root.storyboard !== null && root.storyboard.index >= 0
        onTriggered: root.choosePhotos(true)
    }
    Controls.Action {
        id: rotateCwAction
        text: qsTr("Rotate Clockwise")
        enabled: !root.locked && !root.held && root.storyboard !== null
                 && root.storyboard.rotateSlideCwEnabled
        onTriggered: {
            root.closePreview()
            root.storyboard.rotateSlideCw()
        }
    }
    Controls.Action {
        id: rotateAcwAction
        text: qsTr("Rotate Counterclockwise")
        enabled: !root.locked && !root.held && root.storyboard !== null
                 && root.storyboard.rotateSlideAcwEnabled
        onTriggered: {
            root.closePreview()
            root.storyboard.rotateSlideAcw()
        }
    }
    Controls.Action {
        id: removePhotoAction
        text: qsTr("Remove Photo")
        enabled: !root.locked && !root.held && root.storyboard !== null
                 && root.storyboard.removeSlideEnabled
        onTriggered: {
            root.closePreview()
            root.storyboard.removeSlide()
        }
    }
    Controls.Action {
        id: removePhotosAction
        text: qsTr("Remove Photos")
        enabled: !root.locked && !root.held && root.hasSlides
        // Asks first: the order, rotations and motions of every slide go.
        onTriggered: {
            root.closePreview()
            AmbrelGui.MessageDialog.title = qsTr("Are you sure you want to remove all photos?")
            AmbrelGui.MessageDialog.text = qsTr("%n photo(s) will be removed from the storyboard with their order, rotations and motions.",
                                                "", grid.count)
            AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.questionIcon
            // Enter and Escape keep the slides: only a click or Tab to
            // "Remove All" removes them.
            AmbrelGui.MessageDialog.buttons = [
                { text: qsTr("Remove All"), role: Gui.MessageDialog.CriticalButton,
                  callback: function() { if (!root.locked) root.storyboard.clear() } },
                { text: qsTr("Cancel"), role: Gui.MessageDialog.RejectButton, "default": true }
            ]
            AmbrelGui.MessageDialog.openDialog()
        }
    }
    Controls.Action {
        id: makeAction
        text: qsTr("Make Slideshow")
        enabled: root.makeReady && !root.held
        onTriggered: {
            if (root.opening)
                return
            root.closePreview()
            root.makeRequested = true
            if (root.settings.needClarify)
                root.preferencesRequested()
            else
                root.renderRequested()
        }
    }
    Controls.Action {
        id: closePreviewAction
        enabled: root.previewShown
        onTriggered: root.closePreview()
    }
    Controls.Action {
        id: showPreviewAction
        enabled: !root.locked && !root.held && !root.loading && root.hasSlides
        onTriggered: previewLoader.active = true
    }
    Controls.Action {
        id: newSlideshowAction
        enabled: !root.locked && !root.held
                 && ((root.storyboard !== null && root.storyboard.clearEnabled)
                     || (root.music !== null && root.music.clearEnabled))
        onTriggered: {
            root.closePreview()
            AmbrelGui.MessageDialog.title = qsTr("Are you sure you want to create a new slideshow? All current progress will be lost.")
            AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.questionIcon
            // As for "Remove All": Enter and Escape keep the work.
            AmbrelGui.MessageDialog.buttons = [
                { text: qsTr("Create"), role: Gui.MessageDialog.CriticalButton, callback: function() {
                    // A render started since the question keeps its slides
                    // and music.
                    if (root.locked)
                        return
                    root.storyboard.clear()
                    root.music.clear()
                } },
                { text: qsTr("Cancel"), role: Gui.MessageDialog.RejectButton, "default": true }
            ]
            AmbrelGui.MessageDialog.openDialog()
        }
    }
    Controls.Action {
        id: changeMusicAction
        text: qsTr("Change Music")
        enabled: !root.locked && !root.held && !root.previewShown
        onTriggered: root.chooseMusic()
    }
    Controls.Action {
        id: removeMusicAction
        text: qsTr("Remove Music")
        enabled: !root.locked && !root.held && root.music !== null && root.music.clearEnabled
                 && !root.previewShown
        onTriggered: {
            root.closePreview()
            root.music.clear()
        }
    }

    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        enabled: !root.locked && !root.held
        keys: ["text/uri-list"]
        onEntered: {
            if (drag.hasUrls)
                drag.accept(Qt.CopyAction)
            else
                drag.accepted = false
        }
        onDropped: {
            if (!drop.hasUrls)
                return
            drop.accept(Qt.CopyAction)
            root.dropFiles(drop.urls)
        }
    }

    ToolBar {
        id: toolBar
        objectName: "toolBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        z: 2
        viewModel: root.viewModel
        itemCount: grid.count
        previewVisible: root.previewShown
        locked: root.locked
        onAddPhotoBrowseRequested: addPhotosAction.trigger()
        onAddPhotoInstagramRequested: {
            root.closePreview()
            root.addInstagramRequested()
        }
        onMusicBrowseRequested: changeMusicAction.trigger()
        onClearMusicRequested: removeMusicAction.trigger()
        onShowSettingsRequested: root.preferencesRequested()
        onPreviewRequested: {
            if (show)
                showPreviewAction.trigger()
            else
                closePreviewAction.trigger()
        }
        onControlPanelRequested: root.controlPanelRequested()
    }

    GridView {
        id: grid
        objectName: "slideGrid"
        anchors.top: toolBar.bottom
        anchors.bottom: parent.bottom
        // The cells end above the floating "Make Slideshow" button.
        anchors.bottomMargin: makeButton.visible ? makeButton.height + makeButton.anchors.bottomMargin + 8 : 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(cellWidth, Math.floor((parent.width - 32) / cellWidth) * cellWidth)
        cellWidth: 168 + 16
        cellHeight: 168 + 16
        clip: true
        focus: true
        interactive: !slideMenu.opened
        boundsBehavior: Flickable.StopAtBounds
        model: root.storyboard ? root.storyboard.slides : null
        currentIndex: -1
        highlightFollowsCurrentItem: false
        bottomMargin: 16
        header: Item { width: grid.width; height: 17 }
        Controls.ScrollBar.vertical: AmbrelGui.ScrollBar {}

        onCurrentIndexChanged: {
            if (root.storyboard && root.storyboard.index !== currentIndex)
                root.storyboard.index = currentIndex
        }

        Keys.onUpPressed: scrollBy(-cellHeight)
        Keys.onDownPressed: scrollBy(cellHeight)

        function scrollBy(delta) {
            var top = originY
            var bottom = Math.max(originY, originY + contentHeight - height)
            contentY = Math.max(top, Math.min(bottom, contentY + delta))
        }

        // Clicks beside the cells clear the selection; a right click there
        // also opens the menu.
        MouseArea {
            anchors.fill: parent
            z: -1
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: {
                grid.forceActiveFocus()
                if (grid.count === 0)
                    return
                grid.currentIndex = -1
                if (mouse.button === Qt.RightButton)
                    root.openSlideMenu(false, grid, mouse.x, mouse.y)
            }
        }

        delegate: Item {
            id: cell
            width: grid.cellWidth
            height: grid.cellHeight

            DropArea {
                anchors.fill: parent
                keys: ["move-photo"]
                onEntered: {
                    var from = drag.source.photoIndex
                    if (from !== undefined && from !== index)
                        root.storyboard.moveSlide(from, index)
                }
            }

            Photo {
                id: photo
                objectName: "photo" + index
                x: 8
                y: 8
                width: 168
                height: 168
                viewModel: model.object
                index: model.index
                currentIndex: grid.currentIndex
                dragParent: root
                dragEnabled: !root.locked
                onPhotoClicked: {
                    grid.forceActiveFocus()
                    grid.currentIndex = index
                }
                onMenuRequested: root.openSlideMenu(true, photo, photo.width / 2, photo.height / 2)
                onRemovePhotoRequested: removePhotoAction.trigger()
            }
        }
    }

    Connections {
        target: root.storyboard
        function onIndexChanged() {
            if (grid.currentIndex !== root.storyboard.index)
                grid.currentIndex = root.storyboard.index
        }
    }

    // The storyboard of the last run opens at its first row, header and
    // all, once its slides are in; selecting the restored slide must not
    // scroll it away.
    property bool restoring: true
    function finishRestore() {
        if (!restoring || (storyboard && storyboard.loading))
            return
        restoring = false
        Qt.callLater(grid.positionViewAtBeginning)
    }
    Connections {
        target: root.storyboard
        function onLoadingChanged() { root.finishRestore() }
    }

    Component.onCompleted: {
        if (storyboard)
            grid.currentIndex = storyboard.index
        tellSettingsReset()
        finishRestore()
    }

    AmbrelGui.Menu {
        id: slideMenu
        objectName: "slideMenu"

        property bool openedOnSlide: false

        // For the actions that open a file dialog, which runs its own event
        // loop: the menu closes before it.
        function closeAndTrigger(action) {
            close()
            Qt.callLater(function() { action.trigger() })
        }

        width: 280

        AmbrelGui.MenuItem {
            objectName: "rotateCwItem"
            action: rotateCwAction
            hidden: !rotateCwAction.enabled
        }
        AmbrelGui.MenuItem {
            objectName: "rotateAcwItem"
            action: rotateAcwAction
            hidden: !rotateAcwAction.enabled
        }
        AmbrelGui.MenuSeparator {}
        AmbrelGui.MenuItem {
            objectName: "addPhotosItem"
            text: qsTr("Add Photos to the End") + "..."
            hidden: !addPhotosAction.enabled
            onTriggered: slideMenu.closeAndTrigger(addPhotosAction)
        }
        AmbrelGui.MenuItem {
            objectName: "insertPhotosItem"
            text: qsTr("Insert Photos Here") + "..."
            hidden: !insertPhotosAction.enabled
            onTriggered: slideMenu.closeAndTrigger(insertPhotosAction)
        }
        AmbrelGui.MenuSeparator {}
        AmbrelGui.MenuItem {
            objectName: "removePhotoItem"
            action: removePhotoAction
            hidden: !removePhotoAction.enabled || !slideMenu.openedOnSlide
        }
        AmbrelGui.MenuItem {
            objectName: "removeAllItem"
            text: qsTr("Remove All")
            hidden: !removePhotosAction.enabled
            onTriggered: removePhotosAction.trigger()
        }
    }

    Placeholder {
        id: placeholder
        objectName: "placeholder"
        anchors.top: toolBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: grid.count === 0
        enabled: !root.locked
        onAddSlideRequested: addPhotosAction.trigger()
    }

    AmbrelGui.PrimaryButton {
        id: makeButton
        objectName: "makeButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        height: 56
        leftPadding: 32
        rightPadding: 32
        radius: 28
        visible: grid.count > 0 && makeAction.enabled
        text: makeAction.text
        iconSource: "qrc:/image/export.png"
        iconAlignment: Qt.AlignRight
        onClicked: makeAction.trigger()
    }

    Loader {
        id: previewLoader
        objectName: "previewLoader"
        anchors.top: toolBar.bottom
        anchors.topMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 32
        z: 3
        active: false
        sourceComponent: Player {
            viewModel: root.player
            held: root.held
            onCloseRequested: root.closePreview()
        }
    }
}
