import QtQuick 2.15

// Runs only the last of several quick triggers, 50 ms after it.
Timer {
    property var pending: null

    interval: 50
    repeat: false

    function trigger(callback) {
        pending = callback
        restart()
    }

    onTriggered: {
        var callback = pending
        pending = null
        if (callback)
            callback()
    }
}
