import QtQuick 2.15
import corvane.gui 1.0 as Gui
import "ButtonKeys.js" as ButtonKeys

// An icon on a background that shows under the mouse and while pressed; the
// background is 1.4 times the icon, rounded up to an even size.
Rectangle {
    id: root

    property alias iconSource: icon.source
    property real iconWidth: 16
    property real iconHeight: 16
    property string tooltipText
    property bool backgroundVisible: true
    property alias containsMouse: mouseArea.containsMouse
    property alias pressed: mouseArea.pressed
    // Whether Tab reaches the button. A click gives no focus, so the focus
    // it has came from the keyboard: it shows the ring, and Return, Enter
    // and Space press the button.
    property bool focusable: false
    readonly property bool visualFocus: activeFocus

    signal clicked(var mouse)

    function evenSize(value) {
        var size = Math.ceil(value * 1.4)
        return size % 2 === 0 ? size : size + 1
    }

    implicitWidth: evenSize(iconWidth)
    implicitHeight: evenSize(iconHeight)
    radius: 4
    color: !backgroundVisible ? "transparent"
                              : mouseArea.pressed ? Gui.Theme.palette.mediumGrayBaseColor
                                                  : mouseArea.containsMouse ? Gui.Theme.palette.grayBaseColor
                                                                            : "transparent"
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity
    activeFocusOnTab: focusable
    Keys.onReturnPressed: ButtonKeys.pressOnEnter(keyPress, event)
    Keys.onEnterPressed: ButtonKeys.pressOnEnter(keyPress, event)
    Keys.onSpacePressed: ButtonKeys.pressOnEnter(keyPress, event)

    // The button as the keys see it: a press is a click without a mouse.
    QtObject {
        id: keyPress
        readonly property bool visualFocus: root.visualFocus
        readonly property bool enabled: root.enabled
        function clicked() { root.clicked(null) }
    }

    FocusFrame {
        visible: root.visualFocus
    }

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        width: root.iconWidth
        height: root.iconHeight
        sourceSize: Qt.size(root.iconWidth, root.iconHeight)
        color: mouseArea.containsMouse ? Gui.Theme.palette.textColor : Gui.Theme.palette.textSecondaryColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // The tooltip goes with the button too: a button that hides or
        // goes away under the pointer gets no exit.
        property bool tooltipShown: false
        function hideTooltip() {
            if (tooltipShown && typeof windowTooltip !== "undefined" && windowTooltip)
                windowTooltip.hideTooltip()
            tooltipShown = false
        }
        onEntered: {
            if (typeof windowTooltip !== "undefined" && windowTooltip && root.tooltipText !== "") {
                windowTooltip.showTooltip(root.tooltipText, root, Qt.AlignHCenter, Qt.AlignBottom)
                tooltipShown = true
            }
        }
        onExited: hideTooltip()
        onVisibleChanged: if (!visible) hideTooltip()
        Component.onDestruction: hideTooltip()
        onClicked: root.clicked(mouse)
    }
}
