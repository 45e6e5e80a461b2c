import QtQuick 2.15
import corvane.gui 1.0 as Gui

// The account page of an online service: the avatar when logged in, and
// the log-in or log-out button.
FlickableContent {
    id: root

    property string serviceName
    property string description
    property url userAvatar
    property string userName
    readonly property bool loggedIn: userAvatar.toString() !== "" || userName !== ""

    signal logInRequested()
    signal logOutRequested()
    signal closeRequested()

    Label {
        text: root.serviceName
        font.pixelSize: Gui.Theme.textMetrics.h2PixelSize
        font.weight: Font.DemiBold
    }

    Label {
        width: parent.width
        text: root.description
        visible: text !== ""
        wrapMode: Text.Wrap
        color: Gui.Theme.palette.alternateTextColor
    }

    Row {
        spacing: 12
        visible: root.loggedIn

        Gui.RoundImage {
            width: 48
            height: 48
            source: root.userAvatar
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: root.userName
            font.weight: Font.DemiBold
        }
    }

    PrimaryButton {
        objectName: "logInButton"
        visible: !root.loggedIn
        text: qsTr("Log In")
        onClicked: root.logInRequested()
    }

    CriticalButton {
        objectName: "logOutButton"
        visible: root.loggedIn
        text: qsTr("Log Out")
        onClicked: root.logOutRequested()
    }
}
