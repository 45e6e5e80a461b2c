import QtQuick 2.15
import QtTest 1.2
import corvane.gui 1.0 as Gui

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: delayerComponent
        Gui.Delayer {}
    }

    TestCase {
        name: "GuiBasics"
        when: windowShown

        function test_paletteDefaults() {
            var palette = Gui.Theme.palette
            verify(Qt.colorEqual(palette.whiteBaseColor, "#FFFFFF"))
            verify(Qt.colorEqual(palette.errorColor, "#FC461E"))
            verify(Qt.colorEqual(palette.fadeLightColor, "#36384A"))
            verify(Qt.colorEqual(palette.linkColor, "#4090db"))
            verify(Qt.colorEqual(palette.grayFixedBaseColorWithAlpha, Qt.rgba(0xe9 / 255, 0xe9 / 255, 0xe9 / 255, 0.6)))
            compare(palette.disabledOpacity, 0.4)
            compare(palette.iconOpacity, 0.6)
            // The system palette of this platform has a white base.
            compare(palette.darkTheme, false)
            verify(Qt.colorEqual(palette.mutedBaseColor, "#f7f7f8"))
            compare(palette.disabledLightOpacity, 0.8)
        }

        function test_textMetrics() {
            var metrics = Gui.Theme.textMetrics
            compare(metrics.pixelSize, 8)
            compare([metrics.h0PixelSize, metrics.h1PixelSize, metrics.h2PixelSize, metrics.h3PixelSize,
                     metrics.h4PixelSize, metrics.h5PixelSize], [28, 18, 14, 12, 14, 10])
            compare([metrics.h0LineHeight, metrics.h1LineHeight, metrics.h2LineHeight,
                     metrics.h3LineHeight, metrics.h4LineHeight, metrics.h5LineHeight],
                    [38, 24, 20, 20, 20, 10])
            compare(metrics.pixelSizeCorrection, 1)
            compare(metrics.fontWeightMedium, Font.Medium)
            verify(metrics.textHeight > 0)
        }

        function test_shortcutAliases() {
            compare(Gui.ShortcutAliases.previousTab, "Shift+Ctrl+Tab")
            compare(Gui.ShortcutAliases.nextTab, "Ctrl+Tab")
        }

        function test_spinnerTimerTurns() {
            var start = Gui.SpinnerTimer.rotation
            tryVerify(function() { return Gui.SpinnerTimer.rotation >= start + 36 }, 2000)
            compare((Gui.SpinnerTimer.rotation - start) % 18, 0)
        }

        function test_delayerRunsOnlyTheLastTrigger() {
            var delayer = createTemporaryObject(delayerComponent, root)
            // Long enough that a stalled wait below cannot let the first run.
            delayer.interval = 500
            var ran = []
            delayer.trigger(function() { ran.push("first") })
            wait(30)
            var second = Date.now()
            var ranAt = 0
            delayer.trigger(function() { ran.push("second"); ranAt = Date.now() })
            tryVerify(function() { return ran.length > 0 }, 5000)
            compare(ran, ["second"])
            verify(ranAt - second >= 450, "ran " + (ranAt - second) + " ms after the second trigger")
        }
    }
}
