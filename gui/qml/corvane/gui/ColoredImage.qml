import QtQuick 2.15
import QtGraphicalEffects 1.15

// An image painted in one colour: its shape in `color`, at that colour's
// alpha as opacity. The fully transparent default leaves it untinted.
Item {
    id: root

    property color color: "#00000000"
    property alias source: image.source
    property alias sourceSize: image.sourceSize
    property alias fillMode: image.fillMode
    property alias smooth: image.smooth
    property alias asynchronous: image.asynchronous
    property alias cache: image.cache
    property alias status: image.status

    readonly property bool tinted: !Qt.colorEqual(color, "#00000000")

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.fill: parent
        asynchronous: true
        smooth: true
        visible: !root.tinted
    }

    ColorOverlay {
        anchors.fill: image
        source: image
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 1)
        opacity: root.color.a
        visible: root.tinted && image.status === Image.Ready
    }
}
