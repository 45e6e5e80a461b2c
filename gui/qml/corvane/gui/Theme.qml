pragma Singleton
import QtQuick 2.15
import corvane.gui 1.0 as Gui

// The palette and text metrics every control reads. A view whose context
// offers "themeContext" takes that object's palette and metrics instead.
QtObject {
    property QtObject palette: Gui.Palette {}
    property QtObject textMetrics: Gui.TextMetrics {}

    Component.onCompleted: {
        if (typeof themeContext === "undefined" || !themeContext)
            return
        if (themeContext.palette)
            palette = themeContext.palette
        if (themeContext.textMetrics)
            textMetrics = themeContext.textMetrics
    }
}
