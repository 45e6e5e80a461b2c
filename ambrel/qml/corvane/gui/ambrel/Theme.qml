import QtQuick 2.15
import corvane.gui.ambrel 1.0 as AmbrelGui

// The library's theme; views get it (or the application's) as "themeContext".
QtObject {
    property QtObject palette: AmbrelGui.Palette {}
    property QtObject textMetrics: AmbrelGui.TextMetrics {}
}
