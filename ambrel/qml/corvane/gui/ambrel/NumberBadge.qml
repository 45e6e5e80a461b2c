import QtQuick 2.15
import corvane.gui 1.0 as Gui

Badge {
    property int number: 0

    text: number > 99 ? "99+" : number
    visible: number > 0
    color: Gui.Theme.palette.errorColor
}
