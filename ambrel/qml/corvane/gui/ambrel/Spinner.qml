import QtQuick 2.15
import corvane.gui 1.0 as Gui

// The 28-pixel busy animation; white in the dark theme.
AnimatedImage {
    width: 28
    height: 28
    source: Gui.Theme.palette.darkTheme ? "qrc:/image/spinner_white.gif" : "qrc:/image/spinner.gif"
    playing: visible
}
