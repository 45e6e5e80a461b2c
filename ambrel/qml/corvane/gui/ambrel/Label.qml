import QtQuick 2.15
import corvane.gui 1.0 as Gui

// Text whose line height follows the theme's h0..h4 sizes (h2 otherwise).
Gui.Label {
    id: label

    readonly property var metrics: Gui.Theme.textMetrics

    lineHeightMode: Text.FixedHeight
    lineHeight: {
        switch (font.pixelSize) {
        case metrics.h0PixelSize: return metrics.h0LineHeight
        case metrics.h1PixelSize: return metrics.h1LineHeight
        case metrics.h3PixelSize: return metrics.h3LineHeight
        case metrics.h4PixelSize: return metrics.h4LineHeight
        default: return metrics.h2LineHeight
        }
    }
    font.pixelSize: metrics.h5PixelSize
}
