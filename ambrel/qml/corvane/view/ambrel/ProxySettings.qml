import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui

// The proxy page: a switch for the proxy in force and, below its header,
// the form that edits it. `viewModel` offers the proxy view model as
// `proxy`.
AmbrelGui.FlickableContent {
    id: root

    property var viewModel: null
    readonly property var proxy: viewModel ? viewModel.proxy : null
    readonly property alias form: form

    function openForm() {
        form.opened = true
        form.forceActiveFocus()
    }

    function closeForm() {
        form.opened = false
        proxySwitch.checked = proxy ? proxy.enabled : false
    }

    Item {
        width: parent.width
        height: form.height

        SetupProxy {
            id: form
            objectName: "setupProxy"
            x: 24
            viewModel: root.proxy ? root.proxy.setupProxyViewModel : null

            onCanceled: {
                if (!opened)
                    return
                root.closeForm()
                var proxy = root.proxy
                Qt.callLater(function() { if (proxy) proxy.resetSetup() })
            }
            onSaved: {
                if (!opened)
                    return
                root.closeForm()
                if (root.proxy)
                    root.proxy.setup()
            }
            onReset: {
                if (root.proxy)
                    root.proxy.resetProxyValues()
            }

            Item {
                id: header
                objectName: "proxyHeader"
                anchors.fill: parent

                readonly property bool editable: !!root.proxy && root.proxy.enabled && !form.opened

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (header.editable)
                            root.openForm()
                    }
                }

                AmbrelGui.Label {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Enable Proxy")
                }

                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12

                    // The Edit button and the proxy server share one place.
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(editButton.implicitWidth, serverText.implicitWidth)
                        height: Math.max(editButton.implicitHeight, serverText.implicitHeight)

                        AmbrelGui.LinkButton {
                            id: editButton
                            objectName: "editButton"
                            readonly property bool shown: header.editable && headerHover.containsMouse
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Edit")
                            // Stays clickable while pressed, when the hover may
                            // move to the button.
                            visible: header.editable
                            opacity: shown ? 1 : 0
                            onClicked: root.openForm()
                        }

                        AmbrelGui.Label {
                            id: serverText
                            objectName: "proxyServer"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !editButton.shown && !!root.proxy && root.proxy.proxyDefined
                            text: root.proxy ? root.proxy.host + ":" + root.proxy.port : ""
                            color: root.proxy && root.proxy.enabled ? Gui.Theme.palette.primaryColor
                                                                    : Gui.Theme.palette.textSecondaryColor
                        }
                    }

                    AmbrelGui.Switch {
                        id: proxySwitch
                        objectName: "proxySwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: !!root.proxy && root.proxy.enabled
                        onToggled: {
                            if (!root.proxy)
                                return
                            if (root.proxy.proxyDefined)
                                root.proxy.enabled = checked
                            else if (form.opened)
                                root.closeForm()
                            else
                                root.openForm()
                        }
                    }
                }

                // On top, so that the buttons below cannot take the hover
                // from the header; clicks pass through.
                MouseArea {
                    id: headerHover
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                }
            }
        }
    }

    Connections {
        target: root.proxy
        function onProxyEnabledChanged() { proxySwitch.checked = root.proxy.enabled }
    }
}
