import QtQuick 2.15
import corvane.base 1.0 as Base
import corvane.gui.ambrel 1.0 as AmbrelGui

// The application's theme: the library's, in the application's colours.
AmbrelGui.Theme {
    palette: AmbrelGui.Palette {
        primaryColor: "#CF222A"

        property color selectionColor: "#F8E6AB"
        property color buttonBackgroundColor: Base.Graphics.setAlpha(blackBaseColor, 0.4)
    }
}
