import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import corvane.gui 1.0 as Gui

T.MenuSeparator {
    property bool hidden: false

    visible: !hidden
    implicitWidth: 200
    implicitHeight: hidden ? 0 : 9
    // A line of one pixel in the middle.
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
        implicitHeight: 1
        color: Gui.Theme.palette.delimiterColor
    }
}
