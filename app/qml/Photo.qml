import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.application 1.0 as Application

// One slide of the grid. It can be dragged onto another cell, which then
// moves the slide there.
Item {
    id: root

    property QtObject viewModel: null
    property int index: -1
    property int currentIndex: -1
    // Where the cell goes while it is dragged.
    property Item dragParent: null
    property bool dragEnabled: true

    signal photoClicked()
    signal menuRequested()
    signal removePhotoRequested()

    // What the user can do about a photo the check refused.
    function refusalText(refusal) {
        switch (refusal) {
        case Application.SlideViewModel.NotFound:
            return qsTr("This photo can no longer be found. Put it back or remove it from the storyboard.")
        case Application.SlideViewModel.Damaged:
            return qsTr("This photo is damaged and cannot be read. Replace it or remove it from the storyboard.")
        case Application.SlideViewModel.NotAnswering:
            return qsTr("The drive or share of this photo stopped answering. Check the connection, then make the slideshow again.")
        default:
            return qsTr("This photo could not be read. Replace it or remove it from the storyboard.")
        }
    }

    // Shows or hides the badge's text in the window's tooltip.
    function showRefusal(show) {
        if (typeof windowTooltip === "undefined" || !windowTooltip)
            return
        if (show)
            windowTooltip.showTooltip(refusalBadge.tooltipText, refusalBadge, Qt.AlignHCenter, Qt.AlignBottom)
        else
            windowTooltip.hideTooltip()
    }

    width: 168
    height: 168

    Item {
        id: content
        objectName: "content"

        readonly property int photoIndex: root.index
        readonly property bool dragged: mouseArea.drag.active

        width: root.width
        height: root.height
        Drag.active: mouseArea.drag.active
        Drag.keys: ["move-photo"]
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2

        states: State {
            when: content.dragged
            ParentChange { target: content; parent: root.dragParent }
            PropertyChanges { target: content; z: 100; opacity: 0.8 }
        }

        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Gui.Theme.palette.lightGrayBaseColor
        }

        Image {
            id: image
            objectName: "image"
            anchors.fill: parent
            anchors.margins: 4
            asynchronous: true
            // The thumbnail comes at its own size (no more than 180 pixels a
            // side): the provider would stretch it to any size asked for.
            fillMode: Image.PreserveAspectFit
            source: root.viewModel && root.viewModel.photoId !== ""
                    ? "image://photoProvider/" + root.viewModel.photoId : ""
        }

        // A photo whose file is not there, or whose share does not answer:
        // the slide waits for it. One still opening says so.
        Column {
            id: fileNote
            objectName: "missingNote"

            readonly property int state: root.viewModel ? root.viewModel.state
                                                        : Application.SlideViewModel.DoneState
            readonly property bool opening: state === Application.SlideViewModel.InitState

            anchors.centerIn: parent
            width: parent.width - 24
            spacing: 6
            visible: state === Application.SlideViewModel.MissingState
                     || state === Application.SlideViewModel.WaitingState
                     || (opening && image.status !== Image.Ready)

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !fileNote.opening
                source: "qrc:/image/error.png"
            }
            AmbrelGui.Label {
                objectName: "missingText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: fileNote.opening ? qsTr("Opening the photo…")
                      : fileNote.state === Application.SlideViewModel.WaitingState
                        ? qsTr("Waiting for the photo's drive or share to answer")
                        : qsTr("This photo cannot be found")
                color: Gui.Theme.palette.textSecondaryColor
            }
            AmbrelGui.Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                text: root.viewModel ? root.viewModel.fileName : ""
                color: Gui.Theme.palette.textSecondaryColor
            }
        }

        Rectangle {
            objectName: "selectionFrame"
            anchors.fill: parent
            visible: root.index === root.currentIndex
            color: "transparent"
            radius: 1
            border.width: 2
            border.color: Gui.Theme.palette.selectionColor !== undefined
                          ? Gui.Theme.palette.selectionColor : Gui.Theme.palette.highlightColor
        }

        MouseArea {
            id: mouseArea
            objectName: "mouseArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            drag.target: root.dragEnabled ? content : null
            drag.threshold: 8
            onClicked: {
                root.photoClicked()
                if (mouse.button === Qt.RightButton)
                    root.menuRequested()
            }
            onReleased: {
                if (content.dragged)
                    content.Drag.drop()
                content.x = 0
                content.y = 0
            }
        }

        // A photo the check before a render refused: its name on the tile,
        // the reason on hover, until it is found fine again.
        Rectangle {
            id: refusalBadge
            objectName: "refusalBadge"

            readonly property int refusal: root.viewModel ? root.viewModel.checkRefusal
                                                          : Application.SlideViewModel.NoRefusal
            readonly property string tooltipText: root.viewModel
                                                  ? root.viewModel.fileName + "\n" + root.refusalText(refusal) : ""

            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: Math.min(badgeRow.implicitWidth + 12, parent.width - 16)
            height: 22
            radius: height / 2
            visible: refusal !== Application.SlideViewModel.NoRefusal && !content.dragged
            color: Gui.Theme.palette.errorColor

            Row {
                id: badgeRow
                anchors.verticalCenter: parent.verticalCenter
                x: 6
                spacing: 4

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    radius: 7
                    color: "#FFFFFF"
                    Text {
                        anchors.centerIn: parent
                        text: "!"
                        font.bold: true
                        font.pixelSize: 11
                        color: Gui.Theme.palette.errorColor
                    }
                }
                Text {
                    objectName: "refusalName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, refusalBadge.parent.width - 16 - 12 - 18)
                    text: root.viewModel ? root.viewModel.fileName : ""
                    elide: Text.ElideMiddle
                    color: "#FFFFFF"
                    font.pixelSize: Gui.Theme.textMetrics.pixelSize + 3
                    font.weight: Gui.Theme.textMetrics.fontWeightMedium
                }
            }

            // Clicks and drags go on to the cell.
            MouseArea {
                id: badgeArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                onContainsMouseChanged: root.showRefusal(containsMouse && refusalBadge.visible)
            }
            onVisibleChanged: if (!visible && badgeArea.containsMouse) root.showRefusal(false)
            Component.onDestruction: if (badgeArea.containsMouse) root.showRefusal(false)
        }

        Column {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            spacing: 6
            visible: (mouseArea.containsMouse || badgeArea.containsMouse) && !content.dragged

            CircleButton {
                objectName: "removeButton"
                iconSource: "qrc:/image/remove.png"
                onClicked: {
                    root.photoClicked()
                    root.removePhotoRequested()
                }
            }
            CircleButton {
                objectName: "moreButton"
                iconSource: "qrc:/image/more.png"
                onClicked: {
                    root.photoClicked()
                    root.menuRequested()
                }
            }
        }
    }

    component CircleButton: Rectangle {
        id: button
        property alias iconSource: icon.source
        signal clicked()
        width: 24
        height: 24
        radius: 12
        color: buttonArea.containsMouse ? Gui.Theme.palette.blackBaseColor
                                        : (Gui.Theme.palette.buttonBackgroundColor !== undefined
                                           ? Gui.Theme.palette.buttonBackgroundColor : "#66000000")
        Image {
            id: icon
            anchors.centerIn: parent
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }
}
