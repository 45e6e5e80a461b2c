import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui

// The storyboard screen's tool bar: adding photos, the slide count, the
// music, the preview switch, the preferences and the control panel.
Item {
    id: root

    property QtObject viewModel: null
    property int itemCount: 0
    property bool previewVisible: false
    property bool locked: false

    readonly property QtObject storyboard: viewModel ? viewModel.storyboardViewModel : null
    readonly property QtObject music: viewModel ? viewModel.musicViewModel : null
    readonly property bool minimised: itemCount === 0
    readonly property alias addMenu: addMenu
    readonly property alias previewSwitch: previewSwitch
    readonly property alias userButton: userButton

    signal addPhotoBrowseRequested()
    signal addPhotoInstagramRequested()
    signal musicBrowseRequested()
    signal clearMusicRequested()
    signal showSettingsRequested()
    signal previewRequested(bool show)
    signal controlPanelRequested()

    // Opens the add menu below `button`, or closes it; a click that follows
    // a close under the pointer only finishes that close.
    function toggleAddMenu(button) {
        if (addMenu.closedUnder === button) {
            addMenu.closedUnder = null
            return
        }
        if (addMenu.visible) {
            addMenu.close()
            return
        }
        addMenu.anchorButton = button
        var at = button.mapToItem(root, 0, button.height + 8)
        addMenu.x = at.x
        addMenu.y = at.y
        addMenu.open()
    }

    height: 64

    Rectangle {
        anchors.fill: parent
        visible: !root.minimised
        color: Gui.Theme.palette.baseColor

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Gui.Theme.palette.delimiterColor
        }
    }

    Row {
        id: leftRow
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        AmbrelGui.PrimaryButton {
            id: smallAddButton
            objectName: "smallAddButton"
            visible: root.minimised
            width: 40
            height: 40
            radius: 20
            iconSource: "qrc:/image/add.png"
            tooltipText: qsTr("Add Photos")
            enabled: !root.locked
            onClicked: root.toggleAddMenu(smallAddButton)
        }

        AmbrelGui.PrimaryButton {
            id: addButton
            objectName: "addButton"
            visible: !root.minimised
            text: qsTr("Add Photos")
            iconSource: "qrc:/image/add.png"
            enabled: !root.locked
            onClicked: root.toggleAddMenu(addButton)
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.minimised
            spacing: 6

            AmbrelGui.Label {
                objectName: "itemCountLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("%n item(s)", "", root.itemCount) + " \u00B7"
                color: Gui.Theme.palette.textSecondaryColor
            }
            AmbrelGui.Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Music")
                color: Gui.Theme.palette.textSecondaryColor
            }
            AmbrelGui.Label {
                id: musicName
                objectName: "musicName"
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool hasFile: root.music !== null && root.music.filePath !== ""
                text: hasFile ? root.music.fileName : qsTr("Browse...")
                color: Gui.Theme.palette.primaryColor
                width: Math.min(implicitWidth, 260)
                elide: Text.ElideMiddle

                MouseArea {
                    anchors.fill: parent
                    enabled: !root.previewVisible && !root.locked
                    cursorShape: Qt.PointingHandCursor
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: {
                        if (mouse.button === Qt.LeftButton)
                            root.musicBrowseRequested()
                        else if (musicName.hasFile)
                            musicMenu.popup()
                    }
                }
            }
            AmbrelGui.Label {
                objectName: "musicMissingLabel"
                anchors.verticalCenter: parent.verticalCenter
                visible: musicName.hasFile && root.music.missing
                text: root.music.notAnswering ? qsTr("(waiting for its drive or share to answer)")
                                              : qsTr("(the file is missing)")
                color: Gui.Theme.palette.errorColor
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            visible: !root.minimised

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/image/eye.png"
                opacity: previewSwitch.enabled ? 1 : Gui.Theme.palette.disabledOpacity
            }
            AmbrelGui.Switch {
                id: previewSwitch
                objectName: "previewSwitch"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !root.locked && root.storyboard !== null && !root.storyboard.loading
                         && root.music !== null && !root.music.loading && root.itemCount > 0
                onToggled: switchDelay.restart()

                // Lets the switch finish its animation before the preview opens or closes.
                Timer {
                    id: switchDelay
                    interval: 150
                    onTriggered: {
                        if (previewSwitch.checked !== root.previewVisible)
                            root.previewRequested(previewSwitch.checked)
                    }
                }
            }
        }

        AmbrelGui.IconButton {
            objectName: "settingsButton"
            anchors.verticalCenter: parent.verticalCenter
            focusable: true
            iconSource: "qrc:/image/preferences.png"
            tooltipText: qsTr("Preferences")
            onClicked: root.showSettingsRequested()
        }

        AmbrelGui.UserButton {
            id: userButton
            objectName: "userButton"
            anchors.verticalCenter: parent.verticalCenter
            focusable: true
            onClicked: root.controlPanelRequested()
        }
    }

    onPreviewVisibleChanged: previewSwitch.checked = previewVisible

    AmbrelGui.Menu {
        id: addMenu
        objectName: "addMenu"

        property Item anchorButton: null
        property Item closedUnder: null

        width: 356 + leftPadding + rightPadding

        onAboutToShow: closedUnder = null
        onClosed: {
            if (anchorButton && anchorButton.hovered)
                closedUnder = anchorButton
        }

        AddOptionMenuItem {
            objectName: "browseItem"
            image: "qrc:/image/folder.png"
            titleText: qsTr("Browse") + "..."
            description: qsTr("Add photos and pictures from your computer in JPEG format.")
            // The file dialog runs its own event loop: the menu closes first.
            onTriggered: {
                addMenu.close()
                Qt.callLater(function() { root.addPhotoBrowseRequested() })
            }
        }
        AddOptionMenuItem {
            objectName: "instagramItem"
            image: "qrc:/image/instagram.png"
            titleText: qsTr("Add Instagram") + "..."
            description: qsTr("Download and add photos from any public Instagram account.")
            enabled: !root.locked && root.viewModel !== null
                     && root.viewModel.photoLibraryViewModel !== null
            onTriggered: root.addPhotoInstagramRequested()
        }
    }

    AmbrelGui.Menu {
        id: musicMenu
        objectName: "musicMenu"

        AmbrelGui.MenuItem {
            text: qsTr("Clear")
            onTriggered: root.clearMusicRequested()
        }
    }
}
