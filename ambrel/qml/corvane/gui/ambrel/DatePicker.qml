import QtQuick 2.15
import corvane.gui 1.0 as Gui

Gui.DatePicker {
    leftMargin: 12
    rightMargin: 12
    topMargin: 8
    titleHeight: 40
    weekdayHeight: 24
    gridHorizontalPadding: 2
    gridVerticalPadding: 2
    arrowSource: "qrc:/image/chevron_up.png"
    arrowPreviousTooltip: qsTr("Previous month")
    arrowNextTooltip: qsTr("Next month")

    Rectangle {
        anchors.fill: parent
        z: -1
        radius: 8
        color: Gui.Theme.palette.popupBackgroundColor
    }
}
