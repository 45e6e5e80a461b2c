import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui

// An entry of the add menu: icon, title and a short description.
AmbrelGui.MenuItem {
    id: root

    property url image
    property string titleText
    property string description

    implicitWidth: 356
    implicitHeight: 100
    leftPadding: 0
    rightPadding: 0
    text: titleText

    contentItem: Item {
        opacity: root.enabled ? 1 : Gui.Theme.palette.disabledOpacity

        Image {
            id: icon
            x: 18
            y: 18
            source: root.image
        }

        Column {
            anchors.left: icon.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 18
            y: 18
            spacing: 6

            AmbrelGui.Label {
                width: parent.width
                text: root.titleText
                font.pixelSize: Gui.Theme.textMetrics.titlePixelSize
                font.weight: Gui.Theme.textMetrics.fontWeightMedium
            }
            AmbrelGui.Label {
                width: parent.width
                text: root.description
                wrapMode: Text.WordWrap
                font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
                color: Gui.Theme.palette.textSecondaryColor
            }
        }
    }
}
