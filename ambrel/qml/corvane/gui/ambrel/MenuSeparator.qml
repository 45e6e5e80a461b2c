import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

T.MenuSeparator {
    implicitWidth: 200
    implicitHeight: 9
    contentItem: Rectangle {
        implicitHeight: 1
        color: Gui.Theme.palette.delimiterColor
    }
}
