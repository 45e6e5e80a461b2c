import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui
import corvane.gui 1.1 as Gui11
import "ButtonKeys.js" as ButtonKeys

// The standard filled button.
T.Button {
    id: control

    property url iconSource
    property real iconRotation: 0
    property int iconAlignment: Qt.AlignLeft
    property color backgroundColor: Gui.Theme.palette.primaryColor
    property color textColor: Gui.Theme.palette.buttonTextColor !== undefined ? Gui.Theme.palette.buttonTextColor
                                                                              : "#FFFFFF"
    property color buttonHoveredColor: Gui.Theme.palette.buttonHoveredColor !== undefined
                                       ? Gui.Theme.palette.buttonHoveredColor : backgroundColor
    property color buttonPressedColor: Gui.Theme.palette.buttonPressedColor !== undefined
                                       ? Gui.Theme.palette.buttonPressedColor : backgroundColor
    property bool clickable: true
    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property real radius: 4
    property int elide: Text.ElideRight

    implicitHeight: 40
    implicitWidth: Math.max(100, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: Gui.Theme.textMetrics.h5PixelSize
    font.weight: Gui.Theme.textMetrics.fontWeightMedium
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Gui.Theme.palette.disabledOpacity
    Keys.onReturnPressed: ButtonKeys.pressOnEnter(control, event)
    Keys.onEnterPressed: ButtonKeys.pressOnEnter(control, event)

    onHoveredChanged: {
        if (typeof windowTooltip === "undefined" || !windowTooltip || tooltipText === "")
            return
        if (hovered)
            windowTooltip.showTooltip(tooltipText, control, tooltipAlign, Qt.AlignBottom)
        else
            windowTooltip.hideTooltip()
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 8
            layoutDirection: control.iconAlignment === Qt.AlignRight ? Qt.RightToLeft : Qt.LeftToRight

            Gui.ColoredImage {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconSource.toString() !== ""
                source: control.iconSource
                rotation: control.iconRotation
                color: control.textColor
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.parent.width)
                text: control.text
                font: control.font
                color: control.textColor
                elide: control.elide
            }
        }
    }

    background: Rectangle {
        radius: control.radius
        color: !control.clickable ? control.backgroundColor
                                  : control.down ? control.buttonPressedColor
                                                 : control.hovered ? control.buttonHoveredColor
                                                                   : control.backgroundColor

        FocusFrame {
            visible: control.visualFocus
        }
    }
}
