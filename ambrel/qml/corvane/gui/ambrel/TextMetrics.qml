import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui 1.0 as Gui

Gui.TextMetrics {
    pixelSize: 8

    property int titlePixelSize: pixelSize + 2 + pixelSizeCorrection
    property int smallPixelSize: pixelSize - 3 + pixelSizeCorrection
    property int statusPixelSize: Base.Platform.isMac() ? pixelSize - 4 : pixelSize - 2
    property int smallerPixelSize: pixelSize - 4 + pixelSizeCorrection
}
