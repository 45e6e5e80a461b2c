import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.multimedia 1.0 as Multimedia

// The preview player over the storyboard: the picture, play and mute, the
// position slider.
FocusScope {
    id: root

    property QtObject viewModel: null
    // A question or dialog is up over the window: the shortcuts wait.
    property bool held: false
    readonly property QtObject player: viewModel ? viewModel.player : null
    readonly property bool playing: player !== null && player.state === Multimedia.Player.PlayState
    readonly property bool muted: player !== null && (player.muted || player.volume === player.minVolume)
    readonly property alias playAction: playAction
    readonly property alias muteAction: muteAction
    readonly property alias slider: slider

    signal closeRequested()

    function timeText(ms) {
        var seconds = Math.max(0, Math.floor(ms / 1000))
        var minutes = Math.floor(seconds / 60)
        seconds = seconds % 60
        return (minutes < 10 ? "0" : "") + minutes + ":" + (seconds < 10 ? "0" : "") + seconds
    }

    width: 366
    height: 206
    focus: true

    Controls.Action {
        id: playAction
        objectName: "playAction"
        shortcut: "Space"
        enabled: !root.held && root.player !== null && (root.player.state === Multimedia.Player.PlayState
                                          || root.player.state === Multimedia.Player.PauseState)
        text: root.playing ? qsTr("Pause") : qsTr("Play")
        onTriggered: {
            if (root.playing)
                root.player.pause()
            else
                root.player.play()
        }
    }
    Controls.Action {
        id: muteAction
        objectName: "muteAction"
        shortcut: "Ctrl+M"
        enabled: !root.held
        checkable: true
        checked: root.muted
        text: qsTr("Mute")
        onTriggered: {
            if (root.player)
                root.player.muted = !root.player.muted
            checked = Qt.binding(function() { return root.muted })
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "#000000"
    }

    Item {
        id: frameArea
        objectName: "frameArea"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomRow.top
        clip: true

        Multimedia.VideoSurface {
            id: surface
            objectName: "videoSurface"
            anchors.fill: parent
        }

        // The preview runs on the sound output's clock: without one it
        // cannot play, and says so.
        Text {
            objectName: "outputNotice"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: root.player !== null && root.player.outputFailed
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#FFFFFF"
            font.pixelSize: Gui.Theme.textMetrics.h3PixelSize
            text: qsTr("The preview cannot play: no sound output was found. Check the sound settings of your computer.")
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: {
                root.forceActiveFocus()
                if (mouse.button === Qt.RightButton)
                    frameMenu.popup()
                else
                    playAction.trigger()
            }
        }

        AmbrelGui.IconButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            iconSource: "qrc:/image/cross.png"
            iconWidth: 12
            iconHeight: 12
            tooltipText: qsTr("Close")
            onClicked: root.closeRequested()
        }

        onHeightChanged: if (root.viewModel) root.viewModel.surfaceHeight = Math.round(height)
    }

    Row {
        id: bottomRow
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        height: 36
        spacing: 8

        Image {
            objectName: "playIcon"
            anchors.verticalCenter: parent.verticalCenter
            source: root.playing ? "qrc:/image/pause.png" : "qrc:/image/play.png"
            opacity: playAction.enabled ? 1 : 0.5
            MouseArea {
                anchors.fill: parent
                onClicked: playAction.trigger()
            }
        }
        Text {
            objectName: "timeText"
            anchors.verticalCenter: parent.verticalCenter
            color: "#FFFFFF"
            font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            text: root.timeText(root.player ? root.player.time : 0)
        }
        AmbrelGui.Slider {
            id: slider
            objectName: "timeSlider"
            anchors.verticalCenter: parent.verticalCenter
            width: bottomRow.width - x - lengthText.width - muteIcon.width - 2 * bottomRow.spacing
            from: root.player ? root.player.minTime : 0
            to: root.player ? root.player.maxTime : 0
            stepSize: 1
            value: root.player ? root.player.time : 0
            onMoved: if (pressed && root.player) root.player.time = value
        }
        Text {
            id: lengthText
            objectName: "lengthText"
            anchors.verticalCenter: parent.verticalCenter
            color: "#FFFFFF"
            font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            text: root.timeText(root.player ? root.player.maxTime : 0)
        }
        Image {
            id: muteIcon
            anchors.verticalCenter: parent.verticalCenter
            source: root.muted ? "qrc:/image/mute.png" : "qrc:/image/volume.png"
            MouseArea {
                anchors.fill: parent
                onClicked: muteAction.trigger()
            }
        }
    }

    AmbrelGui.Menu {
        id: frameMenu
        objectName: "frameMenu"

        AmbrelGui.MenuItem { action: playAction }
        AmbrelGui.MenuSeparator {}
        AmbrelGui.MenuItem { action: muteAction }
    }

    Component.onCompleted: {
        if (!viewModel)
            return
        viewModel.surface = surface
        viewModel.surfaceHeight = Math.round(frameArea.height)
        viewModel.initialize()
        forceActiveFocus()
    }
    Component.onDestruction: if (viewModel) viewModel.deinitialize()
}
