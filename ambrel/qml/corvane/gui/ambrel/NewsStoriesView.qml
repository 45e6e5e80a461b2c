import QtQuick 2.15
import corvane.gui 1.0 as Gui

// Shows the slides of one story (`background`, `durationMs`), each for its
// duration, on a 10 ms clock; asks for the next or previous story past
// either end.
Item {
    id: root

    property var slides: []
    property int currentSlideIndex: 0
    property real elapsedMs: 0
    property bool paused: false
    readonly property var currentSlide: slides && slides.length > currentSlideIndex ? slides[currentSlideIndex] : null

    signal nextStoryRequested()
    signal previousStoryRequested()
    signal closeRequested()

    function durationOf(slide) {
        return slide && slide.durationMs > 0 ? slide.durationMs : 5000
    }

    function nextSlide() {
        elapsedMs = 0
        if (currentSlideIndex + 1 < slides.length)
            ++currentSlideIndex
        else
            nextStoryRequested()
    }

    function previousSlide() {
        elapsedMs = 0
        if (currentSlideIndex > 0)
            --currentSlideIndex
        else
            previousStoryRequested()
    }

    onSlidesChanged: {
        currentSlideIndex = 0
        elapsedMs = 0
    }

    implicitWidth: 360
    implicitHeight: 640

    Timer {
        id: clock
        objectName: "storyClock"
        interval: 10
        repeat: true
        running: root.visible && !root.paused && !!root.currentSlide
        onTriggered: {
            root.elapsedMs += interval
            if (root.elapsedMs >= root.durationOf(root.currentSlide))
                root.nextSlide()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Gui.Theme.palette.baseDarkThemeColor
    }

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        source: root.currentSlide && root.currentSlide.background ? root.currentSlide.background : ""
    }

    Row {
        x: 8
        y: 8
        width: root.width - 16
        spacing: 4

        Repeater {
            model: root.slides ? root.slides.length : 0
            Rectangle {
                width: (root.width - 16 - 4 * (root.slides.length - 1)) / root.slides.length
                height: 3
                radius: 1.5
                color: Qt.rgba(1, 1, 1, 0.35)

                Rectangle {
                    height: parent.height
                    radius: parent.radius
                    color: "#FFFFFF"
                    width: index < root.currentSlideIndex ? parent.width
                           : index > root.currentSlideIndex ? 0
                           : parent.width * Math.min(1, root.elapsedMs / root.durationOf(root.currentSlide))
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onPressed: root.paused = true
        onReleased: root.paused = false
        onCanceled: root.paused = false
        onClicked: mouse.x < width / 3 ? root.previousSlide() : root.nextSlide()
    }

    IconButton {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        iconSource: "qrc:/image/cross.png"
        onClicked: root.closeRequested()
    }
}
