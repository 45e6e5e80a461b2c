import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.application 1.0 as Application

// The photo import page: an account typed into the bar, its photos in a
// grid, and the selected ones added to the storyboard. Leaving the page
// lets the library forget its current account.
FocusScope {
    id: root

    // The photo library; set by the main window once the page is loaded.
    property QtObject viewModel: null

    readonly property QtObject stack: viewModel ? viewModel.photoStack : null
    readonly property QtObject photosSelection: stack ? stack.photosSelection : null
    readonly property alias toolBar: toolBar
    readonly property alias grid: grid
    property bool menuOpen: false
    // The account's download failed for want of a network connection.
    readonly property bool offline: !!stack && stack.state === Application.PhotoStackViewModel.ErrorState
                                    && stack.error === Application.PhotoStackViewModel.NetworkError

    signal closeRequested()

    // Escape leaves the page, as its back arrow does.
    Keys.onEscapePressed: closeRequested()

    // Typing goes straight to the account box.
    Component.onCompleted: Qt.callLater(function() {
        if (!toolBar.added)
            toolBar.searchBox.forceActiveFocus()
    })
    Component.onDestruction: {
        if (viewModel)
            viewModel.reset()
    }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.baseColor
    }

    // A click on the page's background takes the focus from the account
    // box, as anywhere in the window, but leaves it on the page, so that
    // Escape still reaches it.
    MouseArea {
        objectName: "libraryBackground"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: pageFocus.forceActiveFocus()
    }
    Item {
        id: pageFocus
        objectName: "libraryFocus"
    }

    PhotoLibraryToolBar {
        id: toolBar
        objectName: "libraryToolBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        z: 2
        focus: true
        viewModel: root.viewModel
        onCloseRequested: root.closeRequested()
    }

    Gui.SelectionLogic {
        id: selectionLogic
        itemView: grid
        itemWidth: 168
        itemHeight: 168
        itemSpacing: 16
        itemModel: grid.model
        selectionModel: root.photosSelection
        multiselect: true
        multiselectAlternativeMode: true
        grid: true
    }

    GridView {
        id: grid
        objectName: "libraryGrid"
        anchors.top: toolBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: scrollBar.visible ? 15 : 23
        visible: toolBar.added && count > 0
        cellWidth: 168 + 16
        cellHeight: 168 + 16
        // The bar above hides what scrolls away; the frames of the first
        // column reach into the margin.
        clip: false
        interactive: !root.menuOpen
        boundsBehavior: Flickable.StopAtBounds
        model: root.stack ? root.stack.photos : null
        header: Item { width: grid.width; height: 17 }
        bottomMargin: 96
        Controls.ScrollBar.vertical: AmbrelGui.ScrollBar { id: scrollBar }

        Keys.onUpPressed: scrollBy(-cellHeight)
        Keys.onDownPressed: scrollBy(cellHeight)

        function scrollBy(delta) {
            var top = originY
            var bottom = Math.max(originY, originY + contentHeight - height)
            contentY = Math.max(top, Math.min(bottom, contentY + delta))
        }

        delegate: InstagramPhoto {
            id: cell
            objectName: "cell" + index

            function readSelection() {
                selectionHighlighted = root.photosSelection !== null && grid.model !== null
                        && root.photosSelection.isSelected(grid.model.index(index, 0))
            }

            onClicked: selectionLogic.processItemClick(mouse, index)
            onPopupVisibleChanged: root.menuOpen = popupVisible
            onIndexChanged: readSelection()
            Component.onCompleted: readSelection()

            Connections {
                target: root.photosSelection
                function onSelectionChanged() { cell.readSelection() }
                function onCurrentChanged() { cell.readSelection() }
            }
            Connections {
                target: root
                function onPhotosSelectionChanged() { cell.readSelection() }
            }
        }
    }

    Column {
        objectName: "noPhotos"
        anchors.centerIn: grid
        spacing: 24
        visible: !grid.visible

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/image/subscriptions-placeholder.png"
        }
        AmbrelGui.Label {
            objectName: "noPhotosText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.offline ? qsTr("No network connection") : qsTr("No Photos")
            color: root.offline ? Gui.Theme.palette.textColor : Gui.Theme.palette.textSecondaryColor
            font.pixelSize: Gui.Theme.textMetrics.h3PixelSize
        }
        AmbrelGui.Label {
            objectName: "offlineText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.offline
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Check that this computer is connected to the Internet, then try again.")
            color: Gui.Theme.palette.textSecondaryColor
        }
        AmbrelGui.PrimaryButton {
            objectName: "tryAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.offline
            width: Math.max(140, implicitWidth)
            text: qsTr("Try Again")
            onClicked: {
                if (root.stack)
                    root.stack.update()
            }
        }
    }

    AmbrelGui.PrimaryButton {
        id: addButton
        objectName: "addSelectedButton"

        readonly property bool wanted: root.photosSelection !== null && root.photosSelection.hasSelection

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        z: 3
        height: 56
        leftPadding: 32
        rightPadding: 32
        width: labelMetrics.width + leftPadding + rightPadding + 8
        radius: 28
        text: qsTr("Add Photos")
        enabled: wanted
        visible: opacity > 0
        opacity: wanted ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        onClicked: {
            root.viewModel.addSelected()
            root.closeRequested()
        }

        TextMetrics {
            id: labelMetrics
            font: addButton.font
            text: addButton.text
        }
    }
}
