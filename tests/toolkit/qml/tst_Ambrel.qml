import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import corvane.notification 1.0 as Notification

Item {
    id: root
    width: 900
    height: 700

    Item { id: anchorItem; x: 400; y: 300; width: 40; height: 20 }

    AmbrelGui.Popup { id: arrowPopup; contentWidth: 100; contentHeight: 50; closePolicy: Gui.Popup.CloseOnlyOnButton }

    Component {
        id: card
        Rectangle {
            property var viewModel
            implicitHeight: 40
            color: "#E0E0E0"
            Text { objectName: "cardTitle"; text: viewModel ? viewModel.title : "" }
        }
    }

    // Over the process's notification centre.
    AmbrelGui.ControlPanelPopup { id: panelPopup; closePolicy: Gui.Popup.CloseOnlyOnButton; panel.notificationDelegate: card }
    AmbrelGui.UserButton { id: userButton; x: 800; y: 10; controlPanelPopup: panelPopup }

    Component { id: sliderComponent; AmbrelGui.TitledSlider { width: 400; from: 0; to: 10; stepSize: 0.5; precision: 1 } }
    Component { id: dateFieldComponent; AmbrelGui.DateTextField {} }
    Component { id: searchComponent; AmbrelGui.SearchBox {} }
    Component { id: storiesComponent; AmbrelGui.NewsStoriesView {} }
    Component { id: advertisementComponent; AmbrelGui.Advertisement { width: 600 } }
    Component { id: settingsComponent; AmbrelGui.Settings {} }
    Component { id: modalWindowComponent; AmbrelGui.ModalWindow {} }
    Component { id: onboardingComponent; AmbrelGui.Onboarding { width: 600; height: 500 } }
    Component { id: page; Item { objectName: "page" } }
    Component {
        id: buttonsPage
        Column {
            AmbrelGui.PrimaryButton { objectName: "primary"; text: "Primary" }
            AmbrelGui.SecondaryButton { objectName: "secondary"; text: "Secondary" }
        }
    }
    Component { id: buttonComponent; AmbrelGui.PrimaryButton { text: "Continue" } }
    Component { id: linkComponent; AmbrelGui.LinkButton { text: "Learn more" } }
    Component { id: tabLinkComponent; AmbrelGui.TabLink { text: "Music" } }
    Component { id: iconButtonComponent; AmbrelGui.IconButton { focusable: true; iconSource: "qrc:/image/user.png" } }
    Component { id: tooltipComponent; AmbrelGui.Tooltip {} }
    Component { id: newsComponent; AmbrelGui.NewsList { width: 348 } }
    ListModel {
        id: stories
        ListElement { title: "First"; preview: ""; slides: [ ListElement { durationMs: 100 } ] }
        ListElement { title: "Second"; preview: ""; slides: [ ListElement { durationMs: 200 } ] }
    }
    QtObject { id: storiesCentre; property var news: stories }
    Item { id: lowItem; x: 400; y: 680; width: 40; height: 10 }
    Component {
        id: menuComponent
        AmbrelGui.Menu {
            width: 280
            AmbrelGui.MenuItem { text: "Rotate Clockwise" }
            AmbrelGui.MenuItem { text: "Rotate Counterclockwise" }
            AmbrelGui.MenuSeparator {}
            AmbrelGui.MenuItem { text: "Add Photos to the End..." }
            AmbrelGui.MenuItem { text: "Insert Photos Here..." }
            AmbrelGui.MenuSeparator {}
            AmbrelGui.MenuItem { text: "Remove Photo" }
            AmbrelGui.MenuItem { text: "Remove All" }
        }
    }

    TestCase {
        name: "Ambrel"
        when: windowShown

        function initTestCase() {
            AmbrelGui.MessageDialog.parent = root
        }

        function cleanup() {
            if (AmbrelGui.MessageDialog.opened)
                AmbrelGui.MessageDialog.closeDialog()
            tryCompare(AmbrelGui.MessageDialog, "opened", false)
        }

        function test_everyControlLoads_data() {
            return ["AccountSettings", "ActionBadge", "Advertisement", "BackgroundGradient", "Badge",
                    "BlockButton", "Checkbox", "ComboBox", "ControlPanel", "ControlPanelPopup", "CriticalButton",
                    "DatePicker", "DateTextField", "DropdownButton", "ErrorPopup", "FlickableContent",
                    "IconButton", "IconRoundButton", "InfoPopup", "Label", "LinkButton", "Menu", "MenuBar", "MenuItem",
                    "MenuSeparator", "ModalWindow", "NewsList", "NewsStoriesView", "NumberBadge", "Onboarding",
                    "OnboardingStep", "Palette", "Popup", "PrimaryButton", "RadioButton", "RoundedButton",
                    "ScrollBar", "SearchBox", "SecondaryButton", "Settings", "ShadowButton", "SideBar", "Slider",
                    "Spinner", "StateHandler", "SuccessIndicator", "Switch", "TabButton", "TabLink", "TextButton",
                    "TextField", "TextFieldButton", "TextFieldMenu", "TextMetrics", "Theme", "TitledComboBox",
                    "TitledRadioButtonGroup", "TitledSlider", "TitledSwitch", "Tooltip", "TooltipIcon",
                    "TransparentButton", "UserButton"]
                    .map(function(name) { return { tag: name, name: name } })
        }

        function test_everyControlLoads(data) {
            var component = Qt.createComponent("data:text/plain,import corvane.gui.ambrel 1.0\n" + data.name + " {}")
            compare(component.errorString(), "")
            var object = component.createObject(root)
            verify(object)
            object.destroy()
        }

        function test_paletteFixedColours() {
            var palette = Qt.createQmlObject("import corvane.gui.ambrel 1.0\nPalette {}", root, "palette")
            var expected = {
                criticalButtonHoveredColor: "#E33F1B", criticalButtonPressedColor: "#C93818",
                baseDarkThemeColor: "#202020", darkGrayBaseColor: "#50565B", redColor: "#FC461E",
                errorColor: "#FC461E", secondaryBadgeDescriptionColor: "#7E7E7E",
                criticalBadgeDescriptionColor: "#CFD3D6", statusTextColor: "#7F7F7F", dangerColor: "#ff2b00",
                successColor: "#4bc70c", warningColor: "#ffcb00", notificationsCountBadgeColor: "#F2F3FF",
                selectedItemColor: "#0F73EE", selectedDelimeterColor: "#A5C3F6",
                overlayWindowColor: Qt.rgba(0, 0, 0, 0.65)
            }
            for (var name in expected)
                verify(Qt.colorEqual(palette[name], expected[name]), name + " is " + palette[name])
            var metrics = Qt.createQmlObject("import corvane.gui.ambrel 1.0\nTextMetrics {}", root, "metrics")
            compare([metrics.pixelSize, metrics.titlePixelSize, metrics.smallPixelSize, metrics.statusPixelSize,
                     metrics.smallerPixelSize], [8, 11, 6, 6, 5])
            palette.destroy()
            metrics.destroy()
        }

        function openWith(buttons, extra) {
            var dialog = AmbrelGui.MessageDialog
            dialog.title = "Are you sure that you want to quit?"
            dialog.text = "Slideshow saving is still in progress."
            dialog.iconType = dialog.questionIcon
            dialog.buttons = buttons
            if (extra)
                extra(dialog)
            dialog.openDialog()
            tryCompare(dialog, "opened", true)
            waitForRendering(dialog.content)
            return dialog
        }

        function buttonItems(dialog) {
            var row = findChild(dialog.content, "buttonRow")
            var items = []
            for (var i = 0; i < row.children.length; ++i)
                if (row.children[i].item)
                    items.push(row.children[i].item)
            return items
        }

        function test_messageButtonWidths_data() {
            return [
                { tag: "one", count: 1, width: 213 },
                { tag: "two", count: 2, width: 213 },
                { tag: "three", count: 3, width: 147 },
            ]
        }

        function test_messageButtonWidths(data) {
            var buttons = []
            for (var i = 0; i < data.count; ++i)
                buttons.push({ text: "B" + i, role: i === 0 ? Gui.MessageDialog.AcceptButton : Gui.MessageDialog.RejectButton })
            var dialog = openWith(buttons)
            var items = buttonItems(dialog)
            compare(items.length, data.count)
            for (var j = 0; j < items.length; ++j)
                verify(items[j].width >= data.width && (data.count < 3 || items[j].width < 213), "width " + items[j].width)
            verify(items[0].activeFocus)
            verify(dialog.width >= 490 && dialog.height >= 168)
        }

        function test_messageSecondOpenShowsDefaults() {
            var dialog = openWith([{ text: "Quit", role: Gui.MessageDialog.AcceptButton }])
            compare(dialog.shownIconSource, "qrc:/image/dialog_question_icon.png")
            dialog.closeDialog()
            tryCompare(dialog, "opened", false)
            dialog.openDialog()
            tryCompare(dialog, "opened", true)
            compare(dialog.shownTitle, "")
            compare(dialog.shownButtons.length, 0)
            compare(dialog.shownIconSource, "qrc:/image/dialog_info_icon.png")
            compare(dialog.shownCheckboxText, "Do not ask again")
        }

        // A box with as many buttons as the one before shows its own labels,
        // and its buttons run its own callbacks.
        function test_messageSameButtonCountShowsItsOwnButtons() {
            var ran = []
            var boxes = [
                [{ text: "Report Problem", role: Gui.MessageDialog.AcceptButton,
                   callback: function() { ran.push("report") } },
                 { text: "Close", role: Gui.MessageDialog.RejectButton }],
                [{ text: "Create", role: Gui.MessageDialog.AcceptButton,
                   callback: function() { ran.push("create") } },
                 { text: "Cancel", role: Gui.MessageDialog.RejectButton }],
            ]
            for (var b = 0; b < boxes.length; ++b) {
                var dialog = openWith(boxes[b])
                var items = buttonItems(dialog)
                compare(items.map(function(item) { return item.text }),
                        boxes[b].map(function(button) { return button.text }))
                verify(items[0].activeFocus)
                if (b === 0) {
                    mouseClick(items[1])
                    tryCompare(dialog, "opened", false)
                }
            }
            mouseClick(buttonItems(dialog)[0])
            tryCompare(dialog, "opened", false)
            compare(ran, ["create"])
        }

        function test_messageCallbackAndCheckbox() {
            var got = []
            var dialog = openWith([{ text: "Quit", role: Gui.MessageDialog.AcceptButton,
                                     callback: function(checked) { got.push(checked) } }],
                                  function(d) { d.showCheckbox = true })
            findChild(dialog.content, "checkbox").checked = true
            mouseClick(buttonItems(dialog)[0])
            tryCompare(dialog, "opened", false)
            compare(got, [true])
        }

        // Enter and Return press the focused button, else the default button
        // (the marked one, else the accept button); Escape presses the escape
        // button (the marked one, else the only reject button), even in a box
        // that cannot be closed otherwise, and never guesses among several
        // reject buttons. A question that discards work marks Cancel as its
        // default: only Tab to the other button and Enter accept it.
        function test_messageKeys_data() {
            var accept = Gui.MessageDialog.AcceptButton, reject = Gui.MessageDialog.RejectButton
            var critical = Gui.MessageDialog.CriticalButton
            var several = [["Show", accept], ["Play", reject], ["Close", reject]]
            var marked = [["Show", accept], ["Play", reject], ["Close", reject, true]]
            var discards = [["Remove All", critical], ["Cancel", reject, false, true]]
            var discardsAccept = [["Create", accept], ["Cancel", reject, false, true]]
            return [
                { tag: "discards, Return", key: Qt.Key_Return, closable: true, buttons: discards,
                  expected: ["Cancel"] },
                { tag: "discards, Enter", key: Qt.Key_Enter, closable: true, buttons: discards,
                  expected: ["Cancel"] },
                { tag: "discards, Escape", key: Qt.Key_Escape, closable: true, buttons: discards,
                  expected: ["Cancel"] },
                { tag: "discards, Tab and Return", key: Qt.Key_Return, closable: true, buttons: discards,
                  tab: Qt.Key_Tab, expected: ["Remove All"] },
                { tag: "discards with an accept button, Return", key: Qt.Key_Return, closable: true,
                  buttons: discardsAccept, expected: ["Cancel"] },
                { tag: "Return", key: Qt.Key_Return, closable: true, expected: ["Yes"] },
                { tag: "Enter", key: Qt.Key_Enter, closable: true, expected: ["Yes"] },
                { tag: "Escape", key: Qt.Key_Escape, closable: true, expected: ["No"] },
                { tag: "Escape, not closable", key: Qt.Key_Escape, closable: false, expected: ["No"] },
                { tag: "Return on the focused button", key: Qt.Key_Return, closable: true,
                  focusSecond: true, expected: ["No"] },
                { tag: "Escape, several reject buttons", key: Qt.Key_Escape, closable: true,
                  buttons: several, expected: [] },
                { tag: "Escape, several reject buttons, not closable", key: Qt.Key_Escape, closable: false,
                  buttons: several, expected: [], staysOpen: true },
                { tag: "Escape, a marked button", key: Qt.Key_Escape, closable: false,
                  buttons: marked, expected: ["Close"] },
                { tag: "Escape, a marked accept button", key: Qt.Key_Escape, closable: true,
                  buttons: [["Done", accept, true], ["Undo", reject]], expected: ["Done"] },
            ]
        }

        function test_messageKeys(data) {
            var ran = []
            var rows = data.buttons || [["Yes", Gui.MessageDialog.AcceptButton],
                                        ["No", Gui.MessageDialog.RejectButton]]
            var dialog = openWith(rows.map(function(row) {
                return { text: row[0], role: row[1], escape: row[2], "default": row[3],
                         callback: function() { ran.push(row[0]) } }
            }), function(d) { d.closable = data.closable })
            // The button Enter presses shows the focus ring from the start.
            var items = buttonItems(dialog)
            var expectedFocus = rows.length > 1 && rows[1][3] === true ? 1 : 0
            tryVerify(function() { return items[expectedFocus].activeFocus && items[expectedFocus].visualFocus })
            if (data.focusSecond)
                items[1].forceActiveFocus()
            if (data.tab) {
                keyClick(data.tab)
                verify(items[0].visualFocus)
            }
            keyClick(data.key)
            if (data.staysOpen) {
                // A close would start while the key is handled.
                verify(findChild(dialog, "messageDialogPopup").opened)
                dialog.closeDialog()
            }
            tryCompare(dialog, "opened", false)
            compare(ran, data.expected)
        }

        // Enter, Return and keypad Enter press a button that shows the focus
        // ring; with no ring (focus from a click) the key goes on to the
        // enclosing panel, whose default button it presses.
        function test_enterPressesTheButtonWithTheRing_data() {
            return [
                { tag: "primary, Tab, Return", button: "primary", reason: Qt.TabFocusReason,
                  key: Qt.Key_Return, pressed: ["primary"] },
                { tag: "secondary, Tab, keypad Enter", button: "secondary", reason: Qt.TabFocusReason,
                  key: Qt.Key_Enter, modifiers: Qt.KeypadModifier, pressed: ["secondary"] },
                { tag: "tab button, Backtab, Return", button: "tab0", reason: Qt.BacktabFocusReason,
                  key: Qt.Key_Return, pressed: ["tab0"] },
                { tag: "primary, clicked, Return", button: "primary", reason: Qt.MouseFocusReason,
                  key: Qt.Key_Return, pressed: ["default"] },
                { tag: "primary, Tab, Space", button: "primary", reason: Qt.TabFocusReason,
                  key: Qt.Key_Space, pressed: ["primary"] },
            ]
        }

        function test_enterPressesTheButtonWithTheRing(data) {
            var pressed = []
            var settings = createTemporaryObject(settingsComponent, root, {
                model: [{ title: "General", component: buttonsPage }]
            })
            var defaultButton = createTemporaryObject(buttonComponent, root, { objectName: "default" })
            settings.defaultButton = defaultButton
            var page = settings.currentPage
            var buttons = [defaultButton, findChild(page, "primary"), findChild(page, "secondary"),
                           findChild(settings, "tab0")]
            buttons.forEach(function(button) {
                button.clicked.connect(function() { pressed.push(button.objectName) })
            })
            var button = findChild(settings, data.button)
            button.forceActiveFocus(data.reason)
            compare(button.visualFocus, data.reason !== Qt.MouseFocusReason)
            keyClick(data.key, data.modifiers || Qt.NoModifier)
            compare(pressed, data.pressed)
        }

        // The text links show the ring when Tab reaches them, and Return
        // presses them then; from a click the key goes on.
        function test_linksShowTheRingAndTakeReturn_data() {
            return [
                { tag: "link, Tab", component: linkComponent, reason: Qt.TabFocusReason, ring: true },
                { tag: "tab link, Tab", component: tabLinkComponent, reason: Qt.TabFocusReason, ring: true },
                { tag: "link, clicked", component: linkComponent, reason: Qt.MouseFocusReason, ring: false },
                { tag: "tab link, clicked", component: tabLinkComponent, reason: Qt.MouseFocusReason, ring: false },
                { tag: "icon button, Tab", component: iconButtonComponent, reason: Qt.TabFocusReason, ring: true },
            ]
        }

        function test_linksShowTheRingAndTakeReturn(data) {
            var link = createTemporaryObject(data.component, root)
            var presses = 0
            link.clicked.connect(function() { ++presses })
            link.forceActiveFocus(data.reason)
            compare(findChild(link, "focusFrame").visible, data.ring)
            keyClick(Qt.Key_Return)
            compare(presses, data.ring ? 1 : 0)
        }

        function test_messageNotClosable() {
            var dialog = openWith([{ text: "OK", role: Gui.MessageDialog.AcceptButton }],
                                  function(d) { d.closable = false })
            verify(!findChild(dialog, "closeButton").visible)
            // A close starts while the event is handled: the pop-up stops
            // being fully open at once.
            var popup = findChild(dialog, "messageDialogPopup")
            keyClick(Qt.Key_Escape)
            verify(popup.opened)
            mouseClick(root, 5, 5)
            verify(popup.opened)
            mouseClick(buttonItems(dialog)[0])
            tryCompare(dialog, "opened", false)
        }

        // A menu opens where it is asked when it fits there; else it moves
        // up or left into the window, 8 pixels from its edges.
        function test_menuStaysInsideTheWindow_data() {
            return [
                { tag: "fits", x: 100, y: 100, left: 100, top: 100 },
                { tag: "near the bottom", x: 100, y: 600, left: 100, bottom: root.height - 8 },
                { tag: "near the right", x: 800, y: 100, right: root.width - 8, top: 100 },
                { tag: "in the corner", x: 890, y: 690, right: root.width - 8, bottom: root.height - 8 },
            ]
        }

        function test_menuStaysInsideTheWindow(data) {
            var menu = createTemporaryObject(menuComponent, root)
            menu.popup(root, data.x, data.y)
            tryCompare(menu, "opened", true)
            var list = menu.contentItem
            verify(list.contentHeight > 200 && list.contentHeight <= list.height, "every item shows")
            if (data.left !== undefined)
                compare(menu.x, data.left)
            if (data.top !== undefined)
                compare(menu.y, data.top)
            if (data.right !== undefined)
                compare(menu.x + menu.width, data.right)
            if (data.bottom !== undefined)
                compare(menu.y + menu.height, data.bottom)
            menu.close()
        }

        function test_arrowPopupPosition_data() {
            return [
                { tag: "top", align: Qt.AlignTop, x: 370, y: 240 },
                { tag: "bottom", align: Qt.AlignBottom, x: 370, y: 320 },
                { tag: "left", align: Qt.AlignLeft, x: 290, y: 285 },
                { tag: "right", align: Qt.AlignRight, x: 440, y: 285 },
                { tag: "bottom with offsets", align: Qt.AlignBottom, xOffset: 5, yOffset: 7, x: 375, y: 327 },
            ]
        }

        function test_arrowPopupPosition(data) {
            arrowPopup.showPopup(anchorItem, data.align, data.xOffset, data.yOffset, false)
            verify(arrowPopup.visible)
            compare([arrowPopup.x, arrowPopup.y], [data.x, data.y])
            arrowPopup.close()
        }

        function test_userButtonBadgeAndSeen() {
            var center = Notification.Center
            compare(userButton.notificationCenter, center)
            center.unseenNotificationsCount = 0
            fixtures.pushNotification("First", "")
            fixtures.pushNotification("Second", "")
            var badge = findChild(userButton, "unseenBadge")
            verify(badge.visible)
            compare(badge.text, "2")
            mouseClick(userButton)
            verify(panelPopup.visible)
            compare(center.unseenNotificationsCount, 0)
            verify(!badge.visible)
            center.unseenNotificationsCount = 2
            mouseClick(userButton)
            verify(!panelPopup.visible)
            compare(center.unseenNotificationsCount, 0)
            center.clearNotifications()
        }

        function test_controlPanelListsTheCentreAndClearsAll() {
            var panel = panelPopup.panel
            compare(panel.notificationCenter, Notification.Center)
            panelPopup.showPopup(userButton, Qt.AlignBottom, 0, 0, false)
            verify(findChild(panel, "emptyLabel").visible)
            fixtures.pushNotification("Older", "")
            fixtures.pushNotification("Newer", "")
            compare(fixtures.storedNotifications(), 2)
            tryCompare(panel, "notificationsCount", 2)
            verify(!findChild(panel, "emptyLabel").visible)
            var list = findChild(panel, "notificationList")
            tryCompare(list, "contentHeight", 2 * 40 + 15)
            compare(list.height, 2 * 40 + 15)
            waitForRendering(panel)
            var shown = []
            var collect = function(item) {
                if (item.objectName === "cardTitle" && item.visible)
                    shown.push({ y: item.mapToItem(list, 0, 0).y, text: item.text })
                for (var i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(list)
            shown = shown.sort(function(a, b) { return a.y - b.y }).map(function(c) { return c.text })
            compare(shown, ["Newer", "Older"])
            mouseClick(findChild(panel, "clearAllButton"))
            tryCompare(panel, "notificationsCount", 0)
            compare(fixtures.storedNotifications(), 0)
            verify(findChild(panel, "emptyLabel").visible)
            compare(findChild(panel, "emptyLabel").text, "No new notifications")
            verify(!findChild(panel, "clearAllButton").visible)
            panelPopup.close()
        }
        function test_titledSliderFieldFollowsAndSetsTheValue() {
            var slider = createTemporaryObject(sliderComponent, root, { targetValue: 2.5 })
            var field = findChild(slider, "valueField")
            compare(field.width, 78)
            compare(field.height, 40)
            compare(field.text, Number(2.5).toLocaleString(Qt.locale(), "f", 1))
            var moved = []
            slider.moved.connect(function(value) { moved.push(value) })
            field.text = Number(7.5).toLocaleString(Qt.locale(), "f", 1)
            field.editingFinished()
            compare(slider.targetValue, 7.5)
            compare(moved, [7.5])
            compare(findChild(slider, "slider").value, 7.5)
        }

        function test_dateTextField_data() {
            return [
                { tag: "a real date", text: "17.05.2021", valid: true, year: 2021, month: 4, day: 17 },
                { tag: "no such day", text: "31.02.2021", valid: false },
                { tag: "unfinished", text: "17.05.20", valid: false },
            ]
        }

        function test_dateTextField(data) {
            var field = createTemporaryObject(dateFieldComponent, root)
            field.text = data.text
            compare(field.valid, data.valid)
            if (data.valid)
                compare([field.date.getFullYear(), field.date.getMonth(), field.date.getDate()],
                        [data.year, data.month, data.day])
            else
                compare(field.contentState, Gui.TextFieldStates.ErrorState)
        }

        function test_dateTextFieldShowsItsDate() {
            var field = createTemporaryObject(dateFieldComponent, root, { date: new Date(2020, 0, 2) })
            compare(field.text, "02.01.2020")
        }

        function test_searchBoxClearButton() {
            var box = createTemporaryObject(searchComponent, root)
            compare([box.width, box.height], [532, 40])
            var clear = findChild(box, "clearButton")
            verify(!clear.visible)
            var cleared = 0
            box.cleared.connect(function() { ++cleared })
            box.text = "lake"
            verify(clear.visible)
            mouseClick(clear)
            compare(box.text, "")
            compare(cleared, 1)
        }

        function test_storiesAdvanceAndAskForTheNextStory() {
            var view = createTemporaryObject(storiesComponent, root)
            var next = 0
            var previous = 0
            // The last slide asks again on every turn of its clock until its
            // owner moves on; pausing stands in for that owner.
            view.nextStoryRequested.connect(function() { ++next; view.paused = true })
            view.previousStoryRequested.connect(function() { ++previous })
            view.slides = [{ durationMs: 40 }, { durationMs: 40 }]
            tryCompare(view, "currentSlideIndex", 1)
            tryVerify(function() { return next === 1 })
            view.paused = true
            view.currentSlideIndex = 0
            view.previousSlide()
            compare(previous, 1)
        }

        function test_advertisementShowClickClose() {
            var banner = createTemporaryObject(advertisementComponent, root)
            verify(!banner.visible)
            var clicked = []
            var closed = []
            banner.advertisementClicked.connect(function(id) { clicked.push(id) })
            banner.advertisementClosed.connect(function(id) { closed.push(id) })
            banner.show("qrc:/image/logo.png", "Learn more", "b7")
            verify(banner.visible)
            compare(banner.linkText, "Learn more")
            mouseClick(banner, 300, 45)
            compare(clicked, ["b7"])
            mouseClick(findChild(banner, "closeButton"))
            verify(!banner.visible)
            compare(closed, ["b7"])
        }

        function test_settingsShowTheSelectedPage() {
            var settings = createTemporaryObject(settingsComponent, root, {
                model: [{ title: "General", component: page }, { title: "Export", component: page, enabled: false }]
            })
            compare(settings.height, Math.min(root.Window.window.height - 90, 602))
            compare(findChild(settings, "sideBar").width, 200)
            var tab = findChild(settings, "tab0")
            compare([tab.width, tab.height], [168, 40])
            verify(!findChild(settings, "tab1").enabled)
            compare(settings.currentPage.objectName, "page")
            var closed = 0
            settings.closeRequested.connect(function() { ++closed })
            settings.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(closed, 1)
        }

        function test_modalWindowCloseAndBack() {
            var window = createTemporaryObject(modalWindowComponent, root)
            compare([window.width, window.height], [852, 520])
            var closed = 0
            window.closeRequested.connect(function() { ++closed })
            mouseClick(findChild(window, "closeButton"))
            compare(closed, 1)
        }

        function test_onboardingSteps() {
            var onboarding = createTemporaryObject(onboardingComponent, root, {
                steps: [{ text: "One" }, { text: "Two" }]
            })
            var finished = 0
            onboarding.finished.connect(function() { ++finished })
            onboarding.previousStep()
            compare(onboarding.currentStep, 0)
            onboarding.nextStep()
            compare(onboarding.currentStep, 1)
            onboarding.nextStep()
            compare(onboarding.currentStep, 1)
            compare(finished, 1)
        }
        function test_messageIconTypes() {
            var dialog = AmbrelGui.MessageDialog
            compare([dialog.NoIcon, dialog.AppIcon, dialog.InfoIcon, dialog.SuccessIcon, dialog.QuestionIcon,
                     dialog.WarningIcon, dialog.ErrorIcon], [0, 1, 2, 3, 4, 5, 6])
            var sources = [0, 1, 2, 3, 4, 5, 6].map(function(type) { return dialog.iconSourceByType(type) })
            compare(sources, ["", "qrc:/image/logo.png", "qrc:/image/dialog_info_icon.png",
                              "qrc:/image/dialog_success_icon.png", "qrc:/image/dialog_question_icon.png",
                              "qrc:/image/dialog_warning_icon.png", "qrc:/image/dialog_error_icon.png"])
        }

        function test_messageErrorIconCircle_data() {
            return [
                { tag: "error", type: 6, color: "#FC461E" },
                { tag: "question", type: 4, color: "#0F73EE" },
            ]
        }

        function test_messageErrorIconCircle(data) {
            var dialog = openWith([], function(d) { d.iconType = data.type })
            var circle = findChild(dialog.content, "iconCircle")
            verify(circle.visible)
            verify(Qt.colorEqual(circle.color, data.color), "circle " + circle.color)
        }

        function test_tooltipPlacement_data() {
            return [
                { tag: "below", item: anchorItem, valign: Qt.AlignBottom, below: true },
                { tag: "above when asked", item: anchorItem, valign: Qt.AlignTop, below: false },
                { tag: "above without room below", item: lowItem, valign: Qt.AlignBottom, below: false },
            ]
        }

        function test_tooltipPlacement(data) {
            var tip = createTemporaryObject(tooltipComponent, root)
            tip.show("Hint", data.item, Qt.AlignHCenter, data.valign, false, Text.AlignHCenter)
            tryCompare(tip, "opacity", 1)
            compare(tip.text, "Hint")
            compare(tip.x + tip.width / 2, data.item.x + data.item.width / 2)
            if (data.below)
                compare(tip.y, data.item.y + data.item.height + 9)
            else
                compare(tip.y + tip.height + 9, data.item.y)
            tip.hideTooltip()
            tryCompare(tip, "visible", false)
        }
        function test_newsListShowsStoriesAndRunsOut() {
            var news = createTemporaryObject(newsComponent, root, { model: stories })
            var shown = []
            var out = 0
            news.showSlidesRequested.connect(function(slides) { shown.push(slides.get(0).durationMs) })
            news.outOfStories.connect(function() { ++out })
            news.showStory(0)
            news.nextStory()
            compare(shown, [100, 200])
            compare(news.currentStory, 1)
            news.nextStory()
            compare(out, 1)
            news.previousStory()
            compare(news.currentStory, 0)
            news.previousStory()
            compare(out, 2)
        }

        function test_controlPanelNewsRowShowsOnlyWithNews() {
            var panel = panelPopup.panel
            var row = findChild(panel, "newsList")
            panelPopup.showPopup(userButton, Qt.AlignBottom, 0, 0, false)
            verify(!row.visible)
            panel.newsCenter = storiesCentre
            verify(row.visible)
            var requested = []
            panel.newsSlidesRequested.connect(function(slides) { requested.push(slides.count) })
            row.showStory(1)
            compare(requested, [1])
            panel.newsCenter = null
            panelPopup.close()
        }

        function test_controlPanelShowsTheNewsCentre() {
            var panel = panelPopup.panel
            var row = findChild(panel, "newsList")
            var story = function(title, id) {
                return '{"title":"' + title + '","preview_image":"","timestamp":1000,"id":"' + id
                        + '","slides":[{"background":"","duration":"700","text":"t"}]}'
            }
            var centre = fixtures.newsCenter('{"news":[' + story("Spring", "5e2cd1a4-93c3-4f0e-a2a1-6a1f6d4f3b10")
                                             + ',' + story("Summer", "5e2cd1a4-93c3-4f0e-a2a1-6a1f6d4f3b11") + ']}')
            panel.newsCenter = centre
            panelPopup.showPopup(userButton, Qt.AlignBottom, 0, 0, false)
            tryCompare(row, "count", 2, 5000)
            verify(row.visible)
            waitForRendering(row)
            var titles = []
            for (var i = 0; i < 2; ++i)
                titles.push(findChild(findChild(row, "storyList").itemAtIndex(i), "storyTitle").text)
            compare(titles, ["Spring", "Summer"])
            var durations = []
            panel.newsSlidesRequested.connect(function(slides) { durations.push(slides[0].durationMs) })
            row.showStory(1)
            compare(durations, [700])
            panel.newsCenter = null
            compare(row.count, 0)
            verify(!row.visible)
            panelPopup.close()
        }

        function test_controlPanelPreferencesCloses() {
            var requested = 0
            panelPopup.preferencesRequested.connect(function() { ++requested })
            panelPopup.showPopup(userButton, Qt.AlignBottom, 0, 0, false)
            waitForRendering(panelPopup.panel)
            mouseClick(panelPopup.panel, 60, 40)
            compare(requested, 1)
            verify(!panelPopup.visible)
        }
    }
}
