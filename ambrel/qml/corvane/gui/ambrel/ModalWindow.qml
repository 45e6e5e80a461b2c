import QtQuick 2.15
import QtGraphicalEffects 1.15
import corvane.gui 1.0 as Gui

// An in-window panel with a title, back and close buttons over a blur of
// what lies behind it.
FocusScope {
    id: root

    property string title
    property bool backButtonVisible: false
    property Item blurSource: null
    default property alias content: contentArea.data
    property real maxHeight: height

    signal closeRequested()
    signal backRequested()

    width: 852
    height: 520

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        enabled: root.visible && root.activeFocus
        onActivated: root.closeRequested()
    }
    Keys.onEscapePressed: root.closeRequested()

    FastBlur {
        anchors.fill: parent
        visible: !!root.blurSource
        source: root.blurSource ? blurSourceItem : null
        radius: 40
        ShaderEffectSource {
            id: blurSourceItem
            sourceItem: root.blurSource
            sourceRect: root.blurSource ? Qt.rect(root.x, root.y, root.width, root.height) : Qt.rect(0, 0, 0, 0)
            visible: false
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Gui.Theme.palette.popupBackgroundColor
        opacity: root.blurSource ? 0.92 : 1
    }

    Row {
        id: header
        x: 24
        y: 20
        height: 32
        spacing: 8

        IconButton {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.backButtonVisible
            iconSource: "qrc:/image/arrow.png"
            iconWidth: 16
            iconHeight: 16
            rotation: 90
            onClicked: root.backRequested()
        }

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: Gui.Theme.textMetrics.h1PixelSize
            font.weight: Font.DemiBold
        }
    }

    IconButton {
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        iconSource: "qrc:/image/cross.png"
        onClicked: root.closeRequested()
    }

    Item {
        id: contentArea
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 16
        anchors.margins: 24
    }
}
