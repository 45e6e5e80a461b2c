import QtQuick 2.15
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15

// An image cut to a circle, covered by a placeholder circle until it loads.
Item {
    id: root

    property alias source: image.source
    property alias status: image.status
    property bool animationEnabled: true

    Image {
        id: image
        anchors.fill: parent
        visible: false
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(root.width * Screen.devicePixelRatio,
                            root.height * Screen.devicePixelRatio)
    }

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        visible: false
    }

    OpacityMask {
        anchors.fill: parent
        source: image
        maskSource: mask
    }

    Rectangle {
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: Theme.palette.placeholderColor
        visible: root.animationEnabled && opacity > 0
        opacity: image.status === Image.Ready ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
