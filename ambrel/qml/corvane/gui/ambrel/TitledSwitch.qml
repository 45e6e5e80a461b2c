import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A switch with a title and an optional description below.
Item {
    id: root

    property string title
    property alias checked: toggle.checked
    property Component descriptionItem: null

    signal toggled()

    implicitWidth: 400
    implicitHeight: Math.max(toggle.height, titleLabel.implicitHeight)
                    + (description.item ? 6 + description.item.height : 0)

    Label {
        id: titleLabel
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        y: (toggle.height - height) / 2
        text: root.title
        wrapMode: Text.Wrap
    }

    Switch {
        id: toggle
        anchors.right: parent.right
        onToggled: root.toggled()
    }

    Loader {
        id: description
        y: Math.max(toggle.height, titleLabel.implicitHeight) + 6
        width: root.width - toggle.width - 12
        sourceComponent: root.descriptionItem
    }
}
