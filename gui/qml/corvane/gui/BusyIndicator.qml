import QtQuick 2.15

ColoredImage {
    id: root

    property int period: 800
    property bool running: true

    opacity: running ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 100 } }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: root.period
        loops: Animation.Infinite
        running: root.visible && root.running
    }
}
