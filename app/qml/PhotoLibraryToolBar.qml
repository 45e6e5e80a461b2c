import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.application 1.0 as Application

// The import page's top bar: the way back, then either the account box or,
// once the account is known, its picture, name, photo count, state and the
// update control.
Item {
    id: root

    required property QtObject viewModel

    readonly property QtObject stack: viewModel ? viewModel.photoStack : null
    readonly property bool added: stack !== null && stack.stackInitialized
    // A lookup under way for an account not known yet.
    readonly property bool looking: stack !== null && !added
                                    && stack.state === Application.PhotoStackViewModel.LoadState
    // Why the typed name gave nothing: refused, or the lookup failed.
    readonly property string inputErrorText: {
        if (viewModel && viewModel.inputError !== "")
            return viewModel.inputError
        if (stack !== null && !added && stack.state === Application.PhotoStackViewModel.ErrorState)
            return errorMessage(stack.error)
        return ""
    }
    property string lastUpdateText: ""
    // Photos of the account were given up, and no update runs.
    readonly property bool showsGone: added && stack.goneCount > 0
                                      && stack.state !== Application.PhotoStackViewModel.LoadState
    readonly property alias searchBox: searchBox
    readonly property alias downloadAction: downloadAction
    readonly property alias updateAction: updateAction

    signal closeRequested()

    function errorMessage(error) {
        switch (error) {
        case Application.PhotoStackViewModel.PrivateUserError:
            return qsTr("Can’t download content from the account because it’s private")
        case Application.PhotoStackViewModel.InvalidUserError:
            return qsTr("Can’t download content from the account because it doesn’t exist")
        case Application.PhotoStackViewModel.NotEnoughFreeDiskSpace:
            return qsTr("Can’t download content because there isn’t enough free disk space")
        case Application.PhotoStackViewModel.DownloadsFailed:
            return qsTr("Some photos could not be downloaded. Update to try them again")
        case Application.PhotoStackViewModel.NotPictures:
            return qsTr("For some photos the service sent files that are not pictures, so they were not saved")
        case Application.PhotoStackViewModel.NetworkError:
            return qsTr("No network connection. Check the connection and try again")
        case Application.PhotoStackViewModel.AccountBusy:
            return qsTr("The account is already being updated")
        case Application.PhotoStackViewModel.MediaGone:
            return goneText(stack ? stack.goneCount : 0)
        default:
            return qsTr("Impossible to download")
        }
    }

    function goneText(count) {
        if (count === 1)
            return qsTr("1 photo is no longer at the service")
        return qsTr("%1 photos are no longer at the service").arg(count)
    }

    function photoCountText(count) {
        var text = qsTr("<%n> photo(s)", "", Base.String.roundCount(count))
        var first = text.indexOf("<")
        var last = text.lastIndexOf(">")
        if (first < 0 || last < first)
            return text
        return text.substring(0, first) + Base.String.countToString(count) + text.substring(last + 1)
    }

    function updateLastUpdateText() {
        var time = stack && stack.stackInitialized ? stack.lastUpdateTime : null
        if (!time || isNaN(time.getTime())) {
            lastUpdateText = ""
            return
        }
        var now = new Date()
        if (Math.floor(now.getTime() / 1000) === Math.floor(time.getTime() / 1000))
            lastUpdateText = qsTr("Updated recently")
        else
            lastUpdateText = qsTr("Updated") + " "
                    + Base.Transform.timeToString(now.getTime() - time.getTime(), "left")
    }

    height: 64

    onStackChanged: updateLastUpdateText()
    onAddedChanged: updateLastUpdateText()

    Connections {
        target: root.stack
        function onLastUpdateTimeChanged() { root.updateLastUpdateText() }
    }

    Controls.Action {
        id: downloadAction
        enabled: root.viewModel !== null && searchBox.text !== ""
        onTriggered: root.viewModel.addInstagram(searchBox.text)
    }

    Controls.Action {
        id: updateAction
        enabled: root.stack !== null
        onTriggered: {
            if (root.stack.state === Application.PhotoStackViewModel.LoadState)
                root.stack.stop()
            else
                root.stack.update()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.baseColor

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Gui.Theme.palette.delimiterColor
        }
    }

    AmbrelGui.IconButton {
        id: backButton
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        iconSource: "qrc:/image/normal-left-arrow.png"
        iconWidth: 24
        iconHeight: 24
        onClicked: root.closeRequested()
    }

    Row {
        id: searchRow
        objectName: "searchRow"
        anchors.left: backButton.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        visible: !root.added

        AmbrelGui.SearchBox {
            id: searchBox
            objectName: "searchBox"
            anchors.verticalCenter: parent.verticalCenter
            width: 400
            focus: true
            placeholderText: qsTr("Enter Instagram username")
            contentState: root.looking ? Gui.TextFieldStates.LoadingState
                                       : root.inputErrorText !== "" ? Gui.TextFieldStates.ErrorState
                                                                    : Gui.TextFieldStates.DefaultState
            menu: AmbrelGui.TextFieldMenu { textField: searchBox }
            Keys.onReturnPressed: downloadAction.trigger()
            Keys.onEnterPressed: downloadAction.trigger()
        }

        AmbrelGui.PrimaryButton {
            id: downloadButton
            objectName: "downloadButton"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(105, implicitWidth)
            text: qsTr("Download")
            enabled: downloadAction.enabled
            onClicked: downloadAction.trigger()
        }

        AmbrelGui.Label {
            objectName: "inputErrorText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, searchRow.width - searchBox.width - downloadButton.width - 2 * searchRow.spacing)
            visible: text !== ""
            text: root.inputErrorText
            color: Gui.Theme.palette.errorColor
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    Row {
        id: accountRow
        objectName: "accountRow"
        anchors.left: backButton.right
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        visible: root.added

        Gui.RoundImage {
            objectName: "profilePicture"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            source: root.stack ? root.stack.profilePic : ""
        }

        AmbrelGui.Label {
            objectName: "titleText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.stack ? root.stack.title : ""
            font.weight: Gui.Theme.textMetrics.fontWeightMedium
        }

        AmbrelGui.Label {
            objectName: "photoCountText"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.stack !== null && root.stack.photosCount > 0
            text: visible ? root.photoCountText(root.stack.photosCount) : ""
            color: Gui.Theme.palette.textSecondaryColor
        }

        Gui.ColoredImage {
            id: errorIcon
            objectName: "errorIcon"
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            visible: root.stack !== null && root.stack.state === Application.PhotoStackViewModel.ErrorState
            source: "qrc:/image/error.png"
            color: Gui.Theme.palette.errorColor

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onEntered: {
                    if (!errorPopup.visible)
                        errorPopup.showPopup(errorIcon, Qt.AlignBottom)
                }
            }
        }

        AmbrelGui.Label {
            objectName: "lastUpdateText"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.stack !== null && root.stack.state !== Application.PhotoStackViewModel.LoadState
                     && root.stack.state !== Application.PhotoStackViewModel.ErrorState
            text: root.lastUpdateText
            color: Gui.Theme.palette.textSecondaryColor
        }

        // Photos given up, and the way to ask for them again.
        AmbrelGui.Label {
            objectName: "goneText"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.showsGone
            text: visible ? root.goneText(root.stack.goneCount) : ""
            color: Gui.Theme.palette.errorColor
        }

        AmbrelGui.LinkButton {
            objectName: "retryGoneButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.showsGone
            text: qsTr("Try again")
            onClicked: root.stack.retryGone()
        }

        Item {
            objectName: "updateControl"
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28

            readonly property bool loading: root.stack !== null
                                            && root.stack.state === Application.PhotoStackViewModel.LoadState

            AmbrelGui.Spinner {
                anchors.centerIn: parent
                visible: parent.loading
            }
            AmbrelGui.IconButton {
                objectName: "pauseButton"
                anchors.centerIn: parent
                visible: parent.loading
                iconSource: "qrc:/image/cross.png"
                iconWidth: 10
                iconHeight: 10
                backgroundVisible: false
                tooltipText: qsTr("Pause update")
                enabled: updateAction.enabled
                onClicked: updateAction.trigger()
            }
            AmbrelGui.IconButton {
                objectName: "refreshButton"
                anchors.centerIn: parent
                visible: !parent.loading
                iconSource: "qrc:/image/refresh.png"
                tooltipText: qsTr("Update posts")
                enabled: updateAction.enabled
                onClicked: updateAction.trigger()
            }
        }
    }

    AmbrelGui.ErrorPopup {
        id: errorPopup
        objectName: "errorPopup"
        descriptionText: root.stack ? root.errorMessage(root.stack.error) : ""
    }
}
