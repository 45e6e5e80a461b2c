import QtQuick 2.15
import corvane.gui 1.0 as Gui

SecondaryButton {
    textColor: Gui.Theme.palette.errorColor
}
