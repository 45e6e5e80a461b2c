import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

T.MenuItem {
    id: control

    property bool hidden: false
    property bool radio: false
    // The item's shortcut, shown at its right end.
    property string shortcutText: ""

    visible: !hidden
    implicitWidth: Math.max(220, leftPadding + contentItem.implicitWidth + rightPadding)
    implicitHeight: hidden ? 0 : 36
    leftPadding: 32
    rightPadding: shortcutText ? shortcutLabel.implicitWidth + 36 : 12
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity

    indicator: Item {
        x: 8
        width: 16
        height: control.height
        visible: control.checkable && control.checked

        Rectangle {
            anchors.centerIn: parent
            visible: control.radio
            width: 8
            height: 8
            radius: 4
            color: Gui.Theme.palette.textColor
        }
        Text {
            anchors.centerIn: parent
            visible: !control.radio
            text: "\u2713"
            color: Gui.Theme.palette.textColor
        }
    }

    contentItem: Label {
        text: control.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 4
        color: control.highlighted ? Gui.Theme.palette.grayBaseColor : "transparent"

        Label {
            id: shortcutLabel
            objectName: "shortcutLabel"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: control.shortcutText !== ""
            text: control.shortcutText
            color: Gui.Theme.palette.textSecondaryColor
        }
    }
}
