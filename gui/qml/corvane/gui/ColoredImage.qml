import QtQuick 2.15
import corvane.gui 1.0 as Gui

// An image painted in one colour: its shape in `color`, at that colour's
// alpha as opacity. The fully transparent default leaves it untinted. The
// tint is painted on the processor, not by a shader, so that it shows under
// the software renderer too.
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

    Gui.TintedImage {
        objectName: "tintedImage"
        anchors.fill: image
        source: root.tinted ? image.source : ""
        sourceSize: image.sourceSize
        color: root.color
        visible: root.tinted && ready && image.status === Image.Ready
    }
}
