import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls

// Shows one component at a time in a modal pop-up over a faded parent.
Item {
    id: root

    readonly property bool active: loader.active && loader.status === Loader.Ready
    readonly property Item item: loader.item
    readonly property Component sourceComponent: loader.sourceComponent
    readonly property bool opened: popup.visible

    signal aboutToShow()
    signal aboutToHide()

    function showDialog(component) {
        loader.sourceComponent = undefined
        if (!popup.visible) {
            sizeAnimation.enabled = false
            popup.open()
        } else {
            sizeAnimation.enabled = true
        }
        loader.sourceComponent = component
        if (loader.item)
            loader.item.forceActiveFocus()
    }

    function closeDialog() {
        popup.close()
    }

    anchors.fill: parent
    z: 1000

    Rectangle {
        id: fade
        objectName: "fadeLayer"
        anchors.fill: parent
        color: Theme.palette.fadeLightColor
        opacity: popup.visible ? 0.6 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel.accepted = true
        }
    }

    Controls.Popup {
        id: popup
        objectName: "modalDialogPopup"
        parent: root
        modal: true
        dim: false
        padding: 0
        background: null
        closePolicy: Controls.Popup.NoAutoClose
        x: Math.round((root.width - width) / 2)
        y: Math.round((root.height - height) / 2)
        width: loader.item ? loader.item.width : 0
        height: loader.item && loader.item.maxHeight !== undefined ? loader.item.maxHeight
                                                                 : loader.item ? loader.item.height : 0

        Behavior on width { id: sizeAnimation; enabled: false; NumberAnimation { duration: 150 } }
        Behavior on height { enabled: sizeAnimation.enabled; NumberAnimation { duration: 150 } }

        contentItem: Item {
            transform: Translate { id: shift }

            Loader {
                id: loader
                focus: true
            }
        }

        enter: Transition {
            ParallelAnimation {
                NumberAnimation { target: shift; property: "y"; from: -20; to: 0; duration: 200; easing.type: Easing.OutCubic }
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
            }
        }
        exit: Transition {
            ParallelAnimation {
                NumberAnimation { target: shift; property: "y"; from: 0; to: -20; duration: 200; easing.type: Easing.InCubic }
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 250 }
            }
        }

        onAboutToShow: root.aboutToShow()
        onAboutToHide: root.aboutToHide()
        onClosed: {
            loader.sourceComponent = undefined
            sizeAnimation.enabled = false
        }
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onCloseRequested() { root.closeDialog() }
    }
}
