import QtQuick 2.15
import corvane.gui 1.0 as Gui

Gui.ComboBox {
    id: control

    indicatorSource: "qrc:/image/arrow.png"
    delegateHoverColor: Gui.Theme.palette.grayBaseColor
    delegatePressedColor: Gui.Theme.palette.mediumGrayBaseColor

    FocusFrame {
        spacing: 2
        radius: 6
        visible: control.visualFocus
    }
}
