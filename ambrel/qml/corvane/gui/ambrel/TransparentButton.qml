import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui

PrimaryButton {
    backgroundColor: "transparent"
    buttonHoveredColor: Base.Graphics.setAlpha(Gui.Theme.palette.primaryColor, 0.08)
    buttonPressedColor: Base.Graphics.setAlpha(Gui.Theme.palette.primaryColor, 0.16)
    textColor: Gui.Theme.palette.primaryColor
}
