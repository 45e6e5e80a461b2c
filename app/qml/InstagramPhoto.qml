import QtQuick 2.15
import QtGraphicalEffects 1.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui

// One cell of the import page's grid: the photo's thumbnail fitted into the
// cell, a tick and a frame while it is selected, and its context menu.
Item {
    id: root

    required property var model
    required property int index

    readonly property QtObject viewModel: model ? model.object : null
    property bool selectionHighlighted: false
    readonly property bool popupVisible: menu.visible
    readonly property color selectionColor: Gui.Theme.palette.selectionColor !== undefined
                                            ? Gui.Theme.palette.selectionColor
                                            : Gui.Theme.palette.highlightColor

    signal clicked(var mouse)

    width: 168
    height: 168

    // The thumbnail's painted area: the picture scaled to fit, centred.
    Item {
        id: picture
        objectName: "picture"

        readonly property real fit: image.implicitWidth > 0 && image.implicitHeight > 0
                                    ? Math.min(root.width / image.implicitWidth,
                                               root.height / image.implicitHeight)
                                    : 0

        anchors.centerIn: parent
        width: image.implicitWidth * fit
        height: image.implicitHeight * fit

        Image {
            id: image
            objectName: "image"
            anchors.fill: parent
            asynchronous: true
            smooth: true
            source: root.viewModel && root.viewModel.photoId !== ""
                    ? "image://photoProvider/" + root.viewModel.photoId : ""
            // The software renderer draws no effects; the corners stay square there.
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: image.width
                    height: image.height
                    radius: 1
                }
            }
        }

        Rectangle {
            objectName: "tickBadge"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 20
            height: 20
            radius: 4
            visible: root.selectionHighlighted
            color: root.selectionColor

            Image {
                anchors.centerIn: parent
                source: "qrc:/image/checkmark-small.png"
            }
        }
    }

    Rectangle {
        objectName: "selectionFrame"
        anchors.fill: parent
        anchors.margins: -3
        visible: root.selectionHighlighted
        color: "transparent"
        radius: 2
        border.width: 2
        border.color: root.selectionColor
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: {
            root.clicked(mouse)
            if (mouse.button === Qt.RightButton)
                menu.popup()
        }
    }

    AmbrelGui.Menu {
        id: menu
        objectName: "photoMenu"

        AmbrelGui.MenuItem {
            objectName: "viewPhotoItem"
            text: qsTr("View Photo")
            onTriggered: root.viewModel.viewPhoto()
        }
        AmbrelGui.MenuItem {
            objectName: "showPhotoItem"
            text: Base.Platform.isMac() ? qsTr("Show in Finder") : qsTr("Show in Folder")
            onTriggered: root.viewModel.showPhoto()
        }
        AmbrelGui.MenuItem {
            objectName: "showOnInstagramItem"
            text: qsTr("Show on Instagram")
            onTriggered: root.viewModel.showOnInstagram()
        }
    }
}
