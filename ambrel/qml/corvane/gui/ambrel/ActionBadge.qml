import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A notice strip: title, description, a link and a button.
Item {
    id: root

    enum Type {
        Primary,
        Secondary,
        Critical
    }

    property int badgeType: ActionBadge.Primary
    property string title
    property string description
    property string linkText
    property string buttonText

    signal linkActivated()
    signal buttonClicked()

    readonly property color backgroundColor: badgeType === ActionBadge.Critical ? Gui.Theme.palette.errorColor
                                             : badgeType === ActionBadge.Secondary ? Gui.Theme.palette.grayBaseColor
                                                                                    : Gui.Theme.palette.primaryColor
    readonly property color textColor: badgeType === ActionBadge.Secondary ? Gui.Theme.palette.textColor : "#FFFFFF"
    readonly property color descriptionColor: badgeType === ActionBadge.Critical
                                              ? Gui.Theme.palette.criticalBadgeDescriptionColor
                                              : badgeType === ActionBadge.Secondary
                                                ? Gui.Theme.palette.secondaryBadgeDescriptionColor
                                                : Qt.rgba(1, 1, 1, 0.8)

    implicitWidth: 600
    implicitHeight: Math.max(column.implicitHeight, button.height) + 24

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: root.backgroundColor
    }

    Column {
        id: column
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - 32 - (button.visible ? button.width + 16 : 0)
        spacing: 2

        Label {
            width: parent.width
            text: root.title
            visible: text !== ""
            color: root.textColor
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            width: parent.width
            text: root.description
            visible: text !== ""
            color: root.descriptionColor
            wrapMode: Text.Wrap
        }
        Label {
            text: root.linkText
            visible: text !== ""
            color: root.textColor
            font.underline: true
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.linkActivated()
            }
        }
    }

    SecondaryButton {
        id: button
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        height: 32
        visible: root.buttonText !== ""
        text: root.buttonText
        onClicked: root.buttonClicked()
    }
}
