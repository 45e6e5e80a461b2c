import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.notification 1.0 as Notifications

// One notification of the notification centre as a card: type icon, title,
// rich-text description and up to two action links. In the full list it
// shows how long ago it came and closes for good.
Rectangle {
    id: root

    property var viewModel: null
    property bool allNotificationsMode: false
    property string timeText: ""
    readonly property bool hovered: hoverArea.containsMouse

    function iconFor(type) {
        switch (type) {
        case Notifications.NotificationType.Error: return "qrc:/image/notification-error.png"
        case Notifications.NotificationType.Web: return "qrc:/image/notification-web.png"
        case Notifications.NotificationType.Done: return "qrc:/image/notification-done.png"
        default: return "qrc:/image/notification-info.png"
        }
    }

    function updateTimestamp() {
        timeText = viewModel ? Base.Transform.timeToString(Math.max(0, Date.now() - viewModel.timestamp * 1000),
                                                           "remain-short")
                             : ""
    }

    implicitWidth: 348
    implicitHeight: Math.max(content.height + 32, 56)
    radius: 8
    color: Gui.Theme.palette.popupBackgroundColor
    border.width: 1
    border.color: Gui.Theme.palette.grayBaseColor

    onViewModelChanged: updateTimestamp()
    onAllNotificationsModeChanged: updateTimestamp()

    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    Image {
        id: icon
        objectName: "typeIcon"
        x: 16
        y: 16
        width: 20
        height: 20
        sourceSize: Qt.size(40, 40)
        source: root.viewModel ? root.iconFor(root.viewModel.type) : ""
    }

    // Laid out by anchors, not a positioner: the card's height must be right
    // as soon as it is made, since the lists animate what they add.
    Item {
        id: content
        x: icon.x + icon.width + 12
        y: 16
        width: root.width - x - 44
        height: links.visible ? links.y + links.height : description.visible ? description.y + description.height
                                                                            : title.height

        AmbrelGui.Label {
            id: title
            objectName: "title"
            width: parent.width
            text: root.viewModel ? root.viewModel.title : ""
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        AmbrelGui.Label {
            id: description
            objectName: "description"
            anchors.top: title.bottom
            anchors.topMargin: 6
            width: parent.width
            visible: text !== ""
            text: root.viewModel ? root.viewModel.description : ""
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            color: Gui.Theme.palette.secondaryBadgeDescriptionColor
            onLinkActivated: Qt.openUrlExternally(link)
        }

        Item {
            id: links
            anchors.top: description.visible ? description.bottom : title.bottom
            anchors.topMargin: 6
            width: parent.width
            height: Math.max(firstLink.implicitHeight, secondLink.implicitHeight)
            visible: firstLink.visible || secondLink.visible

            AmbrelGui.LinkButton {
                id: firstLink
                objectName: "firstAction"
                readonly property var entry: root.viewModel ? root.viewModel.firstAction : null
                visible: !!entry
                text: entry ? entry.title : ""
                onClicked: entry.action.trigger()
            }
            AmbrelGui.LinkButton {
                id: secondLink
                objectName: "secondAction"
                readonly property var entry: root.viewModel ? root.viewModel.secondAction : null
                x: firstLink.visible ? firstLink.width + 16 : 0
                visible: !!entry
                text: entry ? entry.title : ""
                onClicked: entry.action.trigger()
            }
        }
    }

    AmbrelGui.Label {
        objectName: "timeText"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 16
        anchors.topMargin: 16
        visible: root.allNotificationsMode && !root.hovered
        text: root.timeText
        color: Gui.Theme.palette.statusTextColor
    }

    AmbrelGui.IconButton {
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 10
        anchors.topMargin: 10
        iconSource: "qrc:/image/cross.png"
        iconWidth: 12
        iconHeight: 12
        tooltipText: qsTr("Close")
        visible: !root.allNotificationsMode || root.hovered
        onClicked: {
            if (!root.viewModel)
                return
            if (root.allNotificationsMode)
                root.viewModel.remove()
            else
                root.viewModel.close()
        }
    }
}
