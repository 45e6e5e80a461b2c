import QtQuick 2.15
import corvane.gui 1.0 as Gui

InfoPopup {
    descriptionColor: Gui.Theme.palette.errorColor
}
