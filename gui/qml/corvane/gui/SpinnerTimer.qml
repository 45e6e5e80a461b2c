pragma Singleton
import QtQuick 2.15

// One clock for every spinning indicator: a turn a second in 50 ms steps.
QtObject {
    property real rotation: 0

    readonly property Timer timer: Timer {
        interval: 50
        repeat: true
        running: true
        onTriggered: rotation += 18
    }
}
