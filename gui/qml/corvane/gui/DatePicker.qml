import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import corvane.base 1.0 as Base
import corvane.gui 1.1 as Gui

// A calendar: a title with arrows, the weekday names and a vertical list of
// month grids of six weeks. Consecutive grids overlap by two day rows, so
// scrolling runs through the weeks without gaps.
Item {
    id: picker

    property date minimumDate: new Date(2000, 0, 1, 0, 0, 0)
    property date maximumDate: new Date(2050, 11, 31, 23, 59, 59)
    property date selectedDate: new Date()
    property var daysOrderLocale: Qt.locale()
    property real timeZoneOffset: 0
    property real dayDelegateWidth: 37
    property real dayDelegateHeight: 37

    property real leftMargin: 0
    property real rightMargin: 0
    property real topMargin: 0
    property real titleHeight: 40
    property int titlePixelSize: Theme.textMetrics.h3PixelSize
    property real weekdayHeight: 24
    property int weekdayPixelSize: Theme.textMetrics.pixelSize + 3
    property int dayPixelSize: Theme.textMetrics.h5PixelSize
    property url arrowSource
    property string arrowPreviousTooltip
    property string arrowNextTooltip
    property real gridHorizontalPadding: 0
    property real gridVerticalPadding: 0

    readonly property int firstMonthIndex: minimumDate.getFullYear() * 12 + minimumDate.getMonth()
    readonly property int monthCount: Math.max(0, maximumDate.getFullYear() * 12 + maximumDate.getMonth()
                                                  - firstMonthIndex + 1)
    readonly property int currentIndex: list.shownIndex
    readonly property int currentYear: Math.floor((firstMonthIndex + currentIndex) / 12)
    readonly property int currentMonth: (firstMonthIndex + currentIndex) % 12
    readonly property real rowHeight: dayDelegateHeight + gridVerticalPadding

    readonly property alias previousAction: previousAction
    readonly property alias nextAction: nextAction

    signal dateClicked()

    function monthStart(index) {
        var absolute = firstMonthIndex + index
        return new Date(Math.floor(absolute / 12), absolute % 12, 1)
    }

    function daysInMonth(index) {
        var absolute = firstMonthIndex + index
        return new Date(Math.floor(absolute / 12), absolute % 12 + 1, 0).getDate()
    }

    // Grid columns before day 1; a month that starts on the first weekday
    // begins in the second row.
    function leadingDays(index) {
        var offset = (monthStart(index).getDay() - daysOrderLocale.firstDayOfWeek + 7) % 7
        return offset === 0 ? 7 : offset
    }

    function startsOnFirstWeekday(index) {
        return leadingDays(index) === 7
    }

    function fillsSixWeeks(index) {
        return leadingDays(index) + daysInMonth(index) > 35
    }

    function isShifted(index) {
        if (index <= 0)
            return false
        return (fillsSixWeeks(index - 1) || startsOnFirstWeekday(index - 1))
                && !startsOnFirstWeekday(index)
    }

    function dayStart(date) {
        return new Date(date.getFullYear(), date.getMonth(), date.getDate())
    }

    // A date counts when it is valid and its day overlaps the range.
    function dateCounts(date) {
        if (!Base.DateUtils.isValid(date))
            return false
        var start = dayStart(date)
        var end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1)
        return start.getTime() <= maximumDate.getTime() && end.getTime() > minimumDate.getTime()
    }

    function monthIndexOf(date) {
        return date.getFullYear() * 12 + date.getMonth() - firstMonthIndex
    }

    // The selected date, else today (the maximum date when earlier), else
    // the last month.
    function startMonthIndex() {
        if (dateCounts(selectedDate))
            return monthIndexOf(selectedDate)
        var today = new Date()
        if (today.getTime() > maximumDate.getTime())
            today = maximumDate
        if (dateCounts(today))
            return monthIndexOf(today)
        return monthCount - 1
    }

    function goToSelectedDate() {
        if (monthCount <= 0)
            return
        scrollAnimation.stop()
        list.positionViewAtIndex(startMonthIndex(), ListView.Beginning)
        list.updateShownIndex()
    }

    function scrollToMonth(index) {
        if (index < 0 || index >= monthCount)
            return
        var item = list.itemAtIndex(index)
        var target
        if (item)
            target = item.y
        else
            target = list.contentY + (index < currentIndex ? -list.height : list.height)
        scrollAnimation.stop()
        scrollAnimation.to = target
        scrollAnimation.start()
    }

    implicitWidth: leftMargin + rightMargin + 7 * (dayDelegateWidth + gridHorizontalPadding)
    implicitHeight: topMargin + titleHeight + weekdayHeight + 6 * rowHeight

    onSelectedDateChanged: goToSelectedDate()
    onMinimumDateChanged: Qt.callLater(goToSelectedDate)
    onMaximumDateChanged: Qt.callLater(goToSelectedDate)
    Component.onCompleted: goToSelectedDate()

    Controls.Action {
        id: previousAction
        shortcut: StandardKey.MoveToPreviousPage
        enabled: picker.currentIndex > 0
        onTriggered: picker.scrollToMonth(picker.currentIndex - 1)
    }

    Controls.Action {
        id: nextAction
        shortcut: StandardKey.MoveToNextPage
        enabled: picker.currentIndex < picker.monthCount - 1
        onTriggered: picker.scrollToMonth(picker.currentIndex + 1)
    }

    Item {
        id: titleRow
        x: picker.leftMargin
        y: picker.topMargin
        width: picker.width - picker.leftMargin - picker.rightMargin
        height: picker.titleHeight

        Label {
            objectName: "monthTitle"
            anchors.left: parent.left
            anchors.leftMargin: picker.gridHorizontalPadding / 2 + 8
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: picker.titlePixelSize
            font.weight: Font.DemiBold
            text: Base.Transform.standaloneMonthName(picker.currentMonth + 1) + " " + picker.currentYear
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Gui.IconButton {
                width: 28
                height: 28
                iconSource: picker.arrowSource
                iconRotation: 270
                enabled: previousAction.enabled
                tooltipText: picker.arrowPreviousTooltip
                onClicked: previousAction.trigger()
            }

            Gui.IconButton {
                width: 28
                height: 28
                iconSource: picker.arrowSource
                iconRotation: 90
                enabled: nextAction.enabled
                tooltipText: picker.arrowNextTooltip
                onClicked: nextAction.trigger()
            }
        }
    }

    Row {
        id: weekdays
        x: picker.leftMargin
        y: titleRow.y + titleRow.height
        height: picker.weekdayHeight

        Repeater {
            model: 7
            Label {
                width: picker.dayDelegateWidth + picker.gridHorizontalPadding
                height: picker.weekdayHeight
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: picker.weekdayPixelSize
                color: Theme.palette.alternateTextColor
                text: picker.daysOrderLocale.dayName((picker.daysOrderLocale.firstDayOfWeek + index) % 7,
                                                     Locale.ShortFormat)
            }
        }
    }

    ListView {
        id: list
        objectName: "monthList"

        property int shownIndex: 0

        function updateShownIndex() {
            var index = indexAt(1, contentY + 3 * picker.rowHeight + 1)
            if (index >= 0)
                shownIndex = index
        }

        x: picker.leftMargin
        y: weekdays.y + weekdays.height
        width: 7 * (picker.dayDelegateWidth + picker.gridHorizontalPadding)
        height: 6 * picker.rowHeight
        clip: true
        model: picker.monthCount
        spacing: -2 * picker.rowHeight
        cacheBuffer: 6 * picker.rowHeight
        boundsBehavior: Flickable.StopAtBounds
        Component.onCompleted: flickDeceleration *= 2.3

        onContentYChanged: updateShownIndex()

        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentY"
            duration: 150
        }

        delegate: Item {
            id: month

            readonly property int monthIndex: index
            readonly property date start: picker.monthStart(index)
            readonly property int leading: picker.leadingDays(index)
            readonly property int days: picker.daysInMonth(index)
            readonly property real shift: picker.isShifted(index) ? picker.rowHeight : 0

            width: list.width
            height: shift + 6 * picker.rowHeight

            Grid {
                y: month.shift
                columns: 7

                Repeater {
                    model: 42

                    Item {
                        id: cell

                        readonly property int day: index - month.leading + 1
                        readonly property bool inMonth: day >= 1 && day <= month.days
                        readonly property date date: new Date(new Date(month.start.getFullYear(),
                                                                       month.start.getMonth(), day).getTime()
                                                              - picker.timeZoneOffset)
                        readonly property bool clickable: inMonth && month.monthIndex === picker.currentIndex
                                                          && picker.dateCounts(
                                                              new Date(month.start.getFullYear(),
                                                                       month.start.getMonth(), day))
                        readonly property bool selected: inMonth && picker.selectedDate.getFullYear() === date.getFullYear()
                                                         && picker.selectedDate.getMonth() === date.getMonth()
                                                         && picker.selectedDate.getDate() === date.getDate()

                        objectName: inMonth ? "day_" + month.start.getFullYear() + "_" + (month.start.getMonth() + 1)
                                              + "_" + day : ""
                        width: picker.dayDelegateWidth + picker.gridHorizontalPadding
                        height: picker.rowHeight

                        // Cells of other months stay in the grid, empty.
                        Item {
                            anchors.fill: parent
                            visible: cell.inMonth

                            Rectangle {
                                anchors.centerIn: parent
                                width: Math.min(picker.dayDelegateWidth, picker.dayDelegateHeight)
                                height: width
                                radius: width / 2
                                color: cell.selected ? Theme.palette.primaryColor
                                                     : dayArea.pressed ? Theme.palette.listPressedColor
                                                                       : dayArea.containsMouse ? Theme.palette.listHoveredColor
                                                                                               : "transparent"
                            }

                            Label {
                                anchors.centerIn: parent
                                font.pixelSize: picker.dayPixelSize
                                color: cell.selected ? Theme.palette.textSelectionColor : Theme.palette.textColor
                                opacity: cell.clickable ? 1 : Theme.palette.disabledOpacity
                                text: Base.Transform.dateTimeToString(cell.date, "d")
                            }

                            MouseArea {
                                id: dayArea
                                anchors.fill: parent
                                enabled: cell.clickable
                                hoverEnabled: true
                                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                                onClicked: {
                                    picker.selectedDate = cell.date
                                    picker.dateClicked()
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
