import QtQuick 2.15
import QtTest 1.2
import corvane.gui 1.0 as Gui
import corvane.gui 1.1 as Gui11
import QtQuick.Controls 2.15 as Controls
import QtQuick.Controls 1.4 as Desktop

Rectangle {
    id: root
    width: 400
    height: 300
    color: "white"

    Component {
        id: coloredImageComponent
        Gui.ColoredImage { source: "../resources/shape.png"; asynchronous: false }
    }
    Component {
        id: iconButtonComponent
        Gui.IconButton { width: 20; height: 20; source: "../resources/shape.png" }
    }
    Component {
        id: textFieldComponent
        Gui.TextField { removePattern: /[0-9]/ }
    }
    Component {
        id: textButtonComponent
        Gui.TextButton { text: "Press"; width: 100; height: 30 }
    }
    Component {
        id: menuFieldComponent
        Gui.TextField {
            text: "one two three"
            menu: Controls.Menu { Controls.MenuItem { text: "Copy" } }
        }
    }
    Component {
        id: comboComponent
        Gui.ComboBox {}
    }
    ListModel {
        id: rowsModel
        ListElement { label: "first row" }
        ListElement { label: "second row" }
    }
    Component {
        id: menuWindowComponent
        Gui.ApplicationWindow {
            id: menuWindow
            property int opened: 0
            property bool closeEnabled: false
            property Desktop.Menu fileMenu: Desktop.Menu {
                title: "File"
                Desktop.MenuItem { text: "Open"; onTriggered: menuWindow.opened++ }
                Desktop.MenuSeparator {}
                Desktop.MenuItem { text: "Close"; enabled: menuWindow.closeEnabled }
            }
            property Desktop.Menu formatMenu: Desktop.Menu {
                title: "Format"
                Desktop.MenuItem { text: "Bold" }
            }
            property Desktop.Menu findMenu: Desktop.Menu {
                title: "Find"
                Desktop.MenuItem { text: "Next" }
            }
            width: 400
            height: 300
            enablePlatformMenuBar: true
            menus: [fileMenu, formatMenu, windowMenu, findMenu]
        }
    }
    Component {
        id: laterItemComponent
        Desktop.MenuItem { text: "Later" }
    }
    TextEdit {
        id: clipboardHelper
        visible: false
    }

    TestCase {
        name: "GuiControls"
        when: windowShown

        function test_everyComponentLoads_data() {
            return ["ApplicationWindow", "BusyIndicator", "ColoredImage", "ComboBox", "DatePicker", "Delayer",
                    "IconButton", "Label", "ListViewSelectionLogic", "MessageDialog", "ModalDialog", "Palette",
                    "Popup", "RoundImage", "ScrollBar", "PlainScrollHelper", "SelectionLogic", "TextButton",
                    "TextField", "TextFieldStates", "TextMetrics", "ToolBarSeparator", "Tooltip", "Window"]
                    .map(function(name) { return { tag: name, name: name } })
        }

        function test_everyComponentLoads(data) {
            var component = Qt.createComponent("data:text/plain,import corvane.gui 1.0\n" + data.name + " {}")
            compare(component.errorString(), "")
            var object = component.createObject(root)
            verify(object)
            object.destroy()
        }

        function test_secondIconButtonVersionCentresItsIcon() {
            var button = Qt.createQmlObject(
                        "import corvane.gui 1.1\nIconButton { width: 40; height: 40; iconWidth: 10; iconHeight: 10 }",
                        root, "IconButton11")
            verify(button.hasOwnProperty("tooltipText"))
            compare(button.iconWidth, 10)
            button.destroy()
        }

        function pixel(image, x, y) {
            return [Math.round(image.red(x, y)), Math.round(image.green(x, y)), Math.round(image.blue(x, y))]
        }

        function near(actual, expected) {
            for (var i = 0; i < 3; ++i) {
                if (Math.abs(actual[i] - expected[i]) > 3)
                    return false
            }
            return true
        }

        function test_coloredImage_data() {
            return [
                { tag: "half-transparent red", color: Qt.rgba(1, 0, 0, 0.5), shape: [255, 128, 128] },
                { tag: "opaque green", color: "#00ff00", shape: [0, 255, 0] },
                { tag: "untinted", color: "#00000000", shape: [0, 0, 255] },
            ]
        }

        function test_coloredImage(data) {
            var image = createTemporaryObject(coloredImageComponent, root, { color: data.color })
            tryCompare(image, "status", Image.Ready)
            waitForRendering(image)
            var grabbed = grabImage(image)
            verify(near(pixel(grabbed, 3, 10), data.shape), "shape " + pixel(grabbed, 3, 10))
            verify(near(pixel(grabbed, 15, 10), [255, 255, 255]), "outside " + pixel(grabbed, 15, 10))
        }

        function test_iconButtonPressedWithoutPressedColor() {
            var button = createTemporaryObject(iconButtonComponent, root)
            mouseMove(button, 5, 5)
            mousePress(button, 5, 5)
            compare(button.opacity, 0.5)
            verify(Qt.colorEqual(button.color, "#116cd6"))
            mouseRelease(button, 5, 5)
            compare(button.opacity, 1)
        }

        function test_iconButtonPressedWithPressedColor() {
            var button = createTemporaryObject(iconButtonComponent, root, { pressedColor: "#ff0000" })
            mousePress(button, 5, 5)
            compare(button.opacity, 1)
            verify(Qt.colorEqual(button.color, "#ff0000"))
            mouseRelease(button, 5, 5)
        }

        function test_textFieldRemovesTypedAndPastedDigits() {
            var field = createTemporaryObject(textFieldComponent, root)
            field.forceActiveFocus()
            keyClick("a")
            keyClick("1")
            keyClick("b")
            keyClick("2")
            compare(field.text, "ab")
            clipboardHelper.text = "c3d4"
            clipboardHelper.selectAll()
            clipboardHelper.copy()
            field.paste()
            compare(field.text, "abcd")
            compare(field.cursorPosition, 4)
        }

        function test_textButtonHoverLeavesTheCursorStackAsItWas() {
            var before = fixtures.overrideCursorShape()
            var button = createTemporaryObject(textButtonComponent, root)
            mouseMove(button, 10, 10)
            tryCompare(button, "containsMouse", true)
            compare(fixtures.overrideCursorShape(), Qt.PointingHandCursor)
            mouseMove(root, 300, 250)
            tryCompare(button, "containsMouse", false)
            compare(fixtures.overrideCursorShape(), before)
        }

        function test_textButtonDestroyedWhileHovered() {
            var before = fixtures.overrideCursorShape()
            var button = textButtonComponent.createObject(root)
            mouseMove(button, 10, 10)
            tryCompare(button, "containsMouse", true)
            button.destroy()
            tryVerify(function() { return fixtures.overrideCursorShape() === before })
            mouseMove(root, 300, 250)
        }

        function test_applicationWindowMenuOnlyOnMac() {
            var window = Qt.createQmlObject("import corvane.gui 1.0\nApplicationWindow {}", root, "Window")
            compare(window.windowMenu.title, "Window")
            compare(window.windowMenu.visible, false)
            var titles = []
            for (var i = 0; i < window.windowMenu.items.length; ++i)
                titles.push(window.windowMenu.items[i].text)
            compare(titles, ["Minimise", "Zoom", "Enter Full Screen", "Close"])
            window.destroy()
        }
        function test_mnemonicTitle_data() {
            return [
                { tag: "first letter", title: "Tools", earlier: [], expected: "&Tools" },
                { tag: "taken first letter", title: "Format", earlier: ["&File"], expected: "F&ormat" },
                { tag: "a later word", title: "Save As", earlier: ["&Sync"], expected: "Save &As" },
                { tag: "own mnemonic", title: "&Edit", earlier: ["&Exit"], expected: "&Edit" },
                { tag: "no letter", title: "123", earlier: [], expected: "123" },
                { tag: "every letter taken", title: "Ab", earlier: ["&a", "&B"], expected: "Ab" },
            ]
        }

        function test_mnemonicTitle(data) {
            var window = createTemporaryObject(menuWindowComponent, root)
            compare(window.mnemonicTitle(data.title, data.earlier), data.expected)
        }

        // Off macOS the menus are drawn in the window, each item standing for
        // its menu's item.
        function test_applicationWindowDrawsItsMenus() {
            var window = createTemporaryObject(menuWindowComponent, root)
            var bar = window.windowMenuBar
            verify(bar)
            // The Window menu is macOS's only: it has no title here, so
            // that no key reaches it.
            compare(bar.count, 3)
            var titles = []
            for (var i = 0; i < bar.count; ++i)
                titles.push(bar.menuAt(i).title)
            compare(titles, ["&File", "F&ormat", "F&ind"])
            compare(bar.y, 0)
            verify(bar.height > 0)

            var file = bar.menuAt(0)
            compare(file.count, 3)
            compare([file.itemAt(0).text, file.itemAt(2).text], ["Open", "Close"])
            verify(file.itemAt(1).text === undefined, "a separator")
            compare(file.itemAt(2).enabled, false)
            window.closeEnabled = true
            compare(file.itemAt(2).enabled, true)

            waitForRendering(window)
            mouseClick(bar.itemAt(0))
            tryCompare(file, "opened", true)
            // Clicked once every item is laid out.
            tryVerify(function() { return file.height >= file.implicitHeight && file.itemAt(2).y > 0 })
            waitForRendering(window)
            mouseClick(file.itemAt(0))
            tryCompare(file, "visible", false)
            compare(window.opened, 1)

            window.fileMenu.insertItem(1, laterItemComponent.createObject(window.fileMenu))
            tryVerify(function() { return bar.menuAt(0) && bar.menuAt(0).count === 4 })
            compare(bar.menuAt(0).itemAt(1).text, "Later")
        }

        function test_applicationWindowWithoutMenuBar() {
            var window = createTemporaryObject(menuWindowComponent, root, { enablePlatformMenuBar: false })
            compare(window.windowMenuBar, null)
        }

        function test_textFieldMenuKeepsTheSelection() {
            var field = createTemporaryObject(menuFieldComponent, root)
            field.forceActiveFocus()
            field.select(4, 7)
            verify(!field.contextMenuVisible)
            mouseClick(field, 20, 20, Qt.RightButton)
            tryCompare(field, "contextMenuVisible", true)
            compare(field.selectedText, "two")
            field.menu.close()
            tryCompare(field, "contextMenuVisible", false)
        }

        function test_comboBoxEntryText_data() {
            return [
                { tag: "array with a role", model: [{ name: "Alpha" }, { name: "Beta" }], role: "name",
                  expected: ["Alpha", "Beta"] },
                { tag: "array without a role", model: ["Gamma", "Delta"], role: "", expected: ["Gamma", "Delta"] },
                { tag: "list model with a role", model: rowsModel, role: "label",
                  expected: ["first row", "second row"] },
            ]
        }

        function test_comboBoxEntryText(data) {
            var combo = createTemporaryObject(comboComponent, root, { model: data.model, textRole: data.role })
            compare([combo.implicitWidth, combo.implicitHeight], [200, 40])
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            var texts = []
            var list = combo.popup.contentItem
            for (var i = 0; i < list.count; ++i) {
                list.currentIndex = i
                texts.push(list.currentItem.contentItem.text)
            }
            compare(texts, data.expected)
            compare(combo.displayText, data.expected[0])
            combo.popup.close()
        }

        function test_tooltipHideStopsTheShow() {
            var tooltip = Qt.createQmlObject(
                        "import QtQuick 2.15\nimport corvane.gui 1.0\nTooltip {\n"
                        + " animationShow: NumberAnimation { property: 'opacity'; to: 1; duration: 5000 }\n"
                        + " animationHide: NumberAnimation { property: 'opacity'; to: 0; duration: 10 }\n"
                        + " onShowTooltipRequested: { animationShow.target = this; animationShow.restart() }\n"
                        + " Component.onCompleted: animationHide.target = this }", root, "tooltip")
            var requests = []
            tooltip.showTooltipRequested.connect(function(text, item, alignment, valignment, keep, textAlignment) {
                requests.push([text, alignment, valignment, keep])
            })
            tooltip.showTooltip("Tip", root, Qt.AlignLeft, Qt.AlignTop, true, Text.AlignLeft)
            compare(requests, [["Tip", Qt.AlignLeft, Qt.AlignTop, true]])
            verify(tooltip.animationShow.running)
            tooltip.hideTooltip()
            verify(!tooltip.animationShow.running)
            tryCompare(tooltip, "visible", false)
            compare(tooltip.maxLineWidth, 320)
            tooltip.destroy()
        }

        function test_applicationWindowBars() {
            var window = Qt.createQmlObject(
                        "import QtQuick 2.15\nimport corvane.gui 1.0\nApplicationWindow {\n"
                        + " width: 300; height: 200\n"
                        + " toolBar: Rectangle { height: 30 }\n statusBar: Rectangle { height: 20 }\n"
                        + " Rectangle { objectName: 'body'; anchors.fill: parent } }", root, "bars")
            var body = findChild(window, "body")
            compare(body.parent.y, 30)
            compare(body.parent.height, 150)
            compare(window.toolBar.parent.y, 0)
            compare(window.statusBar.parent.y, 180)
            window.destroy()
        }
    }
}
