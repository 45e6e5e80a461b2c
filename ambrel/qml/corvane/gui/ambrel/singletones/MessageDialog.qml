pragma Singleton
import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui

// The in-window message pop-up through which the views ask their questions.
// The main view makes itself its parent.
Gui.MessageDialog {
    id: dialog

    enum IconType {
        NoIcon,
        AppIcon,
        InfoIcon,
        SuccessIcon,
        QuestionIcon,
        WarningIcon,
        ErrorIcon
    }

    readonly property int noIcon: 0
    readonly property int appIcon: 1
    readonly property int infoIcon: 2
    readonly property int successIcon: 3
    readonly property int questionIcon: 4
    readonly property int warningIcon: 5
    readonly property int errorIcon: 6
    property bool useCustomIcon: false

    defaultIconType: infoIcon
    focusedButtonIndex: function() {
        var row = content ? content.buttonRepeater : null
        for (var i = 0; row && i < row.count; ++i) {
            var loader = row.itemAt(i)
            if (loader && loader.item && loader.item.activeFocus)
                return i
        }
        return -1
    }
    closeButtonSource: "qrc:/image/cross.png"
    buttonMinWidth: shownButtons.length >= 3 ? 147 : 213
    closeButtonComponent: AmbrelGui.IconButton {
        iconSource: dialog.closeButtonSource
        iconWidth: 14
        iconHeight: 14
    }
    popupBackground: Rectangle {
        radius: 8
        color: Gui.Theme.palette.popupBackgroundColor
    }

    iconSourceByType: function(type) {
        switch (type) {
        case appIcon: return "qrc:/image/logo.png"
        case infoIcon: return "qrc:/image/dialog_info_icon.png"
        case successIcon: return "qrc:/image/dialog_success_icon.png"
        case questionIcon: return "qrc:/image/dialog_question_icon.png"
        case warningIcon: return "qrc:/image/dialog_warning_icon.png"
        case errorIcon: return "qrc:/image/dialog_error_icon.png"
        default: return ""
        }
    }

    buttonComponentByRole: function(role) {
        switch (role) {
        case Gui.MessageDialog.AcceptButton: return primaryButton
        case Gui.MessageDialog.CriticalButton: return criticalButton
        default: return secondaryButton
        }
    }

    property Component primaryButton: AmbrelGui.PrimaryButton {}
    property Component secondaryButton: AmbrelGui.SecondaryButton {}
    property Component criticalButton: AmbrelGui.CriticalButton {}

    contentComponent: Item {
        id: content

        readonly property alias checkbox: checkbox
        readonly property alias buttonRow: buttonRow
        readonly property alias buttonRepeater: buttonRepeater
        readonly property bool hasIcon: dialog.shownIconSource.toString() !== ""

        implicitWidth: Math.max(dialog.popupMinWidth, buttonRow.implicitWidth + 48)
        implicitHeight: textColumn.y + textColumn.implicitHeight + 24 + buttonRow.height + 24

        Rectangle {
            id: iconCircle
            objectName: "iconCircle"
            x: 24
            y: 24
            width: dialog.iconWidth
            height: dialog.iconHeight
            radius: width / 2
            visible: content.hasIcon
            color: dialog.useCustomIcon ? "transparent"
                   : dialog.shownIconType === dialog.errorIcon ? Gui.Theme.palette.errorColor
                                                                : Gui.Theme.palette.primaryColor
            Image {
                anchors.centerIn: parent
                width: dialog.useCustomIcon ? parent.width : 20
                height: width
                sourceSize: Qt.size(width, height)
                source: dialog.shownIconSource
            }
        }

        Column {
            id: textColumn
            x: content.hasIcon ? iconCircle.x + iconCircle.width + 16 : 24
            y: 24
            width: content.width - x - 56
            spacing: 8

            AmbrelGui.Label {
                objectName: "titleLabel"
                width: parent.width
                text: dialog.shownTitle
                visible: text !== ""
                wrapMode: Text.Wrap
                font.pixelSize: Gui.Theme.textMetrics.h3PixelSize
                font.weight: Font.DemiBold
            }
            AmbrelGui.Label {
                objectName: "textLabel"
                width: parent.width
                text: dialog.shownText
                visible: text !== ""
                wrapMode: Text.Wrap
                color: Gui.Theme.palette.textColor
            }
            AmbrelGui.Checkbox {
                id: checkbox
                objectName: "checkbox"
                visible: dialog.shownCheckbox
                text: dialog.shownCheckboxText
            }
        }

        Row {
            id: buttonRow
            objectName: "buttonRow"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            spacing: 16
            layoutDirection: Base.Platform.isMac() ? Qt.RightToLeft : Qt.LeftToRight

            // The row follows the shown buttons themselves, not their count:
            // each delegate reads its own description, so a box with as
            // many buttons as the one before never shows the old labels.
            Repeater {
                id: buttonRepeater
                model: dialog.shownButtons
                Loader {
                    readonly property var button: index < dialog.shownButtons.length
                                                  ? dialog.shownButtons[index] : null
                    sourceComponent: dialog.buttonComponentByRole(button ? button.role : -1)
                    onLoaded: {
                        item.text = Qt.binding(function() { return button ? button.text : "" })
                        item.width = Qt.binding(function() {
                            return Math.max(dialog.buttonMinWidth, item.implicitWidth)
                        })
                        if (index === dialog.defaultButtonIndex())
                            content.focusDefault(item)
                        item.clicked.connect(function() { dialog.triggerButton(index, checkbox.checked) })
                    }
                }
            }
        }

        // The default button takes the focus with its ring, so the user
        // sees what Enter presses.
        function focusDefault(item) {
            // A button that got the focus with the pop-up shows no ring; the
            // reason changes only with the focus itself.
            if (item.activeFocus && !item.visualFocus)
                item.focus = false
            item.forceActiveFocus(Qt.TabFocusReason)
        }

        // Every opening gives the default button the focus, also when the
        // row kept its buttons; once more when the pop-up has taken the
        // focus at the end of its opening, which loses the ring.
        function focusDefaultButton() {
            if (dialog.focusedButtonIndex() >= 0
                    && buttonRepeater.itemAt(dialog.focusedButtonIndex()).item.visualFocus)
                return
            var loader = buttonRepeater.itemAt(dialog.defaultButtonIndex())
            if (loader && loader.item)
                content.focusDefault(loader.item)
        }
        Connections {
            target: dialog
            function onOpenedChanged() {
                if (dialog.opened)
                    content.focusDefaultButton()
            }
            function onFullyOpened() {
                content.focusDefaultButton()
            }
        }
    }
}
