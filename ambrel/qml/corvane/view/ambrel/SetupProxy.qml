import QtQuick 2.15
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui

// The proxy form: a header row given by the page, and while `opened` the
// proxy type, host, port, login and password of a proxy set-up view model
// with Save and Cancel. Edits go into the view model trimmed; the view
// model's changes come back into the fields.
FocusScope {
    id: root

    property var viewModel: null
    property bool opened: false
    default property alias headerContent: headerArea.data
    property real headerHeight: 40

    // Blanks around a value do not count.
    readonly property bool canSave: hostField.value !== "" && portField.value !== "" && portField.acceptableInput
                                    && (loginField.value === "") === (passwordField.value === "")
    readonly property bool canReset: hostField.value === "" && portField.value === ""
                                     && loginField.value === "" && passwordField.value === ""
    readonly property real openedHeight: headerArea.height + content.height

    signal canceled()
    signal saved()
    signal reset()

    function cancel() {
        canceled()
    }

    function save() {
        if (canSave)
            saved()
        else if (canReset)
            reset()
    }

    // Writes a field's trimmed text into the view model's property.
    // (`textEdited` comes before the field's `value` follows the text.)
    function store(field, name) {
        var value = field.text.trim()
        if (viewModel && viewModel[name] !== value)
            viewModel[name] = value
    }

    // Brings the view model's property back into a field.
    function load(field, name) {
        if (viewModel && field.text !== viewModel[name])
            field.text = viewModel[name]
    }

    function loadAll() {
        load(hostField, "host")
        load(portField, "port")
        load(loginField, "login")
        load(passwordField, "password")
    }

    // A titled field: the title on the left, the 258 by 40 field on the right.
    component FieldRow: Item {
        property alias title: label.text
        default property alias field: fieldArea.data
        width: parent ? parent.width : 0
        height: 40
        AmbrelGui.Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 258 - 12
            elide: Text.ElideRight
        }
        Item {
            id: fieldArea
            anchors.right: parent.right
            width: 258
            height: 40
        }
    }

    width: 420
    height: headerArea.height + (opened ? content.height : 0)
    clip: true

    Behavior on height { NumberAnimation { duration: 100 } }

    onViewModelChanged: loadAll()
    Keys.onEscapePressed: cancel()
    Keys.onReturnPressed: save()
    Keys.onEnterPressed: save()

    Connections {
        target: root.viewModel
        function onHostChanged() { root.load(hostField, "host") }
        function onPortChanged() { root.load(portField, "port") }
        function onLoginChanged() { root.load(loginField, "login") }
        function onPasswordChanged() { root.load(passwordField, "password") }
    }

    Item {
        id: headerArea
        width: parent.width
        height: root.headerHeight
    }

    Column {
        id: content
        y: headerArea.height
        width: parent.width
        topPadding: 12
        bottomPadding: 12
        spacing: 12
        visible: root.opened || root.height > headerArea.height

        FieldRow {
            title: qsTr("Proxy Type")
            AmbrelGui.ComboBox {
                objectName: "proxyTypeBox"
                anchors.fill: parent
                model: root.viewModel ? root.viewModel.proxyTypeList.list : []
                currentIndex: root.viewModel ? root.viewModel.proxyTypeList.index : -1
                onActivated: {
                    if (root.viewModel)
                        root.viewModel.proxyTypeList.index = index
                }
            }
        }
        FieldRow {
            title: qsTr("Host")
            AmbrelGui.TextField {
                id: hostField
                readonly property string value: text.trim()
                objectName: "hostField"
                anchors.fill: parent
                onTextEdited: root.store(hostField, "host")
            }
        }
        FieldRow {
            title: qsTr("Port")
            AmbrelGui.TextField {
                id: portField
                readonly property string value: text.trim()
                objectName: "portField"
                anchors.fill: parent
                validator: IntValidator { bottom: 1; top: 99999 }
                onTextEdited: root.store(portField, "port")
            }
        }
        FieldRow {
            title: qsTr("Login")
            AmbrelGui.TextField {
                id: loginField
                readonly property string value: text.trim()
                objectName: "loginField"
                anchors.fill: parent
                onTextEdited: root.store(loginField, "login")
            }
        }
        FieldRow {
            title: qsTr("Password")
            AmbrelGui.TextField {
                id: passwordField
                readonly property string value: text.trim()
                objectName: "passwordField"
                anchors.fill: parent
                echoMode: TextInput.Password
                onTextEdited: root.store(passwordField, "password")
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 12
            AmbrelGui.SecondaryButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.cancel()
            }
            AmbrelGui.PrimaryButton {
                objectName: "saveButton"
                text: qsTr("Save")
                enabled: root.canSave || root.canReset
                onClicked: root.save()
            }
        }
    }
}
