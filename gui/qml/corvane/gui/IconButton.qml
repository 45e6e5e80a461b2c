import QtQuick 2.15

// An icon that changes its tint under the mouse and while pressed.
ColoredImage {
    id: root

    property color normalColor: "#000000"
    property color hoveredColor: "#116cd6"
    property color pressedColor
    property bool pressedColorSet: false
    property alias cursorShape: mouseArea.cursorShape
    property alias containsMouse: mouseArea.containsMouse
    property alias containsPress: mouseArea.containsPress
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents

    signal clicked(var mouse)

    onPressedColorChanged: pressedColorSet = true

    color: mouseArea.pressed && pressedColorSet ? pressedColor
                                                : mouseArea.containsMouse ? hoveredColor : normalColor
    opacity: mouseArea.pressed && !pressedColorSet ? 0.5 : 1

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.clicked(mouse)
            if (propagateComposedEvents)
                mouse.accepted = false
        }
    }
}
