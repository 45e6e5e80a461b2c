import QtQuick 2.15

// A vertical scroll bar for a flickable, with step buttons at its ends.
Item {
    id: root

    property Flickable flickable: null
    property real handleSize: 20

    readonly property real heightRatio: flickable ? flickable.visibleArea.heightRatio : 1
    readonly property real maxContentY: flickable
                                        ? Math.max(flickable.originY,
                                                   flickable.originY + flickable.contentHeight - flickable.height)
                                        : 0

    function scrollTo(y) {
        flickable.contentY = Math.max(flickable.originY, Math.min(maxContentY, y))
    }
    function scrollUp() { scrollTo(flickable.contentY - flickable.height / 4) }
    function scrollDown() { scrollTo(flickable.contentY + flickable.height / 4) }

    width: handleSize + 4
    visible: !!flickable && heightRatio < 1
    x: flickable ? flickable.x + flickable.width - width - 1 : 0
    y: flickable ? flickable.y : 0
    height: flickable ? flickable.height : 0

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: Qt.rgba(0.85, 0.85, 0.85, 0.85)
        border.width: 1
        border.color: "#808080"
    }

    component StepButton: Rectangle {
        property bool up: true
        signal activated()
        width: root.handleSize
        height: root.handleSize
        x: 2
        color: stepArea.pressed ? "#a0a0a0" : "transparent"
        Text {
            anchors.centerIn: parent
            text: parent.up ? "\u25B2" : "\u25BC"
            font.pixelSize: 8
            color: "#404040"
        }
        MouseArea {
            id: stepArea
            anchors.fill: parent
            onClicked: parent.activated()
        }
    }

    StepButton { id: upButton; y: 2; up: true; onActivated: root.scrollUp() }
    StepButton { id: downButton; y: root.height - height - 2; up: false; onActivated: root.scrollDown() }

    Item {
        id: groove
        x: 2
        y: upButton.y + upButton.height
        width: root.handleSize
        height: downButton.y - y

        MouseArea {
            anchors.fill: parent
            onPressed: {
                var ratio = (mouse.y - handle.height / 2) / Math.max(1, groove.height - handle.height)
                root.scrollTo(root.flickable.originY + ratio * (root.maxContentY - root.flickable.originY))
            }
        }

        Rectangle {
            id: handle
            width: parent.width
            height: Math.max(20, root.heightRatio * groove.height)
            radius: 2
            color: handleArea.pressed ? "blue" : "black"
            opacity: root.flickable && root.flickable.moving ? 0.65 : 0.35
            Behavior on opacity { NumberAnimation { duration: 150 } }
            y: {
                if (!root.flickable || root.maxContentY <= root.flickable.originY)
                    return 0
                var ratio = (root.flickable.contentY - root.flickable.originY)
                        / (root.maxContentY - root.flickable.originY)
                return Math.max(0, Math.min(1, ratio)) * (groove.height - height)
            }

            MouseArea {
                id: handleArea
                anchors.fill: parent
                property real pressY: 0
                property real pressContentY: 0
                onPressed: {
                    pressY = mapToItem(groove, mouse.x, mouse.y).y
                    pressContentY = root.flickable.contentY
                }
                onPositionChanged: {
                    var travel = groove.height - handle.height
                    if (travel <= 0)
                        return
                    var dy = mapToItem(groove, mouse.x, mouse.y).y - pressY
                    root.scrollTo(pressContentY + dy / travel * (root.maxContentY - root.flickable.originY))
                }
            }
        }
    }
}
