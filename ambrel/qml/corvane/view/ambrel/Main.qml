import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import QtGraphicalEffects 1.15
import corvane.gui 1.1 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import corvane.notification 1.0 as Notifications
import corvane.view.apputils 1.0 as AppUtils

// The main window of the in-house look: a stack of screens, the banner at
// the bottom, the notification pop-ups at the top right and the control
// panel. The window owns the in-window message popup.
AppUtils.Main {
    id: root

    property alias screens: screens
    property alias advertisement: advertisement
    property alias notificationList: notificationList
    property alias controlPanelPopup: controlPanelPopup
    property alias tooltip: tooltip
    readonly property Component notificationDelegate: notificationCard
    readonly property var adReceiver: viewModel && viewModel.adReceiver ? viewModel.adReceiver : null
    // A question, a message or an in-window dialog is up: as under a
    // desktop modal dialog, the window's own shortcuts and menus wait and
    // only its keys act.
    readonly property bool modalOpen: AmbrelGui.MessageDialog.opened || dialogLoader.opened

    // Shows the banner of advertisement `banner`; without an id it shows no
    // picture.
    function showAdvertisement(url, text, banner) {
        advertisement.show(banner ? "image://bannerProvider/" + banner : "", "", banner)
    }

    color: Gui.Theme.palette.darkTheme ? Gui.Theme.palette.baseDarkThemeColor
                                       : Gui.Theme.palette.lightGrayBaseColor
    dialogMinimizeButton: true
    dialogMaximizeButton: true
    dialogMinWidth: 950
    dialogMinHeight: 640
    windowTooltip: tooltip
    windowMenuBarComponent: Component { AmbrelGui.MenuBar {} }

    Component.onCompleted: AmbrelGui.MessageDialog.parent = root

    Component {
        id: notificationCard
        Notification {}
    }

    Controls.StackView {
        id: screens
        objectName: "screens"
        anchors.fill: parent
        clip: true
        focus: true
        Keys.forwardTo: currentItem ? [currentItem] : []
    }

    AmbrelGui.Advertisement {
        id: advertisement
        objectName: "advertisement"

        readonly property Item screen: screens.currentItem
        readonly property real centerOffset: screen && screen.contentHorizontalCenterOffset !== undefined
                                             ? screen.contentHorizontalCenterOffset : 0

        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: screens.horizontalCenter
        anchors.horizontalCenterOffset: centerOffset
        width: screen && screen.minContentWidth !== undefined ? screen.minContentWidth : 902
        color: "transparent"
        onAdvertisementClicked: {
            if (root.adReceiver)
                root.adReceiver.showAdvertisement()
        }
        onAdvertisementClosed: {
            if (root.adReceiver)
                root.adReceiver.advertisementEnabled = false
        }
    }

    Connections {
        target: root.adReceiver
        function onAdvertisementReceived(url, text, banner) { root.showAdvertisement(url, text, banner) }
    }

    Notifications.List {
        id: notificationList
        objectName: "notificationList"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        defaultNotificationWidth: 348
        delegate: notificationCard
    }

    // While the control panel shows, the window behind it is blurred; a
    // click on the blur closes the panel.
    MouseArea {
        objectName: "controlPanelShade"
        anchors.fill: parent
        z: 99
        visible: controlPanelPopup.visible
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: controlPanelPopup.close()
        onWheel: wheel.accepted = true

        FastBlur {
            objectName: "controlPanelBlur"
            anchors.fill: parent
            source: parent.visible ? screens : null
            radius: 32
        }
    }

    AmbrelGui.ControlPanelPopup {
        id: controlPanelPopup
        objectName: "controlPanelPopup"
        z: 100
        panel.notificationDelegate: notificationCard
        panel.newsCenter: root.viewModel ? root.viewModel.newsCenter : null
        onPreferencesRequested: root.preferencesAction.trigger()
    }

    AmbrelGui.Tooltip {
        id: tooltip
        z: 1000
    }
}
