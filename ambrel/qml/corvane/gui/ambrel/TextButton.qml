import QtQuick 2.15
import corvane.gui 1.0 as Gui

Gui.TextButton {
    uppercase: false
    font.pixelSize: Gui.Theme.textMetrics.h3PixelSize
}
