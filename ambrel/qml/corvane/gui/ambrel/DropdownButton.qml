import QtQuick 2.15
import corvane.gui 1.0 as Gui

// A flat combo box: the current text and an arrow, no frame.
Gui.ComboBox {
    id: control

    implicitWidth: contentItem.implicitWidth + 30
    indicatorSource: "qrc:/image/arrow.png"
    delegateHoverColor: Gui.Theme.palette.grayBaseColor
    delegatePressedColor: Gui.Theme.palette.mediumGrayBaseColor

    background: Rectangle {
        radius: 4
        color: control.hovered ? Gui.Theme.palette.lightGrayBaseColor : "transparent"
    }
}
