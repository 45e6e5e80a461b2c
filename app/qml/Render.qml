import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import corvane.application 1.0 as Application
import "FileList.js" as FileList

// The render screen: the frame being made, the progress, pause and cancel,
// and the message at the end.
FocusScope {
    id: root

    property QtObject viewModel: null
    readonly property int convertState: viewModel ? viewModel.state : Application.ConvertViewModel.StopState
    readonly property bool paused: convertState === Application.ConvertViewModel.PauseState
    readonly property bool checking: convertState === Application.ConvertViewModel.CheckState
    readonly property bool failed: convertState === Application.ConvertViewModel.ErrorState
    readonly property alias pauseAction: pauseAction
    readonly property alias cancelAction: cancelAction

    signal closeRequested()
    // Report Problem: a mail to support about the failure.
    signal problemReported(string title, string description)

    function errorDescription(error) {
        switch (error) {
        case Application.ConvertViewModel.InvalidPreset: return qsTr("Can't find the preset.")
        case Application.ConvertViewModel.FailedAudioEncoder: return qsTr("Audio encoder has failed.")
        case Application.ConvertViewModel.FailedVideoEncoder: return qsTr("Video encoder has failed.")
        case Application.ConvertViewModel.FailedCreateFile:
            return viewModel.outputProblem !== "" ? refusalText()
                   : qsTr("Can't create the output file in %1. Please check the preferences.")
                     .arg(viewModel.outputFolder)
        case Application.ConvertViewModel.FailedMediaMuxer: return qsTr("Media muxer has failed.")
        case Application.ConvertViewModel.MissingPhotos:
        case Application.ConvertViewModel.UnreadablePhotos:
        case Application.ConvertViewModel.MissingMusic:
        case Application.ConvertViewModel.FilesNotAnswering:
            return refusalText()
        case Application.ConvertViewModel.FailedDiskFull:
            return qsTr("The disk is full: there is no space left in %1 for the slideshow. Free some space or choose another output folder in the preferences.")
                   .arg(resultFolder())
        default: return qsTr("Unexpected error.")
        }
    }

    function errorName(error) {
        switch (error) {
        case Application.ConvertViewModel.InvalidPreset: return "InvalidPreset"
        case Application.ConvertViewModel.FailedAudioEncoder: return "FailedAudioEncoder"
        case Application.ConvertViewModel.FailedVideoEncoder: return "FailedVideoEncoder"
        case Application.ConvertViewModel.FailedCreateFile: return "FailedCreateFile"
        case Application.ConvertViewModel.FailedMediaMuxer: return "FailedMediaMuxer"
        case Application.ConvertViewModel.MissingPhotos: return "MissingPhotos"
        case Application.ConvertViewModel.UnreadablePhotos: return "UnreadablePhotos"
        case Application.ConvertViewModel.MissingMusic: return "MissingMusic"
        case Application.ConvertViewModel.FailedDiskFull: return "FailedDiskFull"
        case Application.ConvertViewModel.FilesNotAnswering: return "FilesNotAnswering"
        default: return "FailedUnexpected"
        }
    }

    // The names of `paths`, one a line.
    function names(paths) {
        var list = []
        for (var i = 0; i < paths.length; ++i)
            list.push(FileList.fileName(paths[i]))
        return FileList.lines(list, 8)
    }

    // Everything the check before the render found, each with its files:
    // photos gone, photos damaged, photos whose drive does not answer the
    // check, photos whose drive stopped answering during the render, the
    // music gone, on a drive that does not answer or whose drive stopped
    // answering during the render, the output folder refused.
    function refusalText() {
        var unread = viewModel.unreadPhotos
        var read = viewModel.damagedPhotos
        var known = {}
        for (var j = 0; j < read.length; ++j)
            known[read[j]] = true
        var damaged = []
        var gone = []
        for (var i = 0; i < unread.length; ++i) {
            if (known[unread[i]] === true)
                damaged.push(unread[i])
            else
                gone.push(unread[i])
        }
        var sections = []
        if (gone.length === 1)
            sections.push(qsTr("This photo can no longer be found. Put it back or remove it from the storyboard:")
                          + "\n" + names(gone))
        else if (gone.length > 1)
            sections.push(qsTr("These photos can no longer be found. Put them back or remove them from the storyboard:")
                          + "\n" + names(gone))
        if (damaged.length === 1)
            sections.push(qsTr("This photo is damaged and cannot be read. Replace it or remove it from the storyboard:")
                          + "\n" + names(damaged))
        else if (damaged.length > 1)
            sections.push(qsTr("These photos are damaged and cannot be read. Replace them or remove them from the storyboard:")
                          + "\n" + names(damaged))
        var silent = viewModel.notAnsweringPhotos
        if (silent.length === 1)
            sections.push(qsTr("The drive or share of this photo does not answer. Check the connection, then make the slideshow again:")
                          + "\n" + names(silent))
        else if (silent.length > 1)
            sections.push(qsTr("The drive or share of these photos does not answer. Check the connection, then make the slideshow again:")
                          + "\n" + names(silent))
        var stalled = viewModel.stalledPhotos
        if (stalled.length === 1)
            sections.push(qsTr("The drive or share of this photo stopped answering. Check the connection, then make the slideshow again:")
                          + "\n" + names(stalled))
        else if (stalled.length > 1)
            sections.push(qsTr("The drive or share of these photos stopped answering. Check the connection, then make the slideshow again:")
                          + "\n" + names(stalled))
        if (viewModel.missingMusic !== "")
            sections.push(qsTr("The music file can no longer be found. Put it back or choose other music:")
                          + "\n" + FileList.fileName(viewModel.missingMusic))
        if (viewModel.notAnsweringMusic !== "")
            sections.push(qsTr("The drive or share of the music file does not answer. Check the connection, then make the slideshow again:")
                          + "\n" + FileList.fileName(viewModel.notAnsweringMusic))
        if (viewModel.stalledMusic !== "")
            sections.push(qsTr("The drive or share of the music file stopped answering. Check the connection, then make the slideshow again:")
                          + "\n" + FileList.fileName(viewModel.stalledMusic))
        if (viewModel.outputProblem !== "")
            sections.push(qsTr("Can't create the output file in %1: %2. Please choose another output folder in the preferences.")
                          .arg(viewModel.outputFolder).arg(viewModel.outputProblem))
        return sections.join("\n\n")
    }

    // What the check waits on: the photos, the music or the output folder.
    function checkText() {
        switch (viewModel.checkWait) {
        case Application.ConvertViewModel.CheckMusic:
            return qsTr("Checking the music: %1").arg(FileList.fileName(viewModel.musicFile))
        case Application.ConvertViewModel.CheckOutputFolder:
            return qsTr("Checking the output folder: %1").arg(viewModel.outputFolder)
        case Application.ConvertViewModel.OpenPhotos:
            return qsTr("Waiting for the photos to open")
        case Application.ConvertViewModel.OpenMusic:
            return qsTr("Waiting for the music to open: %1").arg(FileList.fileName(viewModel.musicFile))
        case Application.ConvertViewModel.LetGoMusic:
            return qsTr("Waiting for the drive or share of the previous music to answer: %1")
                   .arg(FileList.fileName(viewModel.heldMusic))
        default:
            return qsTr("Checking the photos: %1 of %n", "", viewModel.photosToCheck)
                   .arg(viewModel.checkedPhotos)
        }
    }

    // The folder of the output file.
    function resultFolder() {
        var path = viewModel ? viewModel.resultPath : ""
        var slash = path.lastIndexOf("/")
        return slash > 0 ? path.substring(0, slash) : path
    }

    // Errors that are the user's to mend, not problems to report.
    function userMends(error) {
        return error === Application.ConvertViewModel.MissingPhotos
                || error === Application.ConvertViewModel.UnreadablePhotos
                || error === Application.ConvertViewModel.MissingMusic
                || error === Application.ConvertViewModel.FailedDiskFull
                || error === Application.ConvertViewModel.FilesNotAnswering
    }

    // The end of the render last told, so that the state and the error
    // announcing the same end show one message.
    property string shownEnd: ""

    function showResult() {
        if (!viewModel)
            return
        var end = viewModel.state + "/" + viewModel.error
        if (end === shownEnd)
            return
        if (viewModel.state === Application.ConvertViewModel.DoneState
                || viewModel.state === Application.ConvertViewModel.ErrorState)
            shownEnd = end
        if (viewModel.state === Application.ConvertViewModel.DoneState) {
            // Photos that failed while rendering show as black: no plain success.
            if (viewModel.unreadPhotos.length > 0) {
                AmbrelGui.MessageDialog.title = qsTr("Some photos could not be read")
                AmbrelGui.MessageDialog.text =
                        (viewModel.unreadPhotos.length === 1
                         ? qsTr("The slideshow was created, but this photo is missing from it:")
                         : qsTr("The slideshow was created, but these photos are missing from it:"))
                        + "\n" + names(viewModel.unreadPhotos)
                AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.warningIcon
            } else {
                AmbrelGui.MessageDialog.title = qsTr("Slideshow successfully created")
                AmbrelGui.MessageDialog.text = qsTr("Hooray! Your slideshow has been successfully created.")
                AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.infoIcon
            }
            AmbrelGui.MessageDialog.closable = false
            AmbrelGui.MessageDialog.buttons = [
                { text: Base.Platform.isMac() ? qsTr("Show in Finder") : qsTr("Show in Folder"),
                  role: Gui.MessageDialog.AcceptButton,
                  callback: function() {
                      root.viewModel.showResult()
                      root.closeRequested()
                  } },
                { text: qsTr("Play"), role: Gui.MessageDialog.RejectButton,
                  callback: function() {
                      root.viewModel.openResult()
                      root.closeRequested()
                  } },
                { text: qsTr("Close"), role: Gui.MessageDialog.RejectButton, escape: true,
                  callback: function() { root.closeRequested() } }
            ]
            AmbrelGui.MessageDialog.openDialog()
        } else if (viewModel.state === Application.ConvertViewModel.ErrorState) {
            var description = errorDescription(viewModel.error)
            var name = errorName(viewModel.error)
            AmbrelGui.MessageDialog.title = qsTr("Slideshow creation has failed")
            AmbrelGui.MessageDialog.text = description
            AmbrelGui.MessageDialog.iconType = AmbrelGui.MessageDialog.errorIcon
            var close = { text: qsTr("Close"), role: Gui.MessageDialog.RejectButton,
                          callback: function() { root.closeRequested() } }
            AmbrelGui.MessageDialog.buttons = userMends(viewModel.error)
                    ? [close]
                    : [{ text: qsTr("Report Problem"), role: Gui.MessageDialog.AcceptButton,
                         callback: function() {
                             root.problemReported("Slideshow creation failed: %1".arg(name), description)
                             root.closeRequested()
                         } },
                       close]
            AmbrelGui.MessageDialog.openDialog()
        }
    }

    Controls.Action {
        id: pauseAction
        enabled: root.convertState !== Application.ConvertViewModel.StopState && !root.checking
        onTriggered: root.viewModel.pause()
    }
    Controls.Action {
        id: cancelAction
        enabled: root.convertState !== Application.ConvertViewModel.StopState
        onTriggered: {
            root.viewModel.stop()
            root.closeRequested()
        }
    }

    Connections {
        target: root.viewModel
        function onStateChanged() { root.showResult() }
        function onErrorChanged() { root.showResult() }
    }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.baseColor
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Rectangle {
            id: frame
            objectName: "frame"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 560
            height: 315
            radius: 4
            color: Gui.Theme.palette.lightGrayBaseColor
            clip: true

            Image {
                objectName: "frameImage"
                anchors.fill: parent
                // A failed render has no frame worth showing.
                visible: !root.failed
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: root.viewModel && root.viewModel.photoId !== ""
                        ? "image://photoProvider/" + root.viewModel.photoId : ""
            }
            Rectangle {
                anchors.fill: parent
                color: "#000000"
                opacity: 0.2
            }

            MediaItemControl {
                objectName: "mediaItemControl"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                progress: !root.viewModel ? 0
                          : root.checking ? (root.viewModel.photosToCheck > 0
                                             ? 100 * root.viewModel.checkedPhotos / root.viewModel.photosToCheck : 0)
                                          : root.viewModel.progress
                busy: root.convertState === Application.ConvertViewModel.ConvertState || root.checking
                paused: root.paused
                onClicked: pauseAction.trigger()
            }
        }

        AmbrelGui.Label {
            objectName: "progressText"
            anchors.horizontalCenter: parent.horizontalCenter
            // A long folder or file name keeps its start and its end in the window.
            width: Math.min(implicitWidth, root.width - 48)
            elide: Text.ElideMiddle
            font.pixelSize: Gui.Theme.textMetrics.h2PixelSize
            font.weight: Gui.Theme.textMetrics.fontWeightMedium
            text: root.failed ? qsTr("Slideshow creation has failed")
                  : root.checking ? root.checkText()
                  : root.paused ? qsTr("Paused")
                              : qsTr("%1 of %n photo(s) were processed", "",
                                     root.viewModel ? root.viewModel.slideCount : 0)
                                .arg(root.viewModel ? root.viewModel.slideIndex : 0)
        }

        AmbrelGui.Label {
            objectName: "remainingText"
            anchors.horizontalCenter: parent.horizontalCenter
            // Only a running render has time left.
            visible: root.convertState === Application.ConvertViewModel.ConvertState
                     && !!root.viewModel && root.viewModel.remainingTime > 0
            color: Gui.Theme.palette.textSecondaryColor
            text: qsTr("%1 left").arg(Base.Transform.timeToString(
                                          root.viewModel ? root.viewModel.remainingTime : 0, "remain"))
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16

            AmbrelGui.SecondaryButton {
                objectName: "cancelButton"
                width: Math.max(80, implicitWidth)
                text: qsTr("Cancel")
                enabled: cancelAction.enabled
                onClicked: cancelAction.trigger()
            }
            AmbrelGui.PrimaryButton {
                objectName: "pauseButton"
                width: Math.max(80, implicitWidth)
                text: root.paused ? qsTr("Resume") : qsTr("Pause")
                enabled: pauseAction.enabled
                onClicked: pauseAction.trigger()
            }
        }
    }

    Component.onDestruction: if (viewModel) viewModel.reset()

    // A round progress ring with a stop or play symbol inside.
    component MediaItemControl: Item {
        id: control
        property int progress: 0
        property bool busy: false
        property bool paused: false
        signal clicked()

        width: 36
        height: 36

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Gui.Theme.palette.buttonBackgroundColor !== undefined
                   ? Gui.Theme.palette.buttonBackgroundColor : "#66000000"
        }
        Canvas {
            id: ring
            anchors.fill: parent
            property real share: Math.max(0, Math.min(100, control.progress)) / 100
            onShareChanged: requestPaint()
            onPaint: {
                var context = getContext("2d")
                context.reset()
                context.lineWidth = 3
                context.strokeStyle = Gui.Theme.palette.primaryColor
                context.beginPath()
                context.arc(width / 2, height / 2, width / 2 - 2, -Math.PI / 2,
                            -Math.PI / 2 + 2 * Math.PI * share)
                context.stroke()
            }
        }
        Image {
            anchors.centerIn: parent
            source: control.paused ? "qrc:/image/play.png" : "qrc:/image/stop.png"
            visible: control.busy || control.paused
        }
        MouseArea {
            anchors.fill: parent
            onClicked: control.clicked()
        }
    }
}
