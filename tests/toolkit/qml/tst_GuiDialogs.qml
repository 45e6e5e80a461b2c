import QtQuick 2.15
import QtTest 1.2
import corvane.gui 1.0 as Gui

Item {
    id: root
    width: 800
    height: 600

    Gui.Popup {
        id: popup
        width: 100
        height: 50
    }

    Rectangle {
        id: otherFocus
        activeFocusOnTab: true
    }

    Gui.ModalDialog {
        id: modal
    }

    Component {
        id: smallPanel
        Rectangle { objectName: "small"; width: 200; height: 100; property real maxHeight: 100; signal closeRequested() }
    }
    Component {
        id: largePanel
        Rectangle { objectName: "large"; width: 400; height: 300; property real maxHeight: 300 }
    }

    Gui.MessageDialog {
        id: message
        contentComponent: Column {
            property alias checkbox: checkbox
            property alias buttonRow: buttonRow
            Text { objectName: "title"; text: message.shownTitle }
            Text { text: message.shownText }
            CheckBoxStub { id: checkbox; visible: message.shownCheckbox }
            Row {
                id: buttonRow
                Repeater {
                    model: message.shownButtons
                    Rectangle {
                        width: 100
                        height: 30
                        MouseArea {
                            anchors.fill: parent
                            onClicked: message.triggerButton(index, checkbox.checked)
                        }
                    }
                }
            }
        }
        iconSourceByType: function(type) { return type === 2 ? "qrc:/type-two.png" : "" }
    }

    component CheckBoxStub: Rectangle {
        property bool checked: false
        width: 20
        height: 20
    }

    Gui.DatePicker {
        id: picker
        y: 0
        x: 400
    }

    TestCase {
        name: "GuiDialogs"
        when: windowShown

        function cleanup() {
            popup.close()
            if (message.opened)
                message.closeDialog()
            tryCompare(message, "opened", false)
            modal.closeDialog()
        }

        function test_popupClosesOnFocusLoss() {
            popup.closePolicy = Gui.Popup.CloseOnFocusLoose
            popup.open()
            verify(popup.visible)
            verify(popup.activeFocus)
            otherFocus.forceActiveFocus()
            verify(!popup.visible)
        }

        function test_popupButtonOnlyStays() {
            popup.closePolicy = Gui.Popup.CloseOnlyOnButton
            popup.open()
            otherFocus.forceActiveFocus()
            verify(popup.visible)
            popup.close()
            verify(!popup.visible)
            popup.closePolicy = Gui.Popup.CloseOnFocusLoose
        }

        function test_popupClosesWhenItsAlignItemHides() {
            popup.closePolicy = Gui.Popup.CloseOnlyOnButton
            otherFocus.visible = true
            popup.__alignItem = otherFocus
            popup.open()
            otherFocus.visible = false
            verify(!popup.visible)
            otherFocus.visible = true
            popup.__alignItem = null
            popup.closePolicy = Gui.Popup.CloseOnFocusLoose
        }

        function test_modalDialogSecondComponentOnlyResizes() {
            var fade = findChild(modal, "fadeLayer")
            modal.showDialog(smallPanel)
            tryCompare(fade, "opacity", 0.6)
            compare(modal.item.objectName, "small")
            modal.showDialog(largePanel)
            compare(modal.item.objectName, "large")
            verify(modal.opened)
            compare(fade.opacity, 0.6)
            var popupItem = modal.item.parent.parent
            tryCompare(popupItem, "width", 400)
            tryCompare(popupItem, "height", 300)
            compare(fade.opacity, 0.6)
        }

        function test_modalDialogClosesOnContentRequest() {
            modal.showDialog(smallPanel)
            verify(modal.active)
            modal.item.closeRequested()
            tryCompare(modal, "opened", false)
            compare(modal.item, null)
        }

        function test_messageDialogSecondOpenShowsDefaults() {
            message.title = "First"
            message.iconType = 2
            message.buttons = [{ text: "OK", role: Gui.MessageDialog.AcceptButton }]
            message.openDialog()
            tryCompare(message, "opened", true)
            compare(message.shownTitle, "First")
            compare(message.shownIconSource, "qrc:/type-two.png")
            compare(message.shownButtons.length, 1)
            message.closeDialog()
            tryCompare(message, "opened", false)
            message.openDialog()
            compare(message.shownTitle, "")
            compare(message.shownIconSource, "")
            compare(message.shownButtons.length, 0)
            compare(message.shownCheckboxText, "Do not ask again")
            verify(message.shownClosable)
        }

        function test_messageDialogButtons_data() {
            return [
                { tag: "without callback only closes", callback: false, checkbox: false, expected: [] },
                { tag: "callback without checkbox row", callback: true, checkbox: false, expected: [0] },
                { tag: "callback gets the checkbox state", callback: true, checkbox: true, checked: true,
                  expected: [1, true] },
            ]
        }

        function test_messageDialogButtons(data) {
            var calls = []
            var button = { text: "Go", role: Gui.MessageDialog.AcceptButton }
            if (data.callback)
                button.callback = function() {
                    calls.push(arguments.length)
                    for (var i = 0; i < arguments.length; ++i)
                        calls.push(arguments[i])
                }
            message.buttons = [button]
            message.showCheckbox = data.checkbox
            message.openDialog()
            tryCompare(message, "opened", true)
            message.content.checkbox.checked = !!data.checked
            waitForRendering(message.content)
            var first = message.content.buttonRow.children[0]
            mouseClick(first)
            tryCompare(message, "opened", false)
            compare(calls, data.expected)
        }

        function test_messageDialogNotClosable() {
            message.closable = false
            message.openDialog()
            tryCompare(message, "opened", true)
            compare(findChild(message, "closeButton").visible, false)
            // A close starts while the event is handled: the pop-up stops
            // being fully open at once.
            var popup = findChild(message, "messageDialogPopup")
            keyClick(Qt.Key_Escape)
            verify(popup.opened)
            mouseClick(root, 5, 5)
            verify(popup.opened)
            message.closeDialog()
            tryCompare(message, "opened", false)
            message.openDialog()
            tryCompare(message, "opened", true)
            verify(findChild(message, "closeButton").visible)
            popup = findChild(message, "messageDialogPopup")
            keyClick(Qt.Key_Escape)
            verify(!popup.opened)
            tryCompare(message, "opened", false)
        }

        function monthOf(date) {
            return [date.getFullYear(), date.getMonth()]
        }

        function test_datePickerStartMonth_data() {
            var today = new Date()
            var year = today.getFullYear()
            return [
                { tag: "selected date in range", min: new Date(2000, 0, 1), max: new Date(2050, 11, 31),
                  selected: new Date(2021, 4, 17), expected: [2021, 4] },
                { tag: "selected date outside: today", min: new Date(2000, 0, 1), max: new Date(2050, 11, 31),
                  selected: new Date(1999, 4, 17), expected: monthOf(today) },
                { tag: "invalid selected date: today", min: new Date(2000, 0, 1), max: new Date(2050, 11, 31),
                  selected: new Date(NaN), expected: monthOf(today) },
                { tag: "today after the maximum", min: new Date(2000, 0, 1), max: new Date(2010, 5, 20),
                  selected: new Date(1999, 4, 17), expected: [2010, 5] },
                { tag: "today before the minimum: last month", min: new Date(year + 2, 0, 1),
                  max: new Date(year + 3, 2, 10), selected: new Date(1999, 4, 17), expected: [year + 3, 2] },
            ]
        }

        function test_datePickerStartMonth(data) {
            picker.minimumDate = data.min
            picker.maximumDate = data.max
            picker.selectedDate = data.selected
            tryVerify(function() {
                return picker.currentYear === data.expected[0] && picker.currentMonth === data.expected[1]
            }, 2000, "shows " + [picker.currentYear, picker.currentMonth])
        }

        function test_datePickerNextAndPreviousMonth() {
            picker.minimumDate = new Date(2021, 3, 1)
            picker.maximumDate = new Date(2021, 5, 30, 23, 59, 59)
            picker.selectedDate = new Date(2021, 4, 17)
            tryVerify(function() { return picker.currentMonth === 4 })
            verify(picker.previousAction.enabled && picker.nextAction.enabled)
            picker.nextAction.trigger()
            tryCompare(picker, "currentMonth", 5)
            verify(!picker.nextAction.enabled)
            picker.previousAction.trigger()
            tryCompare(picker, "currentMonth", 4)
            picker.previousAction.trigger()
            tryCompare(picker, "currentMonth", 3)
            verify(!picker.previousAction.enabled)
            compare(findChild(picker, "monthTitle").text.indexOf("2021") > 0, true)
        }

        function test_datePickerDayClick() {
            picker.minimumDate = new Date(2000, 0, 1)
            picker.maximumDate = new Date(2050, 11, 31, 23, 59, 59)
            picker.selectedDate = new Date(2021, 4, 17)
            picker.goToSelectedDate()
            var clicked = 0
            picker.dateClicked.connect(function() { ++clicked })
            var day = findChild(picker, "day_2021_5_20")
            verify(day)
            waitForRendering(picker)
            mouseClick(day)
            compare(clicked, 1)
            compare(picker.selectedDate.getFullYear(), 2021)
            compare(picker.selectedDate.getMonth(), 4)
            compare(picker.selectedDate.getDate(), 20)
        }

        function test_datePickerDayOutsideTheRangeIgnoresClicks() {
            picker.minimumDate = new Date(2021, 4, 10)
            picker.maximumDate = new Date(2050, 11, 31, 23, 59, 59)
            picker.selectedDate = new Date(2021, 4, 17)
            picker.goToSelectedDate()
            var day = findChild(picker, "day_2021_5_3")
            waitForRendering(picker)
            mouseClick(day)
            compare(picker.selectedDate.getDate(), 17)
        }
    }
}
