import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls

// The protocol of the message pop-up: set the properties, call openDialog().
// The values go to the content, every property returns to its default and
// the pop-up opens. The styling supplies the content and the buttons.
// `buttons` lists { text, role, callback, escape, default }: `escape` marks
// the button Escape presses where the role alone does not tell; `default`
// the button that has the focus when the pop-up opens and that Enter
// presses while no button has the focus, where that is not the accept button
// (a question whose acceptance discards work marks its Cancel).
Item {
    id: root

    enum ButtonType {
        AcceptButton,
        RejectButton,
        CriticalButton
    }

    property string defaultTitle: ""
    property string defaultText: ""
    property url defaultIconSource: ""
    property bool defaultShowCheckbox: false
    property string defaultCheckboxText: qsTr("Do not ask again")
    property var defaultButtons: null
    property int defaultIconType: -1
    property bool defaultClosable: true

    property string title: defaultTitle
    property string text: defaultText
    property url iconSource: defaultIconSource
    property bool showCheckbox: defaultShowCheckbox
    property string checkboxText: defaultCheckboxText
    property var buttons: defaultButtons
    property int iconType: defaultIconType
    property bool closable: defaultClosable

    readonly property bool opened: popup.visible
    // The pop-up has finished opening and holds the keyboard focus.
    signal fullyOpened()
    readonly property Item content: contentLoader.item

    // From the styling component.
    property Component contentComponent
    property url closeButtonSource
    property var iconSourceByType: function(type) { return "" }
    property var buttonComponentByRole: function(role) { return null }
    property Component closeButtonComponent: IconButton {
        width: 20
        height: 20
        iconSource: root.closeButtonSource
    }
    property Component popupBackground: Rectangle {
        color: Theme.palette.mutedBaseColor
        radius: 4
    }
    property real popupMinWidth: 490
    property real popupMinHeight: 168
    property real buttonMinWidth: 220
    property real iconWidth: 32
    property real iconHeight: 32
    // The index among the shown buttons of the button item that has the
    // keyboard focus, or -1; from the styling, which makes the buttons.
    property var focusedButtonIndex: function() { return -1 }

    // What the content shows; set by openDialog().
    property string shownTitle
    property string shownText
    property url shownIconSource
    property int shownIconType: -1
    property bool shownCheckbox: false
    property string shownCheckboxText
    property var shownButtons: []
    property bool shownClosable: true

    function openDialog() {
        shownTitle = title
        shownText = text
        shownIconSource = iconSource.toString() !== "" ? iconSource : iconSourceByType(iconType)
        shownIconType = iconType
        shownCheckbox = showCheckbox
        shownCheckboxText = checkboxText
        shownButtons = buttons ? buttons : []
        shownClosable = closable
        // With an escape button Escape presses it (the keys below); without
        // one it closes a closable pop-up.
        var escapeCloses = closable && escapeButtonIndex() < 0
        popup.closePolicy = closable ? (escapeCloses ? Controls.Popup.CloseOnEscape : 0)
                                       | Controls.Popup.CloseOnPressOutside
                                     : Controls.Popup.NoAutoClose

        title = Qt.binding(function() { return defaultTitle })
        text = Qt.binding(function() { return defaultText })
        iconSource = Qt.binding(function() { return defaultIconSource })
        showCheckbox = Qt.binding(function() { return defaultShowCheckbox })
        checkboxText = Qt.binding(function() { return defaultCheckboxText })
        buttons = Qt.binding(function() { return defaultButtons })
        iconType = Qt.binding(function() { return defaultIconType })
        closable = Qt.binding(function() { return defaultClosable })

        popup.open()
    }

    function closeDialog() {
        popup.close()
    }

    // The first shown button of `role`, or -1.
    function buttonIndexOf(role) {
        for (var i = 0; i < shownButtons.length; ++i)
            if (shownButtons[i] && shownButtons[i].role === role)
                return i
        return -1
    }

    // The button marked `default`, else the first accept button, else the
    // only button; -1 when there is none.
    function defaultButtonIndex() {
        for (var i = 0; i < shownButtons.length; ++i)
            if (shownButtons[i] && shownButtons[i]["default"] === true)
                return i
        var index = buttonIndexOf(MessageDialog.AcceptButton)
        if (index < 0 && shownButtons.length === 1)
            index = 0
        return index
    }

    // Enter and Return: the focused button, else the default button.
    function pressDefault(checked) {
        var index = focusedButtonIndex()
        if (index < 0)
            index = defaultButtonIndex()
        if (index >= 0)
            triggerButton(index, checked)
    }

    // The button Escape presses, or -1: the one marked `escape`, else the
    // only reject button. Among several reject buttons none is guessed, as
    // one of them may open something.
    function escapeButtonIndex() {
        var rejects = []
        for (var i = 0; i < shownButtons.length; ++i) {
            var button = shownButtons[i]
            if (!button)
                continue
            if (button.escape === true)
                return i
            if (button.role === MessageDialog.RejectButton)
                rejects.push(i)
        }
        return rejects.length === 1 ? rejects[0] : -1
    }

    // Escape: the escape button; without one a closable pop-up just closes.
    function pressCancel(checked) {
        var index = escapeButtonIndex()
        if (index >= 0)
            triggerButton(index, checked)
        else if (shownClosable)
            closeDialog()
    }

    // Runs the callback of the button at `index` of the shown buttons, with
    // the check box state when its row shows, then closes. (A row model
    // hands its delegates copies without the functions.)
    function triggerButton(index, checked) {
        var button = shownButtons[index]
        if (button && typeof button.callback === "function") {
            if (shownCheckbox)
                button.callback(!!checked)
            else
                button.callback()
        }
        closeDialog()
    }

    anchors.centerIn: parent
    width: popup.width
    height: popup.height

    Controls.Popup {
        id: popup
        objectName: "messageDialogPopup"
        modal: true
        // The keys go to the pop-up while it shows.
        focus: true
        padding: 0
        width: Math.max(root.popupMinWidth, contentLoader.item ? contentLoader.item.implicitWidth : 0)
        height: Math.max(root.popupMinHeight, contentLoader.item ? contentLoader.item.implicitHeight : 0)
        background: Loader { sourceComponent: root.popupBackground }
        onOpened: root.fullyOpened()

        contentItem: Item {
            readonly property bool checked: !!(contentLoader.item && contentLoader.item.checkbox
                                               && contentLoader.item.checkbox.checked)

            Keys.onReturnPressed: root.pressDefault(checked)
            Keys.onEnterPressed: root.pressDefault(checked)
            Keys.onEscapePressed: root.pressCancel(checked)

            Loader {
                id: contentLoader
                anchors.fill: parent
                sourceComponent: root.contentComponent
                focus: true
            }

            Loader {
                id: closeButton
                objectName: "closeButton"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 20
                active: root.shownClosable
                visible: active
                sourceComponent: root.closeButtonComponent
            }

            Connections {
                target: closeButton.item
                ignoreUnknownSignals: true
                function onClicked() { root.closeDialog() }
            }
        }
    }
}
