import QtQuick 2.15
import corvane.gui 1.0 as Gui

PrimaryButton {
    backgroundColor: Gui.Theme.palette.secondaryButtonColor
    buttonHoveredColor: Gui.Theme.palette.secondaryButtonHoveredColor
    buttonPressedColor: Gui.Theme.palette.secondaryButtonPressedColor
    textColor: Gui.Theme.palette.textColor
}
