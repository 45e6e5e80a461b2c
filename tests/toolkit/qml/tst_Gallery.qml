import QtQuick 2.15
import QtTest 1.2
import corvane.gui 1.0 as Gui
import corvane.gui.ambrel 1.0 as AmbrelGui
import corvane.gui.ambrel.singletones 1.0 as AmbrelGui
import "gallery"

// Shows every control in the light and the dark theme; with
// CORVANE_SCREENSHOT_DIR set, saves both to look at.
Item {
    id: root
    width: 1400
    height: 1100

    AmbrelGui.Palette {
        id: darkPalette
        baseColor: baseDarkThemeColor
        windowColor: baseDarkThemeColor
        textColor: "#FFFFFF"
        textSecondaryColor: "#B4B4B4"
        borderColor: "#3A3A3A"
        listHoveredColor: "#3A3A3A"
        listPressedColor: "#4A4A4A"
        primaryColor: "#CF222A"
    }

    Component {
        id: settingsPanel
        AmbrelGui.Settings {
            model: [
                { title: "General", iconSource: "qrc:/image/preferences.png", component: generalPage },
                { title: "Export", iconSource: "qrc:/image/arrow.png", component: generalPage },
                { title: "Account", iconSource: "qrc:/image/user.png", component: accountPage, enabled: false }
            ]
        }
    }
    Component {
        id: generalPage
        AmbrelGui.FlickableContent {
            AmbrelGui.TitledSwitch { width: 560; title: "Play a sound when done"; checked: true }
            AmbrelGui.TitledComboBox { width: 560; title: "Language"; listModel: ["English", "Français"] }
            AmbrelGui.TitledSlider { width: 560; title: "Slide duration"; from: 1; to: 10; targetValue: 4 }
        }
    }
    Component {
        id: accountPage
        AmbrelGui.AccountSettings { serviceName: "Photo service" }
    }

    TestCase {
        name: "Gallery"
        when: windowShown

        function grabGallery(name) {
            var gallery = createTemporaryObject(Qt.createComponent("gallery/Gallery.qml"), root)
            verify(gallery)
            waitForRendering(gallery)
            wait(100)
            var image = grabImage(gallery)
            compare(image.width, 1400)
            var folder = fixtures.screenshotFolder()
            if (folder !== "")
                image.save(folder + "/gallery-" + name + ".png")
            return image
        }

        function test_messagePopup() {
            var backdrop = createTemporaryObject(Qt.createComponent("gallery/Gallery.qml"), root)
            var dialog = AmbrelGui.MessageDialog
            dialog.parent = backdrop
            dialog.title = "Are you sure that you want to quit?"
            dialog.text = "Slideshow saving is still in progress."
            dialog.iconType = dialog.questionIcon
            dialog.showCheckbox = true
            dialog.buttons = [{ text: "Quit", role: Gui.MessageDialog.AcceptButton },
                              { text: "Cancel", role: Gui.MessageDialog.RejectButton }]
            dialog.openDialog()
            tryCompare(dialog, "opened", true)
            waitForRendering(backdrop)
            wait(300)
            var image = grabImage(root)
            var folder = fixtures.screenshotFolder()
            if (folder !== "")
                image.save(folder + "/message.png")
            dialog.closeDialog()
            tryCompare(dialog, "opened", false)
        }

        function test_settingsInAModalDialog() {
            var backdrop = createTemporaryObject(Qt.createComponent("gallery/Gallery.qml"), root)
            var modal = Qt.createQmlObject("import corvane.gui 1.0\nModalDialog {}", backdrop, "modal")
            modal.showDialog(settingsPanel)
            tryCompare(modal, "opened", true)
            verify(modal.item.currentPage)
            waitForRendering(backdrop)
            wait(400)
            var folder = fixtures.screenshotFolder()
            if (folder !== "")
                grabImage(root).save(folder + "/settings.png")
            modal.closeDialog()
            tryCompare(modal, "opened", false)
            modal.destroy()
        }

        function test_lightAndDark() {
            var light = Gui.Theme.palette
            var lightImage = grabGallery("light")
            Gui.Theme.palette = darkPalette
            verify(Gui.Theme.palette.darkTheme)
            var darkImage = grabGallery("dark")
            Gui.Theme.palette = light
            verify(lightImage.pixel(5, 5) !== darkImage.pixel(5, 5))
        }
    }
}
